// One engine run over a picture file: index the input, build the turned view,
// and write the output through the segment walk.
#include <memory>

#include "io/file_streams.h"

#include "engine/ljt_engine.h"
#include "rotate/context_pair.h"
#include "rotate/picture_survey.h"
#include "rotate/rotate_file.h"
#include "rotate/rotate_status.h"

using lmr::Fault;
using lmr::Status;

namespace {

// Read-buffer codes of the input stream: sequential index pass, then the
// short random reads of one source MCU for every output MCU.
constexpr int kIndexPassBuffer = 2;   // 8192 bytes
constexpr int kRandomReadBuffer = 0;  // 1024 bytes
constexpr int kProgressStep = 4;
constexpr unsigned kRandomReadBlock = 1024;

// A quarter turn fetches the source column by column: every output MCU row
// touches one block in each source MCU row, and the next row the blocks next
// to them. Where the engine reads each source row through a position of its
// own, its reads go along the file and need no cache; elsewhere keeping about
// two blocks per source MCU row (and per MCU, for large MCUs) turns one file
// read per output MCU into one per block.
unsigned CacheBytesFor(const LjtContext* source) {
    if (ljt_reads_rows_apart(source)) return 0;
    const int64_t mcus = static_cast<int64_t>(source->mcusPerRow) * source->mcuRows;
    if (mcus <= 0 || source->mcuBitPos == nullptr) return 0;
    const int64_t scanBytes = source->mcuBitPos[mcus - 1] / 8 + 1;
    const int64_t perMcu = scanBytes / mcus + 1;
    const int64_t rows =
        source->mcuRows > source->mcusPerRow ? source->mcuRows : source->mcusPerRow;
    int64_t bytes = 2 * rows * (kRandomReadBlock + 2 * perMcu);
    if (bytes > scanBytes + kRandomReadBlock) bytes = scanBytes + kRandomReadBlock;
    constexpr int64_t kMinimum = 64 * 1024, kMaximum = 16 * 1024 * 1024;
    return static_cast<unsigned>(bytes < kMinimum ? kMinimum : bytes > kMaximum ? kMaximum : bytes);
}

// The engine reads zero bytes past the end of the input as if they were coded
// data: an index whose last MCU starts at or past the end means the data ended
// early, and the picture would come out with a made-up part.
Status CheckDataComplete(const LjtContext* source, CInputStream* input) {
    const int64_t mcus = static_cast<int64_t>(source->mcusPerRow) * source->mcuRows;
    if (mcus <= 0 || source->mcuBitPos == nullptr) return Status::Ok();
    const int32_t here = input->Tell();
    if (input->StreamSeek(0, STREAM_SEEK_END) != 0) return Status::Ok();
    const int64_t size = input->Tell();
    if (input->StreamSeek(here, STREAM_SEEK_SET) != 0)
        return Status::Fail(Fault::Os, "the file cannot be read again");
    const int64_t lastStart = source->startOffset + source->mcuBitPos[mcus - 1] / 8;
    if (lastStart >= size) return Status::Fail(Fault::Truncated, "the picture data ends early");
    return Status::Ok();
}

}  // namespace

Status DoJPEGOperation(CInputStream* input, COutputStream* output, const CRotation& turn,
                       const RotateOptions& options, CProgressBase* progress) {
    if (input == nullptr || output == nullptr)
        return Status::Fail(Fault::Internal, "no stream to turn");
    ContextPair contexts;
    if (!contexts.Allocated_b()) return Status::Fail(Fault::NoMemory, "not enough memory");
    std::unique_ptr<LjtContext>& source = contexts.source;
    std::unique_ptr<LjtContext>& view = contexts.view;

    // The request applies to the picture as shown: first what sets it upright.
    const PictureSurvey survey = SurveyPicture(input);
    WalkPlan plan;
    plan.turn = CRotation::FromExifOrientation(survey.nOrientation).Then(turn);
    plan.bRewriteExif = survey.bExif && (survey.nOrientation > 1 || !plan.turn.IsIdentity());
    plan.bRewriteXmp = survey.bXmp && (survey.nOrientation > 1 || !plan.turn.IsIdentity());

    Status status;
    if (input->StreamSeek(0, STREAM_SEEK_SET) != 0)
        status = Status::Fail(Fault::Os, "the file cannot be read from its start");
    int result = LJT_OK;
    if (status) {
        input->SetReadBuffer(kIndexPassBuffer);
        result = ljt_open(source.get(), input, 0, progress != nullptr ? ParseProgress_i : nullptr,
                          kProgressStep, progress);
        if (result == LJT_OK) status = CheckDataComplete(source.get(), input);
    }
    if (status && result == LJT_OK) {
        input->SetReadBuffer(kRandomReadBuffer);
        if (auto* file = dynamic_cast<CFileInputStream*>(input))
            file->EnableBlockCache_v(CacheBytesFor(source.get()));
        result = ljt_transform(source.get(), plan.turn.Opcode(), view.get());
        if (result == LJT_OK && options.bTrim) result = ljt_trim_edges(view.get());
    }
    if (result != LJT_OK) status = ljt_failure(result, source.get());
    if (status) {
        ljt_enable_edge_fix(view.get());
        if (ljt_recodes(view.get())) {
            if (options.bPerfect)
                status = Status::Fail(Fault::Unsupported,
                                      "the turn cannot keep every sample: the picture's size "
                                      "is not a whole number of MCUs");
            else
                NoteRecoded();
        }
    }
    if (status && options.bOptimize) {
        result = ljt_optimize_tables(view.get());
        if (result != LJT_OK) status = ljt_failure(result);
    }
    if (status) status = WriteTransformedJpeg(view.get(), input, output, plan, progress);
    return status;
}
