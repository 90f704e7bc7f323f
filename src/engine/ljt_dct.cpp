// Integer inverse and forward DCT of the edge-corrected path: the
// Loeffler-Ligtenberg-Moschytz factorisation in 13-bit fixed point, with two
// extra bits kept between the passes. Samples are signed (-128..127); there is
// no level shift. The reference transforms keep intermediates in 64 bits so
// that corrupt coefficients cannot overflow. The block transforms the turn
// uses run the same arithmetic in 32-bit vector lanes where the compiler has
// them, for every block whose values keep it within 32 bits (nearly every
// block of a real picture), and fall back to the reference otherwise: the
// samples and coefficients are exactly the reference's either way.
#include <cstdint>
#include <cstring>

#include "engine/ljt_internal.h"

#if defined(__GNUC__) && defined(__SSE2__)
#include <emmintrin.h>
#define LJT_VECTOR_DCT 1
#else
#define LJT_VECTOR_DCT 0
#endif

// Where the loader picks a function's variant by the processor (ELF
// indirect functions), the vector transforms also come in an AVX2 form,
// whose 32-bit multiplies are single instructions.
#if LJT_VECTOR_DCT && defined(__x86_64__) && defined(__linux__) && !defined(__clang__)
#define LJT_VECTOR_VARIANTS __attribute__((target_clones("avx2", "default")))
#else
#define LJT_VECTOR_VARIANTS
#endif

namespace ljt_detail {

namespace {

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
        InverseButterfly<int64_t>(c, 8, v);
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
        InverseButterfly<int64_t>(w, 1, v);
        for (int k = 0; k < 8; ++k) o[k] = Limit(rl, Descale(v[k], kConstBits + kPass1Bits + 3));
    }
}

void ForwardDct(const int32_t* const* rows, int column, int32_t* outCoef) {
    int64_t d[64];
    int64_t v[8];
    for (int r = 0; r < 8; ++r) {
        ForwardButterfly<int64_t>(rows[r] + column, 1, v);
        int64_t* p = d + r * 8;
        for (int k = 0; k < 8; ++k) {
            p[k] = (k == 0 || k == 4) ? v[k] * (1 << kPass1Bits)
                                      : Descale(v[k], kConstBits - kPass1Bits);
        }
    }
    for (int col = 0; col < 8; ++col) {
        ForwardButterfly<int64_t>(d + col, 8, v);
        int32_t* o = outCoef + col;
        for (int k = 0; k < 8; ++k) {
            const int n = (k == 0 || k == 4) ? kPass1Bits : kConstBits + kPass1Bits;
            o[8 * k] = static_cast<int32_t>(Descale(v[k], n));
        }
    }
}

