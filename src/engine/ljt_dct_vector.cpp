// The block transforms in vector lanes: the reference arithmetic
// (ljt_dct_arith.h) in 32-bit lanes, and rearranged into exact 16-bit
// multiply-adds, for every block whose values stay within the lanes.
#include "engine/ljt_dct_vector.h"

#if LJT_VECTOR_DCT
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "engine/ljt_dct_arith.h"
#include "engine/ljt_internal.h"

// Where the loader picks a function's variant by the processor (ELF
// indirect functions), the vector transforms also come in an AVX2 form,
// whose 32-bit multiplies are single instructions.
#if defined(__x86_64__) && defined(__linux__) && !defined(__clang__)
#define LJT_VECTOR_VARIANTS __attribute__((target_clones("avx2", "default")))
#else
#define LJT_VECTOR_VARIANTS
#endif

namespace ljt_detail {

namespace {

// Largest magnitude for which a pass of the transforms stays within 32 bits:
// no intermediate of the butterflies exceeds 61214 times the largest input
// (the sum of the magnitudes of its constants), plus the rounding term.
constexpr int32_t kNarrowLimit = 35000;

// Four int32 lanes; the compiler maps the arithmetic onto SSE2.
typedef int32_t V4 __attribute__((vector_size(16)));

inline V4 Load4(const int32_t* p) {
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store4(int32_t* p, V4 v) {
    std::memcpy(p, &v, sizeof v);
}
inline V4 Splat(int32_t x) {
    return V4{x, x, x, x};
}

// Exchanges rows and columns of the 4 x 4 matrix a, b, c, d.
inline void Transpose4(V4& a, V4& b, V4& c, V4& d) {
    const __m128i t0 = _mm_unpacklo_epi32((__m128i)a, (__m128i)b);
    const __m128i t1 = _mm_unpacklo_epi32((__m128i)c, (__m128i)d);
    const __m128i t2 = _mm_unpackhi_epi32((__m128i)a, (__m128i)b);
    const __m128i t3 = _mm_unpackhi_epi32((__m128i)c, (__m128i)d);
    a = (V4)_mm_unpacklo_epi64(t0, t1);
    b = (V4)_mm_unpackhi_epi64(t0, t1);
    c = (V4)_mm_unpacklo_epi64(t2, t3);
    d = (V4)_mm_unpackhi_epi64(t2, t3);
}

// An 8 x 8 matrix as rows of two halves: m[r][0] holds columns 0-3 of row
// r, m[r][1] columns 4-7. Transposed in place by four 4 x 4 exchanges.
inline void Transpose8(V4 m[8][2]) {
    Transpose4(m[0][0], m[1][0], m[2][0], m[3][0]);
    Transpose4(m[4][1], m[5][1], m[6][1], m[7][1]);
    Transpose4(m[0][1], m[1][1], m[2][1], m[3][1]);
    Transpose4(m[4][0], m[5][0], m[6][0], m[7][0]);
    for (int r = 0; r < 4; ++r) {
        const V4 t = m[r][1];
        m[r][1] = m[r + 4][0];
        m[r + 4][0] = t;
    }
}

inline bool AnyAbove(const V4 m[8][2], int32_t limit) {
    V4 over = Splat(0);
    for (int r = 0; r < 8; ++r)
        for (int h = 0; h < 2; ++h) {
            const V4 v = m[r][h];
            over |= (v > Splat(limit)) | (v < Splat(-limit));
        }
    return _mm_movemask_epi8((__m128i)over) != 0;
}

// One 8-point pass over the columns of m (lanes are columns), for both
// halves: the rows of the result are the butterfly outputs.
template <typename Pass>
inline void ColumnPass(V4 m[8][2], Pass pass) {
    for (int h = 0; h < 2; ++h) {
        V4 in[8], out[8];
        for (int r = 0; r < 8; ++r) in[r] = m[r][h];
        pass(in, out);
        for (int r = 0; r < 8; ++r) m[r][h] = out[r];
    }
}

}  // namespace

// The inverse DCT in 32-bit lanes; false (nothing written) when an
// intermediate could leave 32 bits, which valid pictures never reach.
LJT_VECTOR_VARIANTS bool InverseDctVector(const int32_t* in, int32_t* out, int stride) {
    V4 m[8][2];
    for (int r = 0; r < 8; ++r) {
        m[r][0] = Load4(in + 8 * r);
        m[r][1] = Load4(in + 8 * r + 4);
    }
    if (AnyAbove(m, kNarrowLimit)) return false;
    ColumnPass(m, [](const V4* x, V4* y) {
        V4 v[8];
        InverseButterfly<V4>(x, 1, v);
        constexpr int n = kConstBits - kPass1Bits;
        for (int k = 0; k < 8; ++k) y[k] = (v[k] + (1 << (n - 1))) >> n;
    });
    if (AnyAbove(m, kNarrowLimit)) return false;
    Transpose8(m);
    ColumnPass(m, [](const V4* x, V4* y) {
        V4 v[8];
        InverseButterfly<V4>(x, 1, v);
        constexpr int n = kConstBits + kPass1Bits + 3;
        for (int k = 0; k < 8; ++k) {
            // The range limit: the low 10 bits as a signed value, clamped.
            const V4 s = (((v[k] + (1 << (n - 1))) >> n) << 22) >> 22;
            const V4 high = s > Splat(127), low = s < Splat(-128);
            y[k] = (s & ~(high | low)) | (Splat(127) & high) | (Splat(-128) & low);
        }
    });
    Transpose8(m);
    for (int r = 0; r < 8; ++r) {
        Store4(out + r * stride, m[r][0]);
        Store4(out + r * stride + 4, m[r][1]);
    }
    return true;
}

namespace {

// The same transforms with the samples and coefficients in 16-bit lanes, a
// row of eight in one register: every product is formed by a multiply-add
// of two 16-bit values with two 16-bit constants into an exact 32-bit sum
// (the butterflies rearranged so that each product pairs with another), so
// the results are exactly those of the 32-bit arithmetic. Only sums of two
// inputs are formed in 16 bits; inputs up to kNarrow16 keep them there.
constexpr int32_t kNarrow16 = 16383;

// Two 16-bit constants for _mm_madd_epi16: a for the first of each pair of
// lanes, b for the second.
inline __m128i Pair(int32_t a, int32_t b) {
    return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(b) << 16) |
                                               (static_cast<uint32_t>(a) & 0xFFFFu)));
}

