// Turning a picture file: checks of the source, the target and the disk, the
// engine run from a file stream into the new file of a CSafeTargetFile, and
// the replacement of the target (the source, in place) by the finished output.
#include "rotate/rotate_file.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "lumora/lumora.h"

#include "io/file_functions.h"
#include "io/file_streams.h"
#include "io/safe_target_file.h"
#include "platform/trace.h"
#include "platform/files.h"
#include "rotate/picture_survey.h"
#include "rotate/rotate_status.h"

using lmr::Fault;
using lmr::Status;

namespace {

// Open mode of the source stream.
constexpr unsigned kSourceMode = 0x8000;  // read an existing file
// Bytes moved at a time by a copy.
constexpr unsigned kCopyChunk = 1u << 20;

// The output stream of a turn: it writes into the new file of the turn's
// CSafeTargetFile, which alone closes it and puts it in place.
class CTargetOutputStream : public CFileOutputStream {
  public:
    void Attach_v(lmr::platform::FileHandle handle, const std::string& name) {
        FreeBuffer_v();
        lBufferPos = 0;
        writeFailure = Status::Ok();
        Borrow_v(handle, name);
    }
    void Detach_v() {
        FreeBuffer_v();
        LetGo_v();
    }
};

// The input stream of a turn. A read that fails (the stream tells it from
// the end of the data) fails the turn instead of leaving the engine a damaged
// picture; its handle gives the times an output keeps.
class CSourceInputStream : public CFileInputStream {
  public:
    lmr::platform::FileHandle File() const { return hFile; }
};

// Writes every buffered byte and cuts the length at the end of the picture;
// the stream lets go of the file either way. The first failure on the way
// says why the output is incomplete.
Status FinishOutput(CTargetOutputStream& output) {
    output.FlushBuffer();
    Status done = output.WriteFailure();
    unsigned end = 0;
    if (done.ok()) done = output.GetPosition(&end);
    if (done.ok()) done = output.SetLength(end);
    output.Detach_v();
    return done;
}

void CloseQuietly(CCamFile& file) {
    static_cast<void>(file.Close());
}

// True when the file's EXIF block, if any, asks for no turn; false also when
// the file cannot be read (the turn then says why).
bool StandsUpright_b(const char* source) {
    if (source == nullptr || *source == '\0') return false;
    CFileInputStream input;
    if (!input.Open(source, kSourceMode).ok()) return false;
    const PictureSurvey survey = SurveyPicture(&input);
    CloseQuietly(input);
    return survey.bJpeg && survey.nOrientation <= 1;
}

// The whole of input into output, as it is.
Status CopyBytes(CInputStream* input, COutputStream* output) {
    if (input->StreamSeek(0, STREAM_SEEK_SET) != 0)
        return Status::Fail(Fault::Os, "the file cannot be read from its start");
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kCopyChunk]);
    if (!chunk) return Status::Fail(Fault::NoMemory, "not enough memory");
    for (;;) {
        const unsigned got = input->ReadItems(chunk.get(), 1, kCopyChunk);
        if (got > kCopyChunk) return Status::Fail(Fault::Os, "the file cannot be read");
        if (got > 0 && output->WriteItems(chunk.get(), 1, got) != got)
            return Status::Fail(Fault::Os, "the copy cannot be written");
        if (got < kCopyChunk) return Status::Ok();
    }
}

// A turn that changes no sample of a picture that stands as it is shown.
bool CopiesUnchanged_b(CInputStream* input, const CRotation& turn, const RotateOptions& options) {
    if (!options.bCopyUnchanged || !turn.IsIdentity() || options.bOptimize) return false;
    const PictureSurvey survey = SurveyPicture(input);
    return survey.bJpeg && survey.nOrientation <= 1;
}

// A failure with the return code the exports give for it.
Status Worker(int16_t code, Status cause) {
    return std::move(cause).WithResult(code);
}

// A turn of a file that a held turn is still to replace reads the picture
// that held turn made: the group is put in place first.
void HoldingNothingFor(const RotateOptions& options, const std::string& target) {
    if (options.pHeld != nullptr && options.pHeld->Holds(target)) options.pHeld->CommitAll();
}

