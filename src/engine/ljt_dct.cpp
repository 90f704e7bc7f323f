// The block transforms the turn uses at the picture's edges: dequantise,
// turn and inverse-transform a block, forward-transform and quantise one.
// They run the vector transforms (ljt_dct_vector.cpp) where the compiler has
// them, for every block whose values keep them within their lanes, and fall
// back to the reference (ljt_dct_reference.cpp) otherwise: the samples and
// coefficients are exactly the reference's either way.
#include <cstdint>
#include <cstring>

#include "engine/ljt_dct_arith.h"
#include "engine/ljt_dct_vector.h"
#include "engine/ljt_internal.h"

namespace ljt_detail {

namespace {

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
        // Meaningful for narrow tables only, where 8 x divisor <= 4096.
        q->dequant16[n] = static_cast<int16_t>(entry & 1023);
        const uint32_t step = 8 * (divisor & 1023);
        q->half16[n] = static_cast<int16_t>(step / 2);
        q->divisor16[n] = static_cast<int16_t>(step);
        q->recip16[n] = static_cast<uint16_t>(step ? (1u << 16) / step : 0);
    }
}

void EdgeTurnOf(const LjtCoefMap& map, LjtEdgeTurn* turn) {
    // Zig-zag position 1 is row 0, column 1; transposed it is position 2.
    turn->transpose = (map.rule[1] & 63) != 1;
    for (int k = 0; k < 64; ++k)
        turn->negate[kNatural[map.rule[k] & 63]] = static_cast<int16_t>(map.rule[k] >> 31 ? -1 : 0);
}

void InverseDctBlock(const LjtBlock& b, const LjtEdgeQuant& q, int16_t* out, int stride,
                     const LjtEdgeTurn* turn) {
    // Corrupt data must not overflow the transform.
    auto clamp = [](int64_t v) {
        constexpr int64_t kMax = int64_t{1} << 24;
        return static_cast<int32_t>(v > kMax ? kMax : (v < -kMax ? -kMax : v));
    };
    const int32_t dc = clamp(static_cast<int64_t>(b.dc) * q.dequant[0]);
    if (b.count == 0) {
        // Only the DC: both passes take their all-zero shortcut, and every
        // sample is the same.
        const auto value =
            static_cast<int16_t>(Limit(RangeLimitTable(), Descale(int64_t{dc} * 4, 5)));
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k) out[r * stride + k] = value;
        return;
    }
#if LJT_VECTOR_DCT
    if (q.narrow) {
        // The fields and sizes of the entries by natural position, extended
        // and dequantised with the transform.
        alignas(16) int16_t fields[64];
        alignas(16) int16_t sizes[64];
        ClearLanes64(fields);
        ClearLanes64(sizes);
        fields[0] = static_cast<int16_t>(b.dc);
        // Natural positions of the entries, ORed: bit 5 says whether a row
        // past 3 is used, bit 2 whether a column past 3 is. Sizes ORed: 16
        // and more do not fit.
        uint32_t used = 0, sizesUsed = 0;
        for (int k = 0; k < b.count; ++k) {
            const uint32_t w = CoefWord(b.coef[k]);
            const int n = kNatural[w & 63];
            used |= static_cast<uint32_t>(n);
            const uint32_t size = (w >> 8) & 0xFF;
            sizesUsed |= size;
            fields[n] = static_cast<int16_t>(w >> 16);
            sizes[n] = static_cast<int16_t>(size);
        }
        const bool fits = sizesUsed < 16 && b.dc == fields[0];
        // Columns past 3 of the turned block: rows past 3 of a transposed one.
        const uint32_t pastLeft = turn && turn->transpose ? 0x20 : 0x04;
        if (fits && ((used & pastLeft) == 0
                         ? InverseDct16<true>(fields, sizes, q.dequant16, out, stride, turn)
                         : InverseDct16<false>(fields, sizes, q.dequant16, out, stride, turn)))
            return;
    }