// Lanes 0-3 (kHigh false) or 4-7 of a and b, interleaved.
template <bool kHigh>
inline __m128i Interleave(__m128i a, __m128i b) {
    return kHigh ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b);
}

inline __m128i Madd(__m128i pairs, __m128i constants) {
    return _mm_madd_epi16(pairs, constants);
}

// OddPart (ljt_dct_arith.h) by multiply-adds: t0..t3 are the 16-bit inputs,
// o0..o3 the 32-bit results for the chosen half of the lanes.
template <bool kHigh>
inline void OddPart16(__m128i t0, __m128i t1, __m128i t2, __m128i t3, __m128i o[4]) {
    const __m128i z34 = Interleave<kHigh>(_mm_add_epi16(t0, t2), _mm_add_epi16(t1, t3));
    const __m128i z3 = Madd(z34, Pair(FIX_1_175875602 - FIX_1_961570560, FIX_1_175875602));
    const __m128i z4 = Madd(z34, Pair(FIX_1_175875602, FIX_1_175875602 - FIX_0_390180644));
    const __m128i p03 = Interleave<kHigh>(t0, t3), p12 = Interleave<kHigh>(t1, t2);
    o[0] = _mm_add_epi32(Madd(p03, Pair(FIX_0_298631336 - FIX_0_899976223, -FIX_0_899976223)), z3);
    o[1] = _mm_add_epi32(Madd(p12, Pair(FIX_2_053119869 - FIX_2_562915447, -FIX_2_562915447)), z4);
    o[2] = _mm_add_epi32(Madd(p12, Pair(-FIX_2_562915447, FIX_3_072711026 - FIX_2_562915447)), z3);
    o[3] = _mm_add_epi32(Madd(p03, Pair(-FIX_0_899976223, FIX_1_501321110 - FIX_0_899976223)), z4);
}

