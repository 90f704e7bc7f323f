// One engine run over a picture file: index the input, build the turned view,
// and write the output through the segment walk.
#include <memory>
#include <new>

#include "io/file_exception.h"
#include "io/file_streams.h"

#include "engine/ljt_engine.h"
#include "rotate/rotate_file.h"

namespace {

// Read-buffer codes of the input stream: sequential index pass, then the
// short random reads of one source MCU for every output MCU.
constexpr int kIndexPassBuffer = 2;   // 8192 bytes
constexpr int kRandomReadBuffer = 0;  // 1024 bytes
constexpr int kProgressStep = 4;
constexpr unsigned kRandomReadBlock = 1024;

// A quarter turn fetches the source column by column: every output MCU row
// touches one block in each source MCU row, and the next row the blocks next
// to them. Keeping about two blocks per source MCU row (and per MCU, for
// large MCUs) turns one file read per output MCU into one per block.
unsigned CacheBytesFor(const LjtContext* source) {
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

}  // namespace

int RotationOpcode_i(int code) {
    switch (code) {
        case 1:
            return LJT_OP_ROT_90_CCW;
        case 2:
            return LJT_OP_ROT_180;
        case 3:
            return LJT_OP_ROT_90_CW;
        default:
            return LJT_OP_COPY;
    }
}

bool DoJPEGOperation_b(CInputStream* input, COutputStream* output, int code,
                       CProgressBase* progress) {
    if (input == nullptr || output == nullptr) return false;
    std::unique_ptr<LjtContext> source(new (std::nothrow) LjtContext());
    std::unique_ptr<LjtContext> view(new (std::nothrow) LjtContext());
    if (!source || !view) return false;

    int result;
    try {
        input->SetReadBuffer(kIndexPassBuffer);
        result = ljt_open(source.get(), input, 0, progress != nullptr ? ParseProgress_i : nullptr,
                          kProgressStep, progress);
        if (result == LJT_OK) {
            input->SetReadBuffer(kRandomReadBuffer);
            if (auto* file = dynamic_cast<CFileInputStream*>(input))
                file->EnableBlockCache_v(CacheBytesFor(source.get()));
            result = ljt_transform(source.get(), RotationOpcode_i(code), view.get());
        }
        if (result == LJT_OK) {
            ljt_enable_edge_fix(view.get());
            result = WriteTransformedJpeg_i(view.get(), input, output, code, progress);
        }
    } catch (CLumoraFileException* e) {
        // A stream whose file position cannot be read: the output is unusable.
        ReleaseFileException(e);
        result = -1;
    }
    ljt_release(view.get());
    ljt_release(source.get());
    return result == 0;
}