namespace {

// Largest magnitude for which a pass of the transforms stays within 32 bits:
// no intermediate of the butterflies exceeds 61214 times the largest input
// (the sum of the magnitudes of its constants), plus the rounding term.
constexpr int32_t kNarrowLimit = 35000;

// Rounded to the nearest, halves away from zero: (|x| + 4q) / 8q, as
// (|x| + 4q) / 8 / q by the reciprocal; magnitudes capped at 1023, and at
// 1024 for a negative DC, so that every value is codable.
inline int32_t QuantiseOne(int32_t x, const LjtEdgeQuant& q, int n) {
    const int32_t sign = x >> 31;
    const uint32_t magnitude = static_cast<uint32_t>((x ^ sign) - sign);
    const uint32_t eighths = (magnitude + static_cast<uint32_t>(q.half[n])) >> 3;
    const uint32_t divisor = static_cast<uint32_t>(q.half[n]) >> 2;
    uint32_t r = eighths >> 16 ? eighths / divisor
                               : static_cast<uint32_t>((eighths * uint64_t{q.recip32[n]}) >> 32) +
                                     (eighths & q.unit[n]);
    const uint32_t cap = n == 0 ? 1023u - static_cast<uint32_t>(sign) : 1023u;
    r = r > cap ? cap : r;
    return (static_cast<int32_t>(r) ^ sign) - sign;
}

#if LJT_VECTOR_DCT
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

// The inverse butterfly over in[0..7] where kHalf says that in[4..7] are
// zero: the compiler drops their terms, and the result is the same.
template <bool kHalf>
inline void InverseButterflyOf(const V4* x, V4* v) {
    if constexpr (kHalf) {
        const V4 in[8] = {x[0], x[1], x[2], x[3], Splat(0), Splat(0), Splat(0), Splat(0)};
        InverseButterfly<V4>(in, 1, v);
    } else {
        InverseButterfly<V4>(x, 1, v);
    }
}

// The inverse DCT in 32-bit lanes; false (nothing written) when an
// intermediate could leave 32 bits, which valid pictures never reach.
// kTop: the coefficients lie in rows 0-3 (vertical frequencies below 4);
// kLeft: in columns 0-3. The terms of the zero rows and columns are left
// out, and the zero half of the first pass is not computed: zeros
// transform to zeros.
template <bool kTop, bool kLeft>
LJT_VECTOR_VARIANTS bool InverseDctVector(const int32_t* in, int32_t* out, int stride) {
    V4 m[8][2];
    for (int r = 0; r < 8; ++r) {
        m[r][0] = Load4(in + 8 * r);
        m[r][1] = Load4(in + 8 * r + 4);
    }
    if (AnyAbove(m, kNarrowLimit)) return false;
    for (int h = 0; h < (kLeft ? 1 : 2); ++h) {
        V4 x[8], v[8];
        for (int r = 0; r < 8; ++r) x[r] = m[r][h];
        InverseButterflyOf<kTop>(x, v);
        constexpr int n = kConstBits - kPass1Bits;
        for (int k = 0; k < 8; ++k) m[k][h] = (v[k] + (1 << (n - 1))) >> n;
    }
    if (kLeft)
        for (int r = 0; r < 8; ++r) m[r][1] = Splat(0);
    if (AnyAbove(m, kNarrowLimit)) return false;
    Transpose8(m);
    for (int h = 0; h < 2; ++h) {
        V4 x[8], v[8];
        for (int r = 0; r < 8; ++r) x[r] = m[r][h];
        InverseButterflyOf<kLeft>(x, v);
        constexpr int n = kConstBits + kPass1Bits + 3;
        for (int k = 0; k < 8; ++k) {
            // The range limit: the low 10 bits as a signed value, clamped.
            const V4 s = (((v[k] + (1 << (n - 1))) >> n) << 22) >> 22;
            const V4 high = s > Splat(127), low = s < Splat(-128);
            m[k][h] = (s & ~(high | low)) | (Splat(127) & high) | (Splat(-128) & low);
        }
    }
    Transpose8(m);
    for (int r = 0; r < 8; ++r) {
        Store4(out + r * stride, m[r][0]);
        Store4(out + r * stride + 4, m[r][1]);
    }
    return true;
}

// The forward DCT in 32-bit lanes. Samples lie in -128..127, so no
// intermediate leaves 32 bits.
LJT_VECTOR_VARIANTS void ForwardDctVector(const int32_t* const* rows, int column,
                                          int32_t* outCoef) {
    V4 m[8][2];
    for (int r = 0; r < 8; ++r) {
        m[r][0] = Load4(rows[r] + column);
        m[r][1] = Load4(rows[r] + column + 4);
    }
    // Rows first: with the matrix transposed, lanes are rows.
    Transpose8(m);
    ColumnPass(m, [](const V4* x, V4* y) {
        V4 v[8];
        ForwardButterfly<V4>(x, 1, v);
        constexpr int n = kConstBits - kPass1Bits;
        for (int k = 0; k < 8; ++k)
            y[k] = (k == 0 || k == 4) ? v[k] * (1 << kPass1Bits) : (v[k] + (1 << (n - 1))) >> n;
    });
    Transpose8(m);
    ColumnPass(m, [](const V4* x, V4* y) {
        V4 v[8];
        ForwardButterfly<V4>(x, 1, v);
        for (int k = 0; k < 8; ++k) {
            const int n = (k == 0 || k == 4) ? kPass1Bits : kConstBits + kPass1Bits;
            y[k] = (v[k] + (1 << (n - 1))) >> n;
        }
    });
    for (int r = 0; r < 8; ++r) {
        Store4(outCoef + 8 * r, m[r][0]);
        Store4(outCoef + 8 * r + 4, m[r][1]);
    }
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
#endif

}  // namespace

void PrepareEdgeQuant(const LjtQuantTable& table, LjtEdgeQuant* q) {
    q->narrow = true;
    for (int k = 0; k < 64; ++k) {
        const int n = kNatural[k];
        const uint32_t entry = table.entries[k];
        q->dequant[n] = static_cast<int32_t>(entry);
        // A magnitude of 15 bits times 512 stays below the clamp.
        if (entry > 512) q->narrow = false;
        // An entry of 0 quantises as 1.
        const uint32_t divisor = entry > 0 ? entry : 1;
        q->half[n] = static_cast<int32_t>(4 * divisor);
        // (x * recip) >> 32 is x / divisor for every x below 2^16: the
        // error of the reciprocal, times x, stays below 1. A divisor of 1
        // has none in 32 bits; unit marks it.
        q->recip32[n] =
            divisor == 1 ? 0 : static_cast<uint32_t>(((uint64_t{1} << 32) + divisor - 1) / divisor);
        q->unit[n] = divisor == 1 ? ~0u : 0u;
    }
}

void InverseDctBlock(const LjtBlock& b, const LjtEdgeQuant& q, int32_t* out, int stride) {
    alignas(16) int32_t coef[64];
#if LJT_VECTOR_DCT
    for (int i = 0; i < 64; i += 4)
        _mm_store_si128(reinterpret_cast<__m128i*>(coef + i), _mm_setzero_si128());
#else
    std::memset(coef, 0, sizeof coef);
#endif
    // Corrupt data must not overflow the transform.
    auto clamp = [](int64_t v) {
        constexpr int64_t kMax = int64_t{1} << 24;
        return static_cast<int32_t>(v > kMax ? kMax : (v < -kMax ? -kMax : v));
    };
    coef[0] = clamp(static_cast<int64_t>(b.dc) * q.dequant[0]);
    if (b.count == 0) {
        // Only the DC: both passes take their all-zero shortcut, and every
        // sample is the same.
        const int32_t value = Limit(RangeLimitTable(), Descale(int64_t{coef[0]} * 4, 5));
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k) out[r * stride + k] = value;
        return;
    }
    // Natural positions of the entries, ORed: bits 3-5 say whether a row
    // past 3 is used, bits 0-2 whether a column past 3 is.
    uint32_t used = 0;
    if (q.narrow) {
        for (int k = 0; k < b.count; ++k) {
            const LjtCoef& e = b.coef[k];
            const int n = kNatural[e.pos & 63];
            used |= static_cast<uint32_t>(n);
            coef[n] = Extend(e.bits, e.size) * q.dequant[n];
        }
    } else {
        for (int k = 0; k < b.count; ++k) {
            const LjtCoef& e = b.coef[k];
            const int n = kNatural[e.pos & 63];
            used |= static_cast<uint32_t>(n);
            coef[n] = clamp(static_cast<int64_t>(Extend(e.bits, e.size)) * q.dequant[n]);
        }
    }
#if LJT_VECTOR_DCT
    const bool top = (used & 0x20) == 0, left = (used & 0x04) == 0;
    if (top ? (left ? InverseDctVector<true, true>(coef, out, stride)
                    : InverseDctVector<true, false>(coef, out, stride))
            : (left ? InverseDctVector<false, true>(coef, out, stride)
                    : InverseDctVector<false, false>(coef, out, stride)))
        return;
#else
    (void)used;
#endif
    InverseDct(coef, out, stride);
}

