// The reference inverse and forward DCT of the edge-corrected path: the
// Loeffler-Ligtenberg-Moschytz factorisation in 13-bit fixed point, with two
// extra bits kept between the passes. Samples are signed (-128..127); there is
// no level shift. Intermediates are kept in 64 bits so that corrupt
// coefficients cannot overflow. The vector transforms (ljt_dct_vector.cpp)
// give exactly these samples and coefficients.
#include <cstdint>

#include "engine/ljt_dct_arith.h"
#include "engine/ljt_internal.h"

namespace ljt_detail {

namespace {

// Indexed by the low 10 bits of a descaled value, so 0-511 stand for themselves and 512-1023 for
// -512 to -1. A sample of 200 reads 127; -200 becomes index 824 and reads -128. Values outside
// -512..511 wrap: 600 is taken as -424 and gives -128, not 127.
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

}  // namespace

const int32_t* RangeLimitTable() {
    static const RangeLimit limit;
    return limit.table;
}

namespace {

// Takes dequantised coefficients in natural order; stride counts elements of out, not bytes.
// Columns go through ws first, then rows.
template <typename Sample>
void InverseDctOf(const int32_t* in, Sample* out, int stride) {
    const int32_t* rl = RangeLimitTable();
    int64_t ws[64];
    int64_t v[8];

    for (int col = 0; col < 8; ++col) {
        const int32_t* c = in + col;
        int64_t* w = ws + col;
        // With only c[0] set, the butterfly would give c[0] * 8192 in all eight outputs, which
        // descales by 11 bits to exactly this c[0] * 4, so the shortcut changes no result.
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
        Sample* o = out + row * stride;
        if (w[1] == 0 && w[2] == 0 && w[3] == 0 && w[4] == 0 && w[5] == 0 && w[6] == 0 &&
            w[7] == 0) {
            // Drops the 2 extra bits and the transform's factor of 8. A lone DC of 80 is 320 after
            // the columns, and (320 + 16) >> 5 gives 10.
            const auto value = static_cast<Sample>(Limit(rl, Descale(w[0], kPass1Bits + 3)));
            for (int k = 0; k < 8; ++k) o[k] = value;
            continue;
        }
        InverseButterfly<int64_t>(w, 1, v);
        for (int k = 0; k < 8; ++k)
            o[k] = static_cast<Sample>(Limit(rl, Descale(v[k], kConstBits + kPass1Bits + 3)));
    }
}

template <typename Sample>
void ForwardDctOf(const Sample* const* rows, int column, int32_t* outCoef) {
    int64_t d[64];
    int64_t v[8];
    for (int r = 0; r < 8; ++r) {
        ForwardButterfly<int64_t>(rows[r] + column, 1, v);
        int64_t* p = d + r * 8;
        for (int k = 0; k < 8; ++k) {
            // Outputs 0 and 4 are plain sums without the 13-bit constants, so they are scaled up
            // by 4 while the others are shifted down to the same scale.
            p[k] = (k == 0 || k == 4) ? v[k] * (1 << kPass1Bits)
                                      : Descale(v[k], kConstBits - kPass1Bits);
        }
    }
    for (int col = 0; col < 8; ++col) {
        ForwardButterfly<int64_t>(d + col, 8, v);
        int32_t* o = outCoef + col;
        for (int k = 0; k < 8; ++k) {
            // The factor of 8 stays in the result for the quantiser to divide out: a flat block of
            // 10 gives a DC of 640, which is 80 at a divisor of 1.
            const int n = (k == 0 || k == 4) ? kPass1Bits : kConstBits + kPass1Bits;
            o[8 * k] = static_cast<int32_t>(Descale(v[k], n));
        }
    }
}

}  // namespace

void InverseDct(const int32_t* in, int32_t* out, int stride) {
    InverseDctOf(in, out, stride);
}
void InverseDct(const int32_t* in, int16_t* out, int stride) {
    InverseDctOf(in, out, stride);
}
void ForwardDct(const int32_t* const* rows, int column, int32_t* outCoef) {
    ForwardDctOf(rows, column, outCoef);
}
void ForwardDct(const int16_t* const* rows, int column, int32_t* outCoef) {
    ForwardDctOf(rows, column, outCoef);
}

}  // namespace ljt_detail
