// The block transforms in vector lanes, where the compiler has them: the
// same arithmetic as the reference transforms for every block whose values
// keep it within the lanes (nearly every block of a real picture); each says
// when a block does not, and the caller falls back to the reference.
#pragma once

#include <cstdint>

#if defined(__GNUC__) && defined(__SSE2__)
#include <emmintrin.h>
#define LJT_VECTOR_DCT 1
#else
#define LJT_VECTOR_DCT 0
#endif

#if LJT_VECTOR_DCT
namespace ljt_detail {

struct LjtEdgeQuant;
struct LjtEdgeTurn;

// The inverse DCT in 32-bit lanes; false (nothing written) when an
// intermediate could leave 32 bits, which valid pictures never reach.
bool InverseDctVector(const int32_t* in, int32_t* out, int stride);

// The inverse DCT in 16-bit lanes of a block given in natural order as the
// magnitude fields of its entries and their sizes, dequantised by the 16-bit
// entries of a narrow table and turned by turn where there is one; false
// (nothing written) when a value leaves 16 bits. kLeft: the coefficients lie
// in columns 0-3 (of the turned block).
template <bool kLeft>
bool InverseDct16(const int16_t* fields, const int16_t* sizes, const int16_t* dequant, int16_t* out,
                  int stride, const LjtEdgeTurn* turn);

// The forward DCT in 16-bit lanes: 8 times the true coefficients, in natural
// order, as ForwardDct gives them.
void ForwardDct16(const int16_t* const* rows, int column, int32_t* outCoef);

// Quantisation of 64 coefficients (8 times the true ones) by a narrow table in
// 16-bit lanes, and by any table in 32-bit lanes; magnitudes capped at 1023.
void Quantise16(const int32_t* coef8, const LjtEdgeQuant& q, int16_t* out);
void QuantiseVector(const int32_t* coef8, const LjtEdgeQuant& q, int32_t* out);

// The scan writer's slot (bits | size << 16) of each of 64 quantised
// coefficients (magnitudes up to 1024), and a mask of the nonzero ones.
void SlotsOf(const int16_t* v, uint32_t* slots, uint64_t* nonzero);

// Sets 64 aligned 16-bit lanes to zero by eight stores written out: as a loop
// the compiler makes it a string instruction that costs more than the rest of
// a block.
inline void ClearLanes64(int16_t* v) {
    __m128i* p = reinterpret_cast<__m128i*>(v);
    const __m128i zero = _mm_setzero_si128();
    _mm_store_si128(p + 0, zero);
    _mm_store_si128(p + 1, zero);
    _mm_store_si128(p + 2, zero);
    _mm_store_si128(p + 3, zero);
    _mm_store_si128(p + 4, zero);
    _mm_store_si128(p + 5, zero);
    _mm_store_si128(p + 6, zero);
    _mm_store_si128(p + 7, zero);
}

}  // namespace ljt_detail
#endif
