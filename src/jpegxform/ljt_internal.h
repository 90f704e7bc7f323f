// Shared internals of the transformation engine: zig-zag tables, Huffman
// derivation, the MCU fetch of a parsed context and the sample transforms.
#pragma once

#include <array>
#include <cstdint>

#include "jpegxform/ljt_types.h"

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

// Anti-diagonal number u + v of each zig-zag position.
inline constexpr std::array<uint8_t, 64> kAntiDiagonal = [] {
    std::array<uint8_t, 64> t{};
    for (int k = 0; k < 64; ++k) t[k] = static_cast<uint8_t>(kNatural[k] % 8 + kNatural[k] / 8);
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

// EXTEND: the value of an s-bit magnitude field.
inline int32_t Extend(uint32_t bits, int s) {
    if (s == 0) return 0;
    return bits < (1u << (s - 1)) ? static_cast<int32_t>(bits) - (1 << s) + 1
                                  : static_cast<int32_t>(bits);
}

// Number of magnitude bits of v (0 for 0).
inline int MagnitudeBits(uint32_t magnitude) {
    return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
}

// Builds the lookup tables of a table whose BITS and HUFFVAL are filled and
// tests it for the codes the encoder may need. 0 or LJT_ERR_HUFF_HOLES.
int DeriveHuffTable(LjtHuffTable* table);

// Decodes MCU m of a parsed context.
void FetchParsedMcu(const LjtContext* ctx, int32_t m, LjtBlock* blocks);

// Runs the index pass right after the SOS header.
int IndexScan(LjtContext* ctx, LjtProgressFn progress, int step, void* user);

// Frees the index arrays of a parsed context.
void FreeIndex(LjtContext* ctx);

// Inverse DCT of one dequantised block (natural order) into 8 rows of signed
// samples (-128..127), each row at out + row * stride.
void InverseDct(const int32_t* coefNatural, int32_t* out, int stride);

// Forward DCT of 8 x 8 signed samples; the result is 8 times the true
// coefficients, in natural order.
void ForwardDct(const int32_t* const* rows, int column, int32_t* coefNatural);

}  // namespace ljt_detail