// InverseButterfly over x[0..7] (16-bit), for one half of the lanes.
template <bool kHigh>
inline void InverseButterfly16(const __m128i* x, __m128i out[8]) {
    const __m128i p26 = Interleave<kHigh>(x[2], x[6]);
    const __m128i tmp2 = Madd(p26, Pair(FIX_0_541196100, FIX_0_541196100 - FIX_1_847759065));
    const __m128i tmp3 = Madd(p26, Pair(FIX_0_541196100 + FIX_0_765366865, FIX_0_541196100));
    const __m128i p04 = Interleave<kHigh>(x[0], x[4]);
    const __m128i tmp0 = Madd(p04, Pair(1 << kConstBits, 1 << kConstBits));
    const __m128i tmp1 = Madd(p04, Pair(1 << kConstBits, -(1 << kConstBits)));
    const __m128i tmp10 = _mm_add_epi32(tmp0, tmp3), tmp13 = _mm_sub_epi32(tmp0, tmp3);
    const __m128i tmp11 = _mm_add_epi32(tmp1, tmp2), tmp12 = _mm_sub_epi32(tmp1, tmp2);
    __m128i o[4];
    OddPart16<kHigh>(x[7], x[5], x[3], x[1], o);
    out[0] = _mm_add_epi32(tmp10, o[3]);
    out[7] = _mm_sub_epi32(tmp10, o[3]);
    out[1] = _mm_add_epi32(tmp11, o[2]);
    out[6] = _mm_sub_epi32(tmp11, o[2]);
    out[2] = _mm_add_epi32(tmp12, o[1]);
    out[5] = _mm_sub_epi32(tmp12, o[1]);
    out[3] = _mm_add_epi32(tmp13, o[0]);
    out[4] = _mm_sub_epi32(tmp13, o[0]);
}

// Exchanges rows and columns of eight rows of eight 16-bit lanes.
inline void Transpose16(__m128i m[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(m[0], m[1]), a1 = _mm_unpackhi_epi16(m[0], m[1]);
    const __m128i a2 = _mm_unpacklo_epi16(m[2], m[3]), a3 = _mm_unpackhi_epi16(m[2], m[3]);
    const __m128i a4 = _mm_unpacklo_epi16(m[4], m[5]), a5 = _mm_unpackhi_epi16(m[4], m[5]);
    const __m128i a6 = _mm_unpacklo_epi16(m[6], m[7]), a7 = _mm_unpackhi_epi16(m[6], m[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    m[0] = _mm_unpacklo_epi64(b0, b4);
    m[1] = _mm_unpackhi_epi64(b0, b4);
    m[2] = _mm_unpacklo_epi64(b1, b5);
    m[3] = _mm_unpackhi_epi64(b1, b5);
    m[4] = _mm_unpacklo_epi64(b2, b6);
    m[5] = _mm_unpackhi_epi64(b2, b6);
    m[6] = _mm_unpacklo_epi64(b3, b7);
    m[7] = _mm_unpackhi_epi64(b3, b7);
}

// Rounded right shift by n of 32-bit lanes.
template <int n>
inline __m128i Descale32(__m128i v) {
    return _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(1 << (n - 1))), n);
}

// True where some lane of the eight 32-bit vectors lies beyond +-limit.
inline bool AnyBeyond(const __m128i* v, int count, int32_t limit) {
    __m128i over = _mm_setzero_si128();
    const __m128i high = _mm_set1_epi32(limit), low = _mm_set1_epi32(-limit);
    for (int i = 0; i < count; ++i)
        over = _mm_or_si128(over,
                            _mm_or_si128(_mm_cmpgt_epi32(v[i], high), _mm_cmplt_epi32(v[i], low)));
    return _mm_movemask_epi8(over) != 0;
}

}  // namespace