Status Rotate(const char* source, const CRotation& turn, const RotateOptions& options,
              CProgressBase* progress, const char* target) {
    if (source == nullptr || *source == '\0')
        return Worker(LMR_ERR_FILE_OPEN, Status::Fail(Fault::BadArgument, "no file name"));

    CamFileStatus status = {};
    const Status known = GetFileStatus(source, &status);
    if (!known.ok()) {
        const std::uint32_t error = known.fault() == Fault::Os ? known.osError() : 0;
        return Worker(LMR_ERR_FILE_OPEN,
                      error != 0 ? Status::Os(error, "", source)
                                 : Status::Fail(Fault::NotFound, "no such file", source));
    }
    if (status.size < kRotateMinimumFileSize)
        return Worker(LMR_ERR_FILE_INFO, Status::Fail(Fault::Corrupt,
                                                      "too small to be a picture (" +
                                                          std::to_string(status.size) + " bytes)",
                                                      source));

    const bool inPlace = target == nullptr;
    if (inPlace && (status.attributes & lmr::platform::FILE_ATTR_READONLY))
        return Worker(LMR_ERR_ROTATE_TARGET,
                      Status::Fail(Fault::Refused, "the file is read-only", source));

    auto owned = std::make_unique<CSafeTargetFile>();
    CSafeTargetFile& out = *owned;
    CSourceInputStream input;
    // In place, the source is looked at as the target before it is held;
    // into a new file, it is held first (without sharing): a target that is
    // the source by another name is then refused as in use.
    if (inPlace) {
        Status begun = out.Begin(source);
        if (!begun.ok()) return Worker(LMR_ERR_ROTATE_TARGET, std::move(begun));
        HoldingNothingFor(options, out.Target());
    }
    const Status opened = input.Open(source, kSourceMode);
    if (!opened.ok()) return Worker(LMR_ERR_FILE_OPEN, opened.Restated("cannot be opened", source));
    if (!inPlace) {
        Status begun = out.Begin(target);
        if (!begun.ok()) {
            CloseQuietly(input);
            return Worker(LMR_ERR_ROTATE_TARGET, std::move(begun));
        }
        HoldingNothingFor(options, out.Target());
    }
    const unsigned freeBytes = GetFreeDiskSpace(out.Folder().c_str(), nullptr);
    if (static_cast<uint64_t>(freeBytes) < static_cast<uint64_t>(status.size) * 3 / 2) {
        CloseQuietly(input);
        return Worker(LMR_ERR_ROTATE_TARGET,
                      Status::Fail(Fault::Refused, "not enough free disk space", out.Folder()));
    }
    if (options.bPreserveTimes) {
        lmr::platform::FileTimes times;
        const Status read = lmr::platform::FileGetTimes(input.File(), &times);
        if (!read.ok()) {
            const Status failure = read.Restated("cannot read its times", source);
            CloseQuietly(input);
            return Worker(LMR_ERR_FILE_OPEN, failure);
        }
        out.KeepTimes(times);
    }

    if (progress != nullptr) progress->Begin();
    Status result;
    {
        CTargetOutputStream output;
        output.Attach_v(out.File(), out.Target());
        result = (CopiesUnchanged_b(&input, turn, options)
                      ? CopyBytes(&input, &output)
                      : DoJPEGOperation(&input, &output, turn, options, progress))
                     .At(source);
        if (input.ReadFailed()) result = input.ReadFailure().Restated("cannot be read", source);
        // An output with a failed write is incomplete, whatever the engine saw.
        const Status finished = FinishOutput(output);
        if (!finished.ok() && result) result = finished.Restated("cannot be written", out.Target());
        CloseQuietly(input);
        if (result) {
            Trace("Success!");
        } else {
            out.Abort();
            result = Worker(LMR_ERR_ROTATE_FAILED, std::move(result));
            Trace("Error...DoJPEGOperation_b failed!");
        }
    }

    // One step from the old picture to the new: at no moment is there no
    // complete picture under the target's name.
    if (result && options.pHeld != nullptr) {
        // Put in place with the rest of the group (CommitHeldTurns).
        options.pHeld->Hold(std::move(owned), source);
    } else if (result) {
        SafeWriteDurability durability;
        // A batch syncs each folder once itself.
        durability.bSyncDirectory = !options.bSyncFolderLater;
        Status placed = out.Commit(durability);
        if (!placed.ok()) {
            Trace("Error renaming file %s to %s\n", out.Temporary().c_str(), out.Target().c_str());
            result = Worker(LMR_ERR_ROTATE_FAILED, std::move(placed));
        }
    }

    if (progress != nullptr) progress->End();
    return result;
}

}  // namespace

Status RotateJpegFile_i(const char* source, const CRotation& turn, const RotateOptions& options,
                        CProgressBase* progress, const char* target) {
    try {
        // Nothing to do in place: a picture that stands as it is shown.
        if (turn.IsIdentity() && target == nullptr && StandsUpright_b(source)) return Status::Ok();
        return Rotate(source, turn, options, progress, target);
    } catch (...) {
    }
    return Worker(
        LMR_ERR_ROTATE_FAILED,
        Status::Fail(Fault::Internal, "the turn failed unexpectedly", source ? source : ""));
}

std::vector<HeldTurn> CommitHeldTurns(CSafeTargetGroup& group) {
    group.CommitAll();
    std::vector<HeldTurn> turns;
    for (CSafeTargetGroup::Outcome& outcome : group.TakeOutcomes()) {
        if (!outcome.status.ok()) {
            // A failed turn leaves no notes of the turns before it.
            ClearTurnNotes();
            outcome.status = Worker(LMR_ERR_ROTATE_FAILED, std::move(outcome.status));
        }
        turns.push_back({std::move(outcome.label), std::move(outcome.status)});
    }
    return turns;
}
