// Shared internals of the transformation engine: zig-zag tables, Huffman
// derivation, the MCU fetch of a parsed context and the sample transforms.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/ljt_types.h"

namespace ljt_detail {

// Natural (row-major) position of each zig-zag position.
inline constexpr std::array<uint8_t, 64> kNatural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

inline constexpr std::array<uint8_t, 64> kZigzagOfNatural = [] {
    std::array<uint8_t, 64> t{};
    for (int k = 0; k < 64; ++k) t[kNatural[k]] = static_cast<uint8_t>(k);
    return t;
}();

// Zig-zag position of the coefficient with u and v exchanged.
inline constexpr std::array<uint8_t, 64> kTransposedZigzag = [] {
    std::array<uint8_t, 64> t{};
    for (int k = 0; k < 64; ++k) {
        int n = kNatural[k];
        t[k] = kZigzagOfNatural[(n % 8) * 8 + n / 8];
    }
    return t;
}();

// Inversion selections by zig-zag position: 1 where the coefficient changes sign.
enum LjtInvertSel { kInvertNone = 0, kInvertOddU = 1, kInvertOddV = 2, kInvertOddUV = 3 };
inline constexpr std::array<std::array<uint8_t, 64>, 4> kInvert = [] {
    std::array<std::array<uint8_t, 64>, 4> t{};
    for (int k = 0; k < 64; ++k) {
        int u = kNatural[k] % 8, v = kNatural[k] / 8;
        t[kInvertNone][k] = 0;
        t[kInvertOddU][k] = static_cast<uint8_t>(u & 1);
        t[kInvertOddV][k] = static_cast<uint8_t>(v & 1);
        t[kInvertOddUV][k] = static_cast<uint8_t>((u + v) & 1);
    }
    return t;
}();

// Entry of LjtHuffTable::fast, indexed by the next LJT_FAST_BITS bits: bits
// 0-7 the length of the code plus its magnitude field, 8-15 the advance of
// the coefficient position after an AC symbol (run + 1; 16 for ZRL;
// kEobAdvance for an end of block), 16-19 the size, 20-23 the run.
// kFastSlow marks a code longer than the look-ahead, and a DC symbol above
// 15: the bit-serial decoder settles those; bits 0-7 of such an entry give
// the window's table of longer codes (LjtHuffTable::longCodes), kNoLongCodes
// where it has none.
inline constexpr uint32_t kFastSlow = 0x80000000u;
inline constexpr uint32_t kNoLongCodes = 0xFF;
inline constexpr int kEobAdvance = 128;
inline constexpr int FastSkip(uint32_t e) {
    return static_cast<int>(e & 0xFF);
}
inline constexpr int FastAdvance(uint32_t e) {
    return static_cast<int>((e >> 8) & 0xFF);
}
inline constexpr int FastSize(uint32_t e) {
    return static_cast<int>((e >> 16) & 15);
}
inline constexpr int FastRun(uint32_t e) {
    return static_cast<int>((e >> 20) & 15);
}

// An entry of LjtBlock as one 32-bit word: pos in bits 0-7, size in 8-15,
// bits in 16-31, so that it moves in one load and one store (partial stores
// followed by a whole load would stall).
static_assert(sizeof(LjtCoef) == 4 && std::endian::native == std::endian::little);
inline constexpr uint32_t MakeCoefWord(uint32_t pos, uint32_t size, uint32_t bits) {
    return pos | size << 8 | bits << 16;
}
inline uint32_t CoefWord(const LjtCoef& e) {
    uint32_t w;
    std::memcpy(&w, &e, sizeof w);
    return w;
}
inline void StoreCoef(LjtCoef* e, uint32_t w) {
    std::memcpy(e, &w, sizeof w);
}

// EXTEND: the value of an s-bit magnitude field.
inline int32_t Extend(uint32_t bits, int s) {
    if (s == 0) return 0;
    // Without a branch on the sign, which data make unpredictable: all ones
    // where the field is below half its range, a negative value.
    const int32_t below = static_cast<int32_t>(bits - (1u << (s - 1))) >> 31;
    return static_cast<int32_t>(bits) + (below & (1 - (1 << s)));
}

// Number of magnitude bits of v (0 for 0).
inline int MagnitudeBits(uint32_t magnitude) {
    return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
}

// Notes in ctx->problem what was found (printf-style) and returns code.
int Refuse(LjtContext* ctx, int code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The frames the engine refuses: lossless (SOF3, SOF11) and hierarchical
// (the differential SOF5..SOF7, SOF13..SOF15).
inline bool IsLosslessFrame(int marker) {
    return marker == 0xC3 || marker == 0xCB;
}
inline bool IsHierarchicalFrame(int marker) {
    return (marker >= 0xC5 && marker <= 0xC7) || (marker >= 0xCD && marker <= 0xCF);
}

// Builds the lookup tables of a table whose BITS and HUFFVAL are filled and
// tests it for the codes the encoder may need. 0 or LJT_ERR_HUFF_HOLES.
int DeriveHuffTable(LjtHuffTable* table);

// Replaces table by the length-limited code (at most 16 bits) built from
// counts of its 256 symbols; a symbol counted 0 gets no code.
void BuildHuffTable(LjtHuffTable* table, int tableClass, const uint64_t* counts);

// Decodes MCU m of a parsed context.
void FetchParsedMcu(const LjtContext* ctx, int32_t m, LjtBlock* blocks);

// The coefficient rule of a view as a table by zig-zag position: the new
// position in bits 0-7, and bit 31 set where the sign changes.
struct LjtCoefMap {
    uint32_t rule[64];
};

// A block with the coefficient rule already applied, for the scan writer:
// each entry as bits | size << 16 in the slot of its position, and a bit per
// occupied slot. Set bits in ascending order give the entries of the
// equivalent LjtBlock.
struct LjtMappedBlock {
    int32_t dc;
    uint64_t occupied;
    uint32_t slot[64];
};

// The rule of ctx, a parsed context (the identity) or a view of one; false
// for a view of a view.
bool CoefMapOf(const LjtContext* ctx, LjtCoefMap* map);
// The rule of operation op (0-7).
void CoefMapOfOpcode(int op, LjtCoefMap* map);

// Reading positions for fetching MCUs of a parsed context that is read from
// its input: one, or one per MCU row. A run of MCUs fetched in coding order
// (along a row, or along every row at once) is decoded without going back to
// the index. Null when the context has no such input or memory is short.
struct LjtMcuCursors;
LjtMcuCursors* NewMcuCursors(const LjtContext* ctx, bool perRow);
void FreeMcuCursors(LjtMcuCursors* cursors);
// Decodes count MCUs of a parsed context through cursors, applying map to
// every entry: the first at source MCU first, each following step MCUs after
// the one before, within one source row or one from each source row (step a
// multiple of the row); the blocks of MCU j at blocks + j x blocksPerMcu.
// Without cursors (null) each MCU is found by itself.
void FetchParsedMcusMapped(const LjtContext* ctx, LjtMcuCursors* cursors, int32_t first,
                           int32_t step, int count, const LjtCoefMap& map, LjtMappedBlock* blocks);
// The same into LjtBlock records, without a coefficient rule.
void FetchParsedMcus(const LjtContext* ctx, LjtMcuCursors* cursors, int32_t first, int32_t step,
                     int count, LjtBlock* blocks);

// Gives a view tables that can code it: the source's where they suffice,
// else tables built from the view's own symbol counts.
int ResolveHuffTables(LjtContext* view);

// Runs the index pass right after the SOS header.
int IndexScan(LjtContext* ctx, LjtProgressFn progress, int step, void* user);

// Frees the index arrays of a parsed context.
void FreeIndex(LjtContext* ctx);

// MCUs 0 .. HeldMcuCount - 1 of a parsed context come from what the index
// pass kept; the others are decoded from the input again.
int32_t HeldMcuCount(const LjtContext* ctx);

// A quantisation table as the edge-corrected path uses it, by natural
// position: the entry, four times the divisor (the entry, or 1 for 0), the
// divisor's 32-bit reciprocal rounded up, and all ones where the divisor is 1;
// narrow when no entry exceeds 512, so that its entries and quantisation fit
// 16-bit lanes, for which the table also holds the entry, four and eight
// times the divisor and 2^16 / (8 x divisor) rounded down.
struct LjtEdgeQuant {
    int32_t dequant[64];
    int32_t half[64];
    uint32_t recip32[64];
    uint32_t unit[64];
    alignas(16) int16_t dequant16[64];
    alignas(16) int16_t half16[64];
    alignas(16) int16_t divisor16[64];
    alignas(16) uint16_t recip16[64];
    bool narrow;
};
void PrepareEdgeQuant(const LjtQuantTable& table, LjtEdgeQuant* q);

// A view's coefficient rule as the edge-corrected path applies it to a
// dequantised block of its source, in natural order: transposed or not,
// then the sign changed where negate is -1 (by position in the result).
struct LjtEdgeTurn {
    bool transpose;
    alignas(16) int16_t negate[64];
};
// The turn of a coefficient rule (CoefMapOf).
void EdgeTurnOf(const LjtCoefMap& map, LjtEdgeTurn* turn);

// Dequantises b with q, turns it by turn where there is one, and
// inverse-transforms it into 8 rows of signed samples, each row at
// out + row * stride; the same samples as InverseDct of the turned block.
void InverseDctBlock(const LjtBlock& b, const LjtEdgeQuant& q, int16_t* out, int stride,
                     const LjtEdgeTurn* turn = nullptr);

// Forward DCT of 8 x 8 signed samples (-128..127) at column of rows, then
// quantisation to nearest into a block in run-length form, magnitudes
// clamped to 1023 (1024 for a negative DC).
void ForwardDctBlock(const int16_t* const* rows, int column, const LjtEdgeQuant& q, LjtBlock* b);
// The same block in the scan writer's mapped form.
void ForwardDctBlock(const int16_t* const* rows, int column, const LjtEdgeQuant& q,
                     LjtMappedBlock* b);

// The reference transforms, in 64-bit arithmetic.
// Inverse DCT of one dequantised block (natural order) into 8 rows of signed
// samples (-128..127), each row at out + row * stride.
void InverseDct(const int32_t* coefNatural, int32_t* out, int stride);
void InverseDct(const int32_t* coefNatural, int16_t* out, int stride);

// Forward DCT of 8 x 8 signed samples; the result is 8 times the true
// coefficients, in natural order.
void ForwardDct(const int32_t* const* rows, int column, int32_t* coefNatural);
void ForwardDct(const int16_t* const* rows, int column, int32_t* coefNatural);

}  // namespace ljt_detail
