// Integer inverse and forward DCT of the edge-corrected path: the
// Loeffler-Ligtenberg-Moschytz factorisation in 13-bit fixed point, with two
// extra bits kept between the passes. Samples are signed (-128..127); there is
// no level shift. Intermediates are 64-bit so that corrupt coefficients cannot
// overflow; for valid data the results equal the 32-bit arithmetic.
#include <cstdint>

#include "engine/ljt_internal.h"

namespace ljt_detail {

namespace {

constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;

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

inline int64_t Descale(int64_t x, int n) {
    return (x + (int64_t{1} << (n - 1))) >> n;
}

// Descaled value modulo 1024 to a signed sample; built once, never changed.
struct RangeLimit {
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
    static const RangeLimit limit;
    return limit.table;
}

inline int32_t Limit(const int32_t* rl, int64_t v) {
    return rl[static_cast<uint64_t>(v) & 1023];
}


// The 8-point butterflies before any scaling, over in[0], in[step], ...
// The inverse gives the eight outputs in order; the forward gives
// coefficient k at out[k]. Each pass of the 2-D transforms scales them its
// own way.
template <typename T>
inline void InverseButterfly(const T* in, int step, int64_t out[8]) {
    int64_t z2 = in[2 * step], z3 = in[6 * step];
    int64_t z1 = (z2 + z3) * FIX_0_541196100;
    int64_t tmp2 = z1 + z3 * -FIX_1_847759065;
    int64_t tmp3 = z1 + z2 * FIX_0_765366865;
    z2 = in[0];
    z3 = in[4 * step];
    int64_t tmp0 = (z2 + z3) * (1 << kConstBits);
    int64_t tmp1 = (z2 - z3) * (1 << kConstBits);
    const int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
    const int64_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;

    tmp0 = in[7 * step];
    tmp1 = in[5 * step];
    tmp2 = in[3 * step];
    tmp3 = in[step];
    z1 = tmp0 + tmp3;
    z2 = tmp1 + tmp2;
    z3 = tmp0 + tmp2;
    int64_t z4 = tmp1 + tmp3;
    const int64_t z5 = (z3 + z4) * FIX_1_175875602;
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

    out[0] = tmp10 + tmp3;
    out[7] = tmp10 - tmp3;
    out[1] = tmp11 + tmp2;
    out[6] = tmp11 - tmp2;
    out[2] = tmp12 + tmp1;
    out[5] = tmp12 - tmp1;
    out[3] = tmp13 + tmp0;
    out[4] = tmp13 - tmp0;
}

template <typename T>
inline void ForwardButterfly(const T* in, int step, int64_t out[8]) {
    const int64_t s0 = in[0], s1 = in[step], s2 = in[2 * step], s3 = in[3 * step];
    const int64_t s4 = in[4 * step], s5 = in[5 * step], s6 = in[6 * step], s7 = in[7 * step];
    const int64_t tmp0 = s0 + s7, tmp1 = s1 + s6, tmp2 = s2 + s5, tmp3 = s3 + s4;
    int64_t tmp7 = s0 - s7, tmp6 = s1 - s6, tmp5 = s2 - s5, tmp4 = s3 - s4;

    const int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
    const int64_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    out[0] = tmp10 + tmp11;
    out[4] = tmp10 - tmp11;
    int64_t z1 = (tmp12 + tmp13) * FIX_0_541196100;
    out[2] = z1 + tmp13 * FIX_0_765366865;
    out[6] = z1 + tmp12 * -FIX_1_847759065;

    z1 = tmp4 + tmp7;
    int64_t z2 = tmp5 + tmp6, z3 = tmp4 + tmp6, z4 = tmp5 + tmp7;
    const int64_t z5 = (z3 + z4) * FIX_1_175875602;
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
    out[7] = tmp4 + z1 + z3;
    out[5] = tmp5 + z2 + z4;
    out[3] = tmp6 + z2 + z3;
    out[1] = tmp7 + z1 + z4;
}

}  // namespace

void InverseDct(const int32_t* in, int32_t* out, int stride) {
    const int32_t* rl = RangeLimitTable();
    int64_t ws[64];
    int64_t v[8];

    for (int col = 0; col < 8; ++col) {
        const int32_t* c = in + col;
        int64_t* w = ws + col;
        if (c[8] == 0 && c[16] == 0 && c[24] == 0 && c[32] == 0 && c[40] == 0 && c[48] == 0 &&
            c[56] == 0) {
            int64_t dc = static_cast<int64_t>(c[0]) * (1 << kPass1Bits);
            for (int k = 0; k < 8; ++k) w[8 * k] = dc;
            continue;
        }
        InverseButterfly(c, 8, v);
        for (int k = 0; k < 8; ++k) w[8 * k] = Descale(v[k], kConstBits - kPass1Bits);
    }

    for (int row = 0; row < 8; ++row) {
        const int64_t* w = ws + row * 8;
        int32_t* o = out + row * stride;
        if (w[1] == 0 && w[2] == 0 && w[3] == 0 && w[4] == 0 && w[5] == 0 && w[6] == 0 &&
            w[7] == 0) {
            int32_t value = Limit(rl, Descale(w[0], kPass1Bits + 3));
            for (int k = 0; k < 8; ++k) o[k] = value;
            continue;
        }
        InverseButterfly(w, 1, v);
        for (int k = 0; k < 8; ++k) o[k] = Limit(rl, Descale(v[k], kConstBits + kPass1Bits + 3));
    }
}

void ForwardDct(const int32_t* const* rows, int column, int32_t* outCoef) {
    int64_t d[64];
    int64_t v[8];
    for (int r = 0; r < 8; ++r) {
        ForwardButterfly(rows[r] + column, 1, v);
        int64_t* p = d + r * 8;
        for (int k = 0; k < 8; ++k) {
            p[k] = (k == 0 || k == 4) ? v[k] * (1 << kPass1Bits)
                                      : Descale(v[k], kConstBits - kPass1Bits);
        }
    }
    for (int col = 0; col < 8; ++col) {
        ForwardButterfly(d + col, 8, v);
        int32_t* o = outCoef + col;
        for (int k = 0; k < 8; ++k) {
            const int n = (k == 0 || k == 4) ? kPass1Bits : kConstBits + kPass1Bits;
            o[8 * k] = static_cast<int32_t>(Descale(v[k], n));
        }
    }
}

}  // namespace ljt_detail