// The inverse DCT in 16-bit lanes of a block given in natural order as the
// magnitude fields of its entries and their sizes (below 16; a size of 0
// takes the field as the value, as for the DC), extended and dequantised
// here by the 16-bit entries of a narrow table; false (nothing written) when
// a dequantised value or an intermediate lies beyond kNarrow16. kLeft: the
// coefficients lie in columns 0-3, so the first pass over columns 4-7 gives
// zeros and is not run. With turn, the dequantised block is turned first
// (kLeft then speaks of the result).
template <bool kLeft>
LJT_VECTOR_VARIANTS bool InverseDct16(const int16_t* fields, const int16_t* sizes,
                                      const int16_t* dequant, int16_t* out, int stride,
                                      const LjtEdgeTurn* turn) {
    __m128i m[8];
    __m128i beyond = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r) {
        const __m128i bits = _mm_load_si128(reinterpret_cast<const __m128i*>(fields) + r);
        const __m128i size = _mm_load_si128(reinterpret_cast<const __m128i*>(sizes) + r);
        // 2^size - 1, from 2^size as a float.
        auto ones = [](__m128i sz) {
            const __m128i power = _mm_cvttps_epi32(
                _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(sz, _mm_set1_epi32(127)), 23)));
            return _mm_sub_epi32(power, _mm_set1_epi32(1));
        };
        const __m128i field = _mm_packs_epi32(ones(_mm_unpacklo_epi16(size, zero)),
                                              ones(_mm_unpackhi_epi16(size, zero)));
        // EXTEND: a field below half its range is negative, less 2^size - 1.
        const __m128i half = _mm_srli_epi16(_mm_add_epi16(field, _mm_set1_epi16(1)), 1);
        const __m128i x = _mm_sub_epi16(bits, _mm_and_si128(_mm_cmplt_epi16(bits, half), field));
        const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(dequant) + r);
        // The product is the low half when the high half is its sign.
        const __m128i low = _mm_mullo_epi16(x, d), high = _mm_mulhi_epi16(x, d);
        beyond = _mm_or_si128(beyond, _mm_xor_si128(high, _mm_srai_epi16(low, 15)));
        beyond = _mm_or_si128(beyond, _mm_cmpgt_epi16(low, _mm_set1_epi16(kNarrow16)));
        beyond = _mm_or_si128(beyond, _mm_cmplt_epi16(low, _mm_set1_epi16(-kNarrow16)));
        m[r] = low;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(beyond, _mm_setzero_si128())) != 0xFFFF) return false;
    if (turn) {
        if (turn->transpose) Transpose16(m);
        for (int r = 0; r < 8; ++r) {
            const __m128i neg = _mm_load_si128(reinterpret_cast<const __m128i*>(turn->negate) + r);
            m[r] = _mm_sub_epi16(_mm_xor_si128(m[r], neg), neg);
        }
    }

    // Columns: lanes are columns, the butterfly runs down the rows.
    __m128i lo[8], hi[8];
    InverseButterfly16<false>(m, lo);
    for (auto& v : lo) v = Descale32<kConstBits - kPass1Bits>(v);
    if (AnyBeyond(lo, 8, kNarrow16)) return false;
    if constexpr (kLeft) {
        for (int r = 0; r < 8; ++r) m[r] = _mm_packs_epi32(lo[r], _mm_setzero_si128());
    } else {
        InverseButterfly16<true>(m, hi);
        for (auto& v : hi) v = Descale32<kConstBits - kPass1Bits>(v);
        if (AnyBeyond(hi, 8, kNarrow16)) return false;
        for (int r = 0; r < 8; ++r) m[r] = _mm_packs_epi32(lo[r], hi[r]);
    }

    // Rows: lanes are rows after the exchange.
    Transpose16(m);
    InverseButterfly16<false>(m, lo);
    InverseButterfly16<true>(m, hi);
    constexpr int n = kConstBits + kPass1Bits + 3;
    const __m128i top = _mm_set1_epi16(127), bottom = _mm_set1_epi16(-128);
    for (int k = 0; k < 8; ++k) {
        // The range limit: the low 10 bits as a signed value, clamped.
        const __m128i a = _mm_srai_epi32(_mm_slli_epi32(Descale32<n>(lo[k]), 22), 22);
        const __m128i b = _mm_srai_epi32(_mm_slli_epi32(Descale32<n>(hi[k]), 22), 22);
        m[k] = _mm_max_epi16(_mm_min_epi16(_mm_packs_epi32(a, b), top), bottom);
    }
    Transpose16(m);
    for (int r = 0; r < 8; ++r)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * stride), m[r]);
    return true;
}

template bool InverseDct16<true>(const int16_t*, const int16_t*, const int16_t*, int16_t*, int,
                                 const LjtEdgeTurn*);
template bool InverseDct16<false>(const int16_t*, const int16_t*, const int16_t*, int16_t*, int,
                                  const LjtEdgeTurn*);