#endif
    // Values beyond 16 bits, in their full width.
    int32_t coef[64] = {};
    coef[0] = dc;
    for (int k = 0; k < b.count; ++k) {
        const LjtCoef& e = b.coef[k];
        const int n = kNatural[e.pos & 63];
        coef[n] = clamp(static_cast<int64_t>(Extend(e.bits, e.size)) * q.dequant[n]);
    }
    if (turn) {
        int32_t natural[64];
        std::memcpy(natural, coef, sizeof natural);
        for (int n = 0; n < 64; ++n) {
            const int t = turn->transpose ? (n % 8) * 8 + n / 8 : n;
            coef[t] = turn->negate[t] ? -natural[n] : natural[n];
        }
    }
#if LJT_VECTOR_DCT
    int32_t samples[64];
    if (InverseDctVector(coef, samples, 8)) {
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k)
                out[r * stride + k] = static_cast<int16_t>(samples[8 * r + k]);
        return;
    }
#endif
    InverseDct(coef, out, stride);
}

void ForwardDctBlock(const int16_t* const* rows, int column, const LjtEdgeQuant& q,
                     LjtMappedBlock* b) {
    alignas(16) int32_t coef8[64];
    alignas(16) int16_t v[64];
    // A mask of the nonzero coefficients by natural position.
    uint64_t nonzero = 0;
#if LJT_VECTOR_DCT
    ForwardDct16(rows, column, coef8);
    if (q.narrow) {
        Quantise16(coef8, q, v);
    } else {
        alignas(16) int32_t wide[64];
        QuantiseVector(coef8, q, wide);
        for (int n = 0; n < 64; ++n) v[n] = static_cast<int16_t>(wide[n]);
    }
#else
    ForwardDct(rows, column, coef8);
    for (int n = 0; n < 64; ++n) v[n] = static_cast<int16_t>(QuantiseOne(coef8[n], q, n));
#endif
    // The DC may reach -1024, the limit of its table.
    if (coef8[0] < 0 && v[0] == -1023) v[0] = static_cast<int16_t>(QuantiseOne(coef8[0], q, 0));
    b->dc = v[0];
#if LJT_VECTOR_DCT
    alignas(16) uint32_t slots[64];
    SlotsOf(v, slots, &nonzero);
    auto slotOf = [&slots](int n) { return slots[n]; };
#else
    for (int n = 0; n < 64; ++n) nonzero |= static_cast<uint64_t>(v[n] != 0) << n;
    auto slotOf = [&v](int n) {
        const int32_t x = v[n];
        const int32_t sign = x >> 31;
        const uint32_t size =
            static_cast<uint32_t>(MagnitudeBits(static_cast<uint32_t>((x ^ sign) - sign)));
        return (static_cast<uint32_t>(x + sign) & ((1u << size) - 1)) | size << 16;
    };
#endif
    // Each entry goes to the slot of its zig-zag position.
    nonzero &= ~uint64_t{1};
    uint64_t occupied = 0;
    for (; nonzero; nonzero &= nonzero - 1) {
        const int n = __builtin_ctzll(nonzero);
        const uint32_t k = kZigzagOfNatural[n];
        b->slot[k] = slotOf(n);
        occupied |= uint64_t{1} << k;
    }
    b->occupied = occupied;
}

void ForwardDctBlock(const int16_t* const* rows, int column, const LjtEdgeQuant& q, LjtBlock* b) {
    LjtMappedBlock mapped;
    ForwardDctBlock(rows, column, q, &mapped);
    b->dc = mapped.dc;
    // The set bits of the mask give the entries in zig-zag order.
    LjtCoef* out = b->coef;
    for (uint64_t occupied = mapped.occupied; occupied; occupied &= occupied - 1) {
        const uint32_t k = static_cast<uint32_t>(__builtin_ctzll(occupied));
        const uint32_t slot = mapped.slot[k];
        StoreCoef(out++, MakeCoefWord(k, slot >> 16, slot & 0xFFFF));
    }
    b->count = static_cast<int32_t>(out - b->coef);
}

}  // namespace ljt_detail
