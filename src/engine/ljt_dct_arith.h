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
// The odd part that both butterflies share, from t0..t3:
//   o0 = t0 * 0.298 + z1 * -0.899 + z3', o1 = t1 * 2.053 + z2 * -2.562 + z4',
//   o2 = t2 * 3.072 + z2 * -2.562 + z3', o3 = t3 * 1.501 + z1 * -0.899 + z4'
// with z1 = t0 + t3, z2 = t1 + t2, z3' = z3 * -1.961 + z5, z4' = z4 * -0.390
// + z5, z3 = t0 + t2, z4 = t1 + t3, z5 = (z3 + z4) * 1.175.
template <typename T>
inline void OddPart(T t0, T t1, T t2, T t3, T o[4]) {
    T z1 = t0 + t3, z2 = t1 + t2, z3 = t0 + t2, z4 = t1 + t3;
    const T z5 = (z3 + z4) * FIX_1_175875602;
    z1 *= -FIX_0_899976223;
    z2 *= -FIX_2_562915447;
    z3 *= -FIX_1_961570560;
    z4 *= -FIX_0_390180644;
    z3 += z5;
    z4 += z5;
    o[0] = t0 * FIX_0_298631336 + z1 + z3;
    o[1] = t1 * FIX_2_053119869 + z2 + z4;
    o[2] = t2 * FIX_3_072711026 + z2 + z3;
    o[3] = t3 * FIX_1_501321110 + z1 + z4;
}

template <typename T, typename In>
inline void InverseButterfly(const In* in, int step, T out[8]) {
    T z2 = in[2 * step], z3 = in[6 * step];
    const T z1 = (z2 + z3) * FIX_0_541196100;
    const T tmp2 = z1 + z3 * -FIX_1_847759065;
    const T tmp3 = z1 + z2 * FIX_0_765366865;
    z2 = in[0];
    z3 = in[4 * step];
    const T tmp0 = (z2 + z3) * (1 << kConstBits);
    const T tmp1 = (z2 - z3) * (1 << kConstBits);
    const T tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
    const T tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;

    T o[4];
    OddPart<T>(in[7 * step], in[5 * step], in[3 * step], in[step], o);
    out[0] = tmp10 + o[3];
    out[7] = tmp10 - o[3];
    out[1] = tmp11 + o[2];
    out[6] = tmp11 - o[2];
    out[2] = tmp12 + o[1];
    out[5] = tmp12 - o[1];
    out[3] = tmp13 + o[0];
    out[4] = tmp13 - o[0];
}

template <typename T, typename In>
inline void ForwardButterfly(const In* in, int step, T out[8]) {
    const T s0 = in[0], s1 = in[step], s2 = in[2 * step], s3 = in[3 * step];
    const T s4 = in[4 * step], s5 = in[5 * step], s6 = in[6 * step], s7 = in[7 * step];
    const T tmp0 = s0 + s7, tmp1 = s1 + s6, tmp2 = s2 + s5, tmp3 = s3 + s4;

    const T tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
    const T tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    out[0] = tmp10 + tmp11;
    out[4] = tmp10 - tmp11;
    const T z1 = (tmp12 + tmp13) * FIX_0_541196100;
    out[2] = z1 + tmp13 * FIX_0_765366865;
    out[6] = z1 + tmp12 * -FIX_1_847759065;

    T o[4];
    OddPart<T>(s3 - s4, s2 - s5, s1 - s6, s0 - s7, o);
    out[7] = o[0];
    out[5] = o[1];
    out[3] = o[2];
    out[1] = o[3];
}

}  // namespace ljt_detail