namespace {

// ForwardButterfly over x[0..7] (16-bit), both halves of the lanes: out[k]
// and out[k + 8] are coefficient k for lanes 0-3 and 4-7, in 32 bits.
inline void ForwardButterfly16(const __m128i* x, __m128i out[16]) {
    const __m128i tmp0 = _mm_add_epi16(x[0], x[7]), tmp7 = _mm_sub_epi16(x[0], x[7]);
    const __m128i tmp1 = _mm_add_epi16(x[1], x[6]), tmp6 = _mm_sub_epi16(x[1], x[6]);
    const __m128i tmp2 = _mm_add_epi16(x[2], x[5]), tmp5 = _mm_sub_epi16(x[2], x[5]);
    const __m128i tmp3 = _mm_add_epi16(x[3], x[4]), tmp4 = _mm_sub_epi16(x[3], x[4]);
    const __m128i tmp10 = _mm_add_epi16(tmp0, tmp3), tmp13 = _mm_sub_epi16(tmp0, tmp3);
    const __m128i tmp11 = _mm_add_epi16(tmp1, tmp2), tmp12 = _mm_sub_epi16(tmp1, tmp2);
    // The sum of all eight can take 16 bits to their end: formed in 32.
    const __m128i p1011[2] = {_mm_unpacklo_epi16(tmp10, tmp11), _mm_unpackhi_epi16(tmp10, tmp11)};
    const __m128i p1213[2] = {_mm_unpacklo_epi16(tmp12, tmp13), _mm_unpackhi_epi16(tmp12, tmp13)};
    for (int h = 0; h < 2; ++h) {
        __m128i* o = out + 8 * h;
        o[0] = Madd(p1011[h], Pair(1, 1));
        o[4] = Madd(p1011[h], Pair(1, -1));
        o[2] = Madd(p1213[h], Pair(FIX_0_541196100, FIX_0_541196100 + FIX_0_765366865));
        o[6] = Madd(p1213[h], Pair(FIX_0_541196100 - FIX_1_847759065, FIX_0_541196100));
    }
    __m128i odd[4];
    OddPart16<false>(tmp4, tmp5, tmp6, tmp7, odd);
    out[7] = odd[0];
    out[5] = odd[1];
    out[3] = odd[2];
    out[1] = odd[3];
    OddPart16<true>(tmp4, tmp5, tmp6, tmp7, odd);
    out[15] = odd[0];
    out[13] = odd[1];
    out[11] = odd[2];
    out[9] = odd[3];
}

// The forward DCT in 16-bit lanes. Samples lie in -128..127: the sums of
// the first pass stay below 2^11, its results below 2^13 (2^15 for the sum

}  // namespace

// of a column's eight), so nothing leaves its lanes.
LJT_VECTOR_VARIANTS void ForwardDct16(const int16_t* const* rows, int column, int32_t* outCoef) {
    __m128i m[8];
    for (int r = 0; r < 8; ++r)
        m[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + column));
    // Rows first: with the matrix exchanged, lanes are rows.
    Transpose16(m);
    __m128i v[16];
    ForwardButterfly16(m, v);
    for (int k = 0; k < 8; ++k) {
        __m128i a = v[k], b = v[k + 8];
        if (k == 0 || k == 4) {
            a = _mm_slli_epi32(a, kPass1Bits);
            b = _mm_slli_epi32(b, kPass1Bits);
        } else {
            a = Descale32<kConstBits - kPass1Bits>(a);
            b = Descale32<kConstBits - kPass1Bits>(b);
        }
        m[k] = _mm_packs_epi32(a, b);
    }
    Transpose16(m);
    ForwardButterfly16(m, v);
    for (int k = 0; k < 8; ++k) {
        __m128i a = v[k], b = v[k + 8];
        if (k == 0 || k == 4) {
            a = Descale32<kPass1Bits>(a);
            b = Descale32<kPass1Bits>(b);
        } else {
            a = Descale32<kConstBits + kPass1Bits>(a);
            b = Descale32<kConstBits + kPass1Bits>(b);
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(outCoef + 8 * k), a);
        _mm_store_si128(reinterpret_cast<__m128i*>(outCoef + 8 * k + 4), b);
    }
}

