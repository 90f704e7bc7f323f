// The arithmetic of the integer DCT that the reference transforms and the
// vector transforms share: the fixed-point constants, the rounding shift, the
// range limit and the 8-point butterflies, written once for any arithmetic
// type so that both give the same values.
#pragma once

#include <cstdint>

namespace ljt_detail {

constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;

constexpr int32_t FIX_0_298631336 = 2446;
constexpr int32_t FIX_0_390180644 = 3196;
constexpr int32_t FIX_0_541196100 = 4433;
constexpr int32_t FIX_0_765366865 = 6270;
constexpr int32_t FIX_0_899976223 = 7373;
constexpr int32_t FIX_1_175875602 = 9633;
constexpr int32_t FIX_1_501321110 = 12299;
constexpr int32_t FIX_1_847759065 = 15137;
constexpr int32_t FIX_1_961570560 = 16069;
constexpr int32_t FIX_2_053119869 = 16819;
constexpr int32_t FIX_2_562915447 = 20995;
constexpr int32_t FIX_3_072711026 = 25172;

inline int64_t Descale(int64_t x, int n) {
    return (x + (int64_t{1} << (n - 1))) >> n;
}

// Descaled value modulo 1024 to a signed sample; built once, never changed.
const int32_t* RangeLimitTable();

inline int32_t Limit(const int32_t* rl, int64_t v) {
    return rl[static_cast<uint64_t>(v) & 1023];
}

// The 8-point butterflies before any scaling, over in[0], in[step], ...
// The inverse gives the eight outputs in order; the forward gives
// coefficient k at out[k]. Each pass of the 2-D transforms scales them its
// own way.
// T is the arithmetic type: int64_t for the reference transforms, a vector
// of int32 lanes for the fast ones (whose callers keep every intermediate
// within 32 bits).
template <typename T, typename In>
inline void InverseButterfly(const In* in, int step, T out[8]) {
    T z2 = in[2 * step], z3 = in[6 * step];
    T z1 = (z2 + z3) * FIX_0_541196100;
    T tmp2 = z1 + z3 * -FIX_1_847759065;
    T tmp3 = z1 + z2 * FIX_0_765366865;
    z2 = in[0];
    z3 = in[4 * step];
    T tmp0 = (z2 + z3) * (1 << kConstBits);
    T tmp1 = (z2 - z3) * (1 << kConstBits);
    const T tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
    const T tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;

    tmp0 = in[7 * step];
    tmp1 = in[5 * step];
    tmp2 = in[3 * step];
    tmp3 = in[step];
    z1 = tmp0 + tmp3;
    z2 = tmp1 + tmp2;
    z3 = tmp0 + tmp2;
    T z4 = tmp1 + tmp3;
    const T z5 = (z3 + z4) * FIX_1_175875602;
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

template <typename T, typename In>
inline void ForwardButterfly(const In* in, int step, T out[8]) {
    const T s0 = in[0], s1 = in[step], s2 = in[2 * step], s3 = in[3 * step];
    const T s4 = in[4 * step], s5 = in[5 * step], s6 = in[6 * step], s7 = in[7 * step];
    const T tmp0 = s0 + s7, tmp1 = s1 + s6, tmp2 = s2 + s5, tmp3 = s3 + s4;
    T tmp7 = s0 - s7, tmp6 = s1 - s6, tmp5 = s2 - s5, tmp4 = s3 - s4;

    const T tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
    const T tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    out[0] = tmp10 + tmp11;
    out[4] = tmp10 - tmp11;
    T z1 = (tmp12 + tmp13) * FIX_0_541196100;
    out[2] = z1 + tmp13 * FIX_0_765366865;
    out[6] = z1 + tmp12 * -FIX_1_847759065;

    z1 = tmp4 + tmp7;
    T z2 = tmp5 + tmp6, z3 = tmp4 + tmp6, z4 = tmp5 + tmp7;
    const T z5 = (z3 + z4) * FIX_1_175875602;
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

}  // namespace ljt_detail
