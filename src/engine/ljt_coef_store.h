// Pictures whose coefficients cannot be fetched MCU by MCU from the input
// (progressive scans, arithmetic coding) are decoded once into a coefficient
// store: 16-bit coefficients in zig-zag order, 64 per block, one array per
// component over the blocks of its MCU grid. A parsed context that owns a
// store serves ljt_get_mcu from it, so views, block transforms and the edge
// correction work on it as on any parsed picture; its scan writer writes a
// progressive picture (or, for sequential arithmetic input, one Huffman-coded
// sequential scan) with tables computed from the output's own statistics.
#pragma once

#include <cstdint>

#include "engine/ljt_types.h"

// A scan header of the input, in frame component indices.
struct LjtScanHeader {
    uint8_t ns;
    uint8_t comp[LJT_MAX_COMPONENTS];
    uint8_t ss, se, ah, al;
};

struct LjtCoefStore {
    int32_t progressive;  // the input was progressive (SOF2, SOF10)
    int32_t arithmetic;   // the input was arithmetic-coded (SOF9, SOF10)
    int32_t blocksWide[LJT_MAX_COMPONENTS];
    int32_t blocksHigh[LJT_MAX_COMPONENTS];
    int16_t* coef[LJT_MAX_COMPONENTS];  // blocksWide x blocksHigh blocks of 64
    // The input's scans in order; scanCount -1 when there were more than
    // kept here.
    static constexpr int kKeptScans = 64;
    int32_t scanCount;
    LjtScanHeader scans[kKeptScans];
};

namespace ljt_detail {

// The frame marker codes that take this path.
inline bool IsCoefficientFrame(int sofMarker) {
    return sofMarker == 0xC2 || sofMarker == 0xC9 || sofMarker == 0xCA;
}

// After the frame header of such a frame: reads every further segment and
// scan up to EOI into a new store owned by ctx, and makes ctx look like a
// parsed picture (scanParsed set). On failure nothing stays allocated.
int OpenCoefficientPicture(LjtContext* ctx, LjtProgressFn progress, int step, void* user);

// Frees the store of a parsed context.
void FreeCoefStore(LjtContext* ctx);

// MCU m of a parsed context with a store.
void FetchStoredMcu(const LjtContext* ctx, int32_t m, LjtBlock* blocks);

// The scans of a context whose source owns a store, SOS headers and tables
// included.
int WriteCoefficientScans(const LjtContext* ctx, COutputStream* out, LjtProgressFn progress,
                          int step, void* user);

inline int16_t* StoreBlock(const LjtCoefStore* s, int c, int32_t bx, int32_t by) {
    return s->coef[c] + (static_cast<int64_t>(by) * s->blocksWide[c] + bx) * 64;
}

}  // namespace ljt_detail