// Quantisation of the 64 coefficients as QuantiseOne with magnitudes capped
// at 1023, in 16-bit lanes, for a narrow table: there eight times the
// coefficients stay within 2^14 and a magnitude plus half the step, a, within
// 2^15. The quotient a / (8 x divisor) by the 16-bit reciprocal rounded down
// is the true one or one less; the remainder tells which.
LJT_VECTOR_VARIANTS void Quantise16(const int32_t* coef8, const LjtEdgeQuant& q, int16_t* out) {
    const __m128i cap = _mm_set1_epi16(1023);
    for (int n = 0; n < 64; n += 8) {
        const __m128i* p = reinterpret_cast<const __m128i*>(coef8 + n);
        const __m128i x = _mm_packs_epi32(_mm_load_si128(p), _mm_load_si128(p + 1));
        const __m128i sign = _mm_srai_epi16(x, 15);
        const __m128i a =
            _mm_add_epi16(_mm_sub_epi16(_mm_xor_si128(x, sign), sign),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(q.half16 + n)));
        const __m128i divisor = _mm_load_si128(reinterpret_cast<const __m128i*>(q.divisor16 + n));
        __m128i r =
            _mm_mulhi_epu16(a, _mm_load_si128(reinterpret_cast<const __m128i*>(q.recip16 + n)));
        const __m128i rest = _mm_sub_epi16(a, _mm_mullo_epi16(r, divisor));
        r = _mm_sub_epi16(r, _mm_cmpgt_epi16(rest, _mm_sub_epi16(divisor, _mm_set1_epi16(1))));
        r = _mm_min_epi16(r, cap);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + n),
                        _mm_sub_epi16(_mm_xor_si128(r, sign), sign));
    }
}

// The scan writer's slot (bits | size << 16) of each of 64 quantised
// coefficients (magnitudes up to 1024), and a mask of the nonzero ones. The
// size is the exponent of the magnitude as a float; the bits are the value,
// less one where negative, within the magnitude's bits.
LJT_VECTOR_VARIANTS void SlotsOf(const int16_t* v, uint32_t* slots, uint64_t* nonzero) {
    const __m128i zero = _mm_setzero_si128();
    uint64_t mask = 0;
    for (int n = 0; n < 64; n += 8) {
        const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(v + n));
        const __m128i sign = _mm_srai_epi16(x, 15);
        const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
        __m128i smear = _mm_or_si128(magnitude, _mm_srli_epi16(magnitude, 1));
        smear = _mm_or_si128(smear, _mm_srli_epi16(smear, 2));
        smear = _mm_or_si128(smear, _mm_srli_epi16(smear, 4));
        smear = _mm_or_si128(smear, _mm_srli_epi16(smear, 8));
        const __m128i bits = _mm_and_si128(_mm_add_epi16(x, sign), smear);
        auto exponent = [](__m128i m) {
            const __m128i e = _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(m)), 23);
            return _mm_sub_epi32(e, _mm_set1_epi32(126));
        };
        // A magnitude of 0 gives -126, raised to 0.
        const __m128i size =
            _mm_max_epi16(_mm_packs_epi32(exponent(_mm_unpacklo_epi16(magnitude, zero)),
                                          exponent(_mm_unpackhi_epi16(magnitude, zero))),
                          zero);
        __m128i* out = reinterpret_cast<__m128i*>(slots + n);
        _mm_store_si128(out, _mm_unpacklo_epi16(bits, size));
        _mm_store_si128(out + 1, _mm_unpackhi_epi16(bits, size));
        const uint32_t zeros = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(x, zero), zero)));
        mask |= static_cast<uint64_t>(~zeros & 0xFFu) << n;
    }
    *nonzero = mask;
}

// Quantisation of the 64 coefficients in 32-bit lanes, as QuantiseOne with
// magnitudes capped at 1023.
LJT_VECTOR_VARIANTS void QuantiseVector(const int32_t* coef8, const LjtEdgeQuant& q, int32_t* out) {
    const __m128i cap = _mm_set1_epi32(1023);
    for (int n = 0; n < 64; n += 4) {
        const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(coef8 + n));
        const __m128i sign = _mm_srai_epi32(x, 31);
        const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
        const __m128i eighths = _mm_srli_epi32(
            _mm_add_epi32(magnitude, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q.half + n))),
            3);
        const __m128i recip = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q.recip32 + n));
        // High halves of the 32 x 32-bit products, lanes 0 and 2, then 1 and 3.
        const __m128i even = _mm_srli_epi64(_mm_mul_epu32(eighths, recip), 32);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(eighths, 32), _mm_srli_epi64(recip, 32));
        __m128i r = _mm_or_si128(even, _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
        // A divisor of 1 has no 32-bit reciprocal: its quotient is eighths.
        r = _mm_add_epi32(
            r,
            _mm_and_si128(eighths, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q.unit + n))));
        const __m128i over = _mm_cmpgt_epi32(r, cap);
        r = _mm_or_si128(_mm_andnot_si128(over, r), _mm_and_si128(over, cap));
        _mm_store_si128(reinterpret_cast<__m128i*>(out + n),
                        _mm_sub_epi32(_mm_xor_si128(r, sign), sign));
    }
}

}  // namespace ljt_detail
#endif
