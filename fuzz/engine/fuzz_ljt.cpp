// Any bytes through ljt_open; a parsed picture through one opcode, the table
// writers, the plain scan writer (with edge correction) and rate control.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/counting_output_stream.h"
#include "io/mem_input_stream.h"
#include "engine/ljt_engine.h"

namespace {

// True when some frame header in the input claims more than `limit` pixels.
// Progressive and arithmetic-coded pictures are decoded whole when opened, and
// a few bytes can claim a picture of a gigapixel: such inputs teach the fuzzer
// nothing the small ones do not, and slow every run that meets them.
bool ClaimsLargePicture(const uint8_t* data, size_t size, int64_t limit) {
    for (size_t i = 0; i + 9 <= size; ++i) {
        if (data[i] != 0xFF) continue;
        const uint8_t m = data[i + 1];
        if (m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC) continue;
        const int64_t height = (data[i + 5] << 8) | data[i + 6];
        const int64_t width = (data[i + 7] << 8) | data[i + 8];
        if (height * width > limit) return true;
    }
    return false;
}

// The frame size cap of the fuzz build: 192 x 192 pixels hold MCUs of every
// sampling with partial ones at both edges (and every seed), and a turn of
// such a picture takes about a millisecond, so the target runs at hundreds of
// inputs a second even under the sanitizers.
constexpr int64_t kMaxFuzzPixels = 192 * 192;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Small pictures go deep: a few kilobytes already reach every marker,
    // table and scan path, and keep the target fast.
    if (size > 4096 || ClaimsLargePicture(data, size, kMaxFuzzPixels)) return 0;
    CMemInputStream in(data, static_cast<unsigned>(size));
    auto src = std::make_unique<LjtContext>();
    auto view = std::make_unique<LjtContext>();
    if (ljt_open(src.get(), &in, 0, nullptr, 4, nullptr) != LJT_OK) return 0;
    // Keep one input's work bounded; the index itself is bounded by the input.
    const bool small = int64_t{src->mcusPerRow} * src->mcuRows <= 64;
    // One opcode per input, named by the input's last byte: eight times the
    // inputs per second, and every opcode still reached.
    const int first = size > 0 ? data[size - 1] & 7 : 0;
    for (int op = first; op == first && small; ++op) {
        if (ljt_transform(src.get(), op, view.get()) != LJT_OK) break;
        ljt_enable_edge_fix(view.get());
        CCountingOutputStream out;
        ljt_write_dqt(view.get(), &out);
        ljt_write_sof(view.get(), &out);
        ljt_write_dht(view.get(), &out);
        ljt_write_dri(view.get(), &out);
        ljt_write_scan(view.get(), &out, nullptr, 4, nullptr);
        ljt_write_eoi(view.get(), &out);
        if (op == LJT_OP_ROT_90_CW) {
            LjtRateState st;
            ljt_rate_init(&st);
            for (int32_t overshoot : {0, 1, 200, 100000}) {
                out.StreamSeek(0, 0);
                if (ljt_write_scan_rc(view.get(), &out, nullptr, 4, nullptr, overshoot, &st) !=
                    LJT_OK)
                    break;
            }
        }
        ljt_release(view.get());
    }
    ljt_release(src.get());
    return 0;
}
