// Integer inverse and forward DCT of the edge-corrected path: the
// Loeffler-Ligtenberg-Moschytz factorisation in 13-bit fixed point, with two
// extra bits kept between the passes. Samples are signed (-128..127); there is
// no level shift. Intermediates are 64-bit so that corrupt coefficients cannot
// overflow; for valid data the results equal the 32-bit arithmetic.
#include <cstdint>

#include "jpegxform/ljt_internal.h"

namespace ljt_detail {

namespace {

constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;

// Each constant is the number in its name times 8192 (2^13), rounded to an integer: 0.541196100 x
// 8192 = 4433.48, kept as 4433.
constexpr int64_t FIX_0_298631336 = 2446;
constexpr int64_t FIX_0_390180644 = 3196;
constexpr int64_t FIX_0_541196100 = 4433;
constexpr int64_t FIX_0_765366865 = 6270;
constexpr int64_t FIX_0_899976223 = 7373;
constexpr int64_t FIX_1_175875602 = 9633;
constexpr int64_t FIX_1_501321110 = 12299;
constexpr int64_t FIX_1_847759065 = 15137;
constexpr int64_t FIX_1_961570560 = 16069;
constexpr int64_t FIX_2_053119869 = 16819;
constexpr int64_t FIX_2_562915447 = 20995;
constexpr int64_t FIX_3_072711026 = 25172;

// Divides by 2^n, rounding to nearest with halves going up: Descale(5, 1) is 3 and Descale(-5, 1)
// is -2. n must be at least 1, since half of the divisor is added first.
inline int64_t Descale(int64_t x, int n) {
    return (x + (int64_t{1} << (n - 1))) >> n;
}

// Descaled value modulo 1024 to a signed sample; built once, never changed.
struct RangeLimit {
    // Indexes 0 to 511 stand for themselves and 512 to 1023 for -512 to -1. So 200 gives 127, -3
    // arrives as 1021 and gives -3, and -200 arrives as 824 and gives -128. Clamping is right only
    // for values from -512 to 511; larger ones wrap around.
    int32_t table[1024];
    RangeLimit() {
        for (int i = 0; i < 1024; ++i) {
            if (i < 128)
                table[i] = i;
            else if (i < 512)
                table[i] = 127;
            else if (i < 896)
                table[i] = -128;
            else
                table[i] = i - 1024;
        }
    }
};

const int32_t* RangeLimitTable() {
    // Built at the first call; the language guarantees a single initialisation even when several
    // threads arrive together.
    static const RangeLimit limit;
    return limit.table;
}

inline int32_t Limit(const int32_t* rl, int64_t v) {
    // The unsigned cast and the mask keep the index inside the table for any v, negative or far
    // out of range.
    return rl[static_cast<uint64_t>(v) & 1023];
}

}  // namespace

// Columns go first into ws, then rows from ws into out, so in is read completely before out is
// written. The coefficients lie row by row and are used as they stand, with no quantisation step
// applied here. stride counts elements, not bytes. A lone DC of 80 becomes 320 in the first pass
// and 10 in all 64 samples after the second.
void InverseDct(const int32_t* in, int32_t* out, int stride) {
    const int32_t* rl = RangeLimitTable();
    int64_t ws[64];

    for (int col = 0; col < 8; ++col) {
        const int32_t* c = in + col;
        int64_t* w = ws + col;
        // With only the DC term set, the full calculation would give this same value in all eight
        // rows, so the shortcut saves time without changing a result.
        if (c[8] == 0 && c[16] == 0 && c[24] == 0 && c[32] == 0 && c[40] == 0 && c[48] == 0 &&
            c[56] == 0) {
            // Multiplied rather than shifted because the coefficient may be negative.
            int64_t dc = static_cast<int64_t>(c[0]) * (1 << kPass1Bits);
            for (int k = 0; k < 8; ++k) w[8 * k] = dc;
            continue;
        }
        int64_t z2 = c[16], z3 = c[48];
        // Even half: one shared product lets this rotation of rows 2 and 6 take three
        // multiplications instead of four.
        int64_t z1 = (z2 + z3) * FIX_0_541196100;
        int64_t tmp2 = z1 + z3 * -FIX_1_847759065;
        int64_t tmp3 = z1 + z2 * FIX_0_765366865;
        z2 = c[0];
        z3 = c[32];
        // Raised by 13 bits to the scale of the products in tmp2 and tmp3, so that they can be
        // added.
        int64_t tmp0 = (z2 + z3) * (1 << kConstBits);
        int64_t tmp1 = (z2 - z3) * (1 << kConstBits);
        int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
        int64_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;

        // Odd half, from rows 7, 5, 3 and 1. The sums z1 to z4 need the plain coefficients, so
        // they must be formed before the tmp values are scaled in place.
        tmp0 = c[56];
        tmp1 = c[40];
        tmp2 = c[24];
        tmp3 = c[8];
        z1 = tmp0 + tmp3;
        z2 = tmp1 + tmp2;
        z3 = tmp0 + tmp2;
        int64_t z4 = tmp1 + tmp3;
        int64_t z5 = (z3 + z4) * FIX_1_175875602;
        tmp0 *= FIX_0_298631336;
        tmp1 *= FIX_2_053119869;
        tmp2 *= FIX_3_072711026;
        tmp3 *= FIX_1_501321110;
        z1 *= -FIX_0_899976223;
        z2 *= -FIX_2_562915447;
        z3 *= -FIX_1_961570560;
        z4 *= -FIX_0_390180644;
        // z5 is the product shared by z3 and z4; both must take it in before they enter the four
        // results below.
        z3 += z5;
        z4 += z5;
        tmp0 += z1 + z3;
        tmp1 += z2 + z4;
        tmp2 += z2 + z3;
        tmp3 += z1 + z4;

        // Removes 11 of the 13 fraction bits; the remaining 2 carry precision into the row pass.
        constexpr int n = kConstBits - kPass1Bits;
        // Outputs k and 7 - k use the same even and odd terms, once added and once subtracted.
        w[0] = Descale(tmp10 + tmp3, n);
        w[56] = Descale(tmp10 - tmp3, n);
        w[8] = Descale(tmp11 + tmp2, n);
        w[48] = Descale(tmp11 - tmp2, n);
        w[16] = Descale(tmp12 + tmp1, n);
        w[40] = Descale(tmp12 - tmp1, n);
        w[24] = Descale(tmp13 + tmp0, n);
        w[32] = Descale(tmp13 - tmp0, n);
    }

    for (int row = 0; row < 8; ++row) {
        const int64_t* w = ws + row * 8;
        int32_t* o = out + row * stride;
        if (w[1] == 0 && w[2] == 0 && w[3] == 0 && w[4] == 0 && w[5] == 0 && w[6] == 0 &&
            w[7] == 0) {
            // Drops 5 bits: the 2 kept by the first pass and 3 for the factor of 8 that the two
            // passes build up. For w[0] = 320 this is (320 + 16) >> 5 = 10, as the full
            // calculation would give.
            int32_t v = Limit(rl, Descale(w[0], kPass1Bits + 3));
            for (int k = 0; k < 8; ++k) o[k] = v;
            continue;
        }
        int64_t z2 = w[2], z3 = w[6];
        int64_t z1 = (z2 + z3) * FIX_0_541196100;
        int64_t tmp2 = z1 + z3 * -FIX_1_847759065;
        int64_t tmp3 = z1 + z2 * FIX_0_765366865;
        int64_t tmp0 = (w[0] + w[4]) * (1 << kConstBits);
        int64_t tmp1 = (w[0] - w[4]) * (1 << kConstBits);
        int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
        int64_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;

        tmp0 = w[7];
        tmp1 = w[5];
        tmp2 = w[3];
        tmp3 = w[1];
        z1 = tmp0 + tmp3;
        z2 = tmp1 + tmp2;
        z3 = tmp0 + tmp2;
        int64_t z4 = tmp1 + tmp3;
        int64_t z5 = (z3 + z4) * FIX_1_175875602;
        tmp0 *= FIX_0_298631336;
        tmp1 *= FIX_2_053119869;
        tmp2 *= FIX_3_072711026;
        tmp3 *= FIX_1_501321110;
        z1 *= -FIX_0_899976223;
        z2 *= -FIX_2_562915447;
        z3 *= -FIX_1_961570560;
        z4 *= -FIX_0_390180644;
        z3 += z5;
        z4 += z5;
        tmp0 += z1 + z3;
        tmp1 += z2 + z4;
        tmp2 += z2 + z3;
        tmp3 += z1 + z4;

        // 18 bits in all: 13 from the constants, 2 kept by the first pass and 3 for the factor of
        // 8.
        constexpr int n = kConstBits + kPass1Bits + 3;
        o[0] = Limit(rl, Descale(tmp10 + tmp3, n));
        o[7] = Limit(rl, Descale(tmp10 - tmp3, n));
        o[1] = Limit(rl, Descale(tmp11 + tmp2, n));
        o[6] = Limit(rl, Descale(tmp11 - tmp2, n));
        o[2] = Limit(rl, Descale(tmp12 + tmp1, n));
        o[5] = Limit(rl, Descale(tmp12 - tmp1, n));
        o[3] = Limit(rl, Descale(tmp13 + tmp0, n));
        o[4] = Limit(rl, Descale(tmp13 - tmp0, n));
    }
}

// Transforms the 8x8 block that starts at column in each of the eight rows, rows first, then
// columns. The output is 8 times the scale that InverseDct takes, so the caller must divide that
// out: samples all equal to 10 give a DC of 640, where InverseDct needs 80.
void ForwardDct(const int32_t* const* rows, int column, int32_t* outCoef) {
    int64_t d[64];
    for (int r = 0; r < 8; ++r) {
        const int32_t* s = rows[r] + column;
        int64_t* p = d + r * 8;
        // Sums of mirrored samples feed the even outputs, their differences the odd ones.
        int64_t tmp0 = s[0] + s[7], tmp7 = s[0] - s[7];
        int64_t tmp1 = s[1] + s[6], tmp6 = s[1] - s[6];
        int64_t tmp2 = s[2] + s[5], tmp5 = s[2] - s[5];
        int64_t tmp3 = s[3] + s[4], tmp4 = s[3] - s[4];

        int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
        int64_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
        // p[0] and p[4] need no fractional constant, so they are raised by 2 bits directly to
        // match the other six, which drop 11 of 13.
        p[0] = (tmp10 + tmp11) * (1 << kPass1Bits);
        p[4] = (tmp10 - tmp11) * (1 << kPass1Bits);
        int64_t z1 = (tmp12 + tmp13) * FIX_0_541196100;
        constexpr int n = kConstBits - kPass1Bits;
        p[2] = Descale(z1 + tmp13 * FIX_0_765366865, n);
        p[6] = Descale(z1 + tmp12 * -FIX_1_847759065, n);

        z1 = tmp4 + tmp7;
        int64_t z2 = tmp5 + tmp6, z3 = tmp4 + tmp6, z4 = tmp5 + tmp7;
        int64_t z5 = (z3 + z4) * FIX_1_175875602;
        // Scaled in place only now, because z1 to z4 above need the plain differences.
        tmp4 *= FIX_0_298631336;
        tmp5 *= FIX_2_053119869;
        tmp6 *= FIX_3_072711026;
        tmp7 *= FIX_1_501321110;
        z1 *= -FIX_0_899976223;
        z2 *= -FIX_2_562915447;
        z3 *= -FIX_1_961570560;
        z4 *= -FIX_0_390180644;
        z3 += z5;
        z4 += z5;
        p[7] = Descale(tmp4 + z1 + z3, n);
        p[5] = Descale(tmp5 + z2 + z4, n);
        p[3] = Descale(tmp6 + z2 + z3, n);
        p[1] = Descale(tmp7 + z1 + z4, n);
    }
    for (int col = 0; col < 8; ++col) {
        int64_t* p = d + col;
        int64_t tmp0 = p[0] + p[56], tmp7 = p[0] - p[56];
        int64_t tmp1 = p[8] + p[48], tmp6 = p[8] - p[48];
        int64_t tmp2 = p[16] + p[40], tmp5 = p[16] - p[40];
        int64_t tmp3 = p[24] + p[32], tmp4 = p[24] - p[32];

        int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
        int64_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
        int32_t* o = outCoef + col;
        // Only the 2 extra bits come off here; the factor of 8 stays in. For the flat block of
        // 10s, (2560 + 2) >> 2 = 640.
        o[0] = static_cast<int32_t>(Descale(tmp10 + tmp11, kPass1Bits));
        o[32] = static_cast<int32_t>(Descale(tmp10 - tmp11, kPass1Bits));
        int64_t z1 = (tmp12 + tmp13) * FIX_0_541196100;
        // 15 bits, not the 18 of the inverse, because the factor of 8 is left in the coefficients.
        constexpr int n = kConstBits + kPass1Bits;
        o[16] = static_cast<int32_t>(Descale(z1 + tmp13 * FIX_0_765366865, n));
        o[48] = static_cast<int32_t>(Descale(z1 + tmp12 * -FIX_1_847759065, n));

        z1 = tmp4 + tmp7;
        int64_t z2 = tmp5 + tmp6, z3 = tmp4 + tmp6, z4 = tmp5 + tmp7;
        int64_t z5 = (z3 + z4) * FIX_1_175875602;
        tmp4 *= FIX_0_298631336;
        tmp5 *= FIX_2_053119869;
        tmp6 *= FIX_3_072711026;
        tmp7 *= FIX_1_501321110;
        z1 *= -FIX_0_899976223;
        z2 *= -FIX_2_562915447;
        z3 *= -FIX_1_961570560;
        z4 *= -FIX_0_390180644;
        z3 += z5;
        z4 += z5;
        // The odd rows 7, 5, 3 and 1, stored row by row like the input of InverseDct.
        o[56] = static_cast<int32_t>(Descale(tmp4 + z1 + z3, n));
        o[40] = static_cast<int32_t>(Descale(tmp5 + z2 + z4, n));
        o[24] = static_cast<int32_t>(Descale(tmp6 + z2 + z3, n));
        o[8] = static_cast<int32_t>(Descale(tmp7 + z1 + z4, n));
    }
}

}  // namespace ljt_detail