void ForwardDctBlock(const int32_t* const* rows, int column, const LjtEdgeQuant& q, LjtBlock* b) {
    alignas(16) int32_t coef8[64];
    alignas(16) int32_t v[64];
#if LJT_VECTOR_DCT
    ForwardDctVector(rows, column, coef8);
    QuantiseVector(coef8, q, v);
#else
    ForwardDct(rows, column, coef8);
    for (int n = 0; n < 64; ++n) v[n] = QuantiseOne(coef8[n], q, n);
#endif
    // The DC may reach -1024, the limit of its table.
    if (coef8[0] < 0 && v[0] == -1023) v[0] = QuantiseOne(coef8[0], q, 0);
    b->dc = v[0];
    // A mask of the nonzero coefficients by natural position.
    uint64_t nonzero = 0;
#if LJT_VECTOR_DCT
    for (int n = 0; n < 64; n += 16) {
        const __m128i* p = reinterpret_cast<const __m128i*>(v + n);
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_load_si128(p), zero),
                                           _mm_cmpeq_epi32(_mm_load_si128(p + 1), zero));
        const __m128i hi = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_load_si128(p + 2), zero),
                                           _mm_cmpeq_epi32(_mm_load_si128(p + 3), zero));
        const uint32_t zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
        nonzero |= static_cast<uint64_t>(~zeros & 0xFFFFu) << n;
    }
#else
    for (int n = 0; n < 64; ++n) nonzero |= static_cast<uint64_t>(v[n] != 0) << n;
#endif
    nonzero &= ~uint64_t{1};
    // Each entry goes to the slot of its zig-zag position; the set bits of
    // a second mask give them back in zig-zag order.
    uint32_t slot[64];
    uint64_t occupied = 0;
    for (; nonzero; nonzero &= nonzero - 1) {
        const int n = __builtin_ctzll(nonzero);
        const uint32_t k = kZigzagOfNatural[n];
        const int32_t x = v[n];
        const int32_t sign = x >> 31;
        const uint32_t size =
            static_cast<uint32_t>(MagnitudeBits(static_cast<uint32_t>((x ^ sign) - sign)));
        const uint32_t bits = static_cast<uint32_t>(x + sign) & ((1u << size) - 1);
        slot[k] = MakeCoefWord(k, size, bits);
        occupied |= uint64_t{1} << k;
    }
    LjtCoef* out = b->coef;
    for (; occupied; occupied &= occupied - 1) StoreCoef(out++, slot[__builtin_ctzll(occupied)]);
    b->count = static_cast<int32_t>(out - b->coef);
}

}  // namespace ljt_detail
