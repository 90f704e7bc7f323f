// Masks of the coefficients of a block held in a coefficient store (64
// 16-bit values, magnitudes below 2^14): one bit per position, so that the
// progressive decoder and writer visit only the positions that matter.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ljt_detail {

// The positions ss..se, as bits.
inline uint64_t BandBits(int ss, int se) {
    return (se == 63 ? ~uint64_t{0} : (uint64_t{1} << (se + 1)) - 1) & ~((uint64_t{1} << ss) - 1);
}

// The positions whose magnitude exceeds low; in *within (when given) those
// of them whose magnitude is also below high. 0 <= low < high <= 2^14.
inline uint64_t MagnitudeMask(const int16_t* blk, int low, int high, uint64_t* within) {
#if defined(__SSE2__)
    const __m128i lo = _mm_set1_epi16(static_cast<int16_t>(low));
    const __m128i hi = _mm_set1_epi16(static_cast<int16_t>(high));
    uint64_t above = 0, inside = 0;
    for (int i = 0; i < 64; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + i + 8));
        a = _mm_max_epi16(a, _mm_sub_epi16(_mm_setzero_si128(), a));
        b = _mm_max_epi16(b, _mm_sub_epi16(_mm_setzero_si128(), b));
        const __m128i ga = _mm_cmpgt_epi16(a, lo), gb = _mm_cmpgt_epi16(b, lo);
        above |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(ga, gb))) << i;
        if (within) {
            const __m128i ia = _mm_and_si128(ga, _mm_cmplt_epi16(a, hi));
            const __m128i ib = _mm_and_si128(gb, _mm_cmplt_epi16(b, hi));
            inside |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(ia, ib))) << i;
        }
    }
    if (within) *within = inside;
    return above;
#else
    uint64_t above = 0, inside = 0;
    for (int k = 0; k < 64; ++k) {
        const int v = blk[k] < 0 ? -blk[k] : blk[k];
        if (v > low) {
            above |= uint64_t{1} << k;
            if (v < high) inside |= uint64_t{1} << k;
        }
    }
    if (within) *within = inside;
    return above;
#endif
}

}  // namespace ljt_detail
