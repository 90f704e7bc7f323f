// The block transforms of the edge-corrected path against the reference
// transforms in 64-bit arithmetic: the same samples and the same quantised
// blocks, whichever arithmetic the build uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "engine/ljt_internal.h"

namespace {

using namespace ljt_detail;

LjtQuantTable MakeTable(std::mt19937& rng, uint16_t low, uint16_t high) {
    LjtQuantTable t{};
    t.present = 1;
    t.precision = high > 255;
    std::uniform_int_distribution<int> d(low, high);
    for (auto& e : t.entries) e = static_cast<uint16_t>(d(rng));
    return t;
}

// Where the entries of a block may lie: anywhere, in rows 0-3, in columns
// 0-3, or in both (the top-left quarter, where most of a picture's are).
enum class Region { Any, Top, Left, TopLeft };
constexpr Region kRegions[] = {Region::Any, Region::Top, Region::Left, Region::TopLeft};

bool InRegion(int zigzag, Region region) {
    const int n = kNatural[zigzag];
    const bool top = n / 8 < 4, left = n % 8 < 4;
    return region == Region::Any || (region == Region::Top && top) ||
           (region == Region::Left && left) || (region == Region::TopLeft && top && left);
}

// A block with up to `count` random entries of magnitudes up to `maxValue`,
// in region.
LjtBlock MakeBlock(std::mt19937& rng, int count, int maxValue, Region region = Region::Any) {
    LjtBlock b{};
    std::uniform_int_distribution<int> value(-maxValue, maxValue);
    b.dc = value(rng);
    uint64_t used = 0;
    std::uniform_int_distribution<int> pos(1, 63);
    for (int i = 0; i < count; ++i) {
        const int k = pos(rng);
        if (InRegion(k, region)) used |= uint64_t{1} << k;
    }
    for (int k = 1; k < 64; ++k) {
        if (!(used >> k & 1)) continue;
        int v = value(rng);
        if (v == 0) v = 1;
        const uint32_t mag = static_cast<uint32_t>(v < 0 ? -v : v);
        LjtCoef& e = b.coef[b.count++];
        e.pos = static_cast<uint8_t>(k);
        e.size = static_cast<uint8_t>(MagnitudeBits(mag));
        e.bits =
            static_cast<uint16_t>(static_cast<uint32_t>(v > 0 ? v : v - 1) & ((1u << e.size) - 1));
    }
    return b;
}

// The reference: dequantise, InverseDct.
void ReferenceInverse(const LjtBlock& b, const LjtEdgeQuant& q, int32_t* out) {
    int32_t coef[64] = {};
    auto clamp = [](int64_t v) {
        constexpr int64_t kMax = int64_t{1} << 24;
        return static_cast<int32_t>(v > kMax ? kMax : (v < -kMax ? -kMax : v));
    };
    coef[0] = clamp(int64_t{b.dc} * q.dequant[0]);
    for (int i = 0; i < b.count; ++i) {
        const int n = kNatural[b.coef[i].pos];
        coef[n] = clamp(int64_t{Extend(b.coef[i].bits, b.coef[i].size)} * q.dequant[n]);
    }
    InverseDct(coef, out, 8);
}

// The reference: ForwardDct, division, clamping, run-length form.
LjtBlock ReferenceForward(const int16_t* const* rows, const LjtEdgeQuant& q) {
    int32_t coef8[64];
    ForwardDct(rows, 0, coef8);
    int32_t v[64];
    for (int n = 0; n < 64; ++n) {
        const int32_t qd = 8 * q.dequant[n] > 0 ? 8 * q.dequant[n] : 8;
        const int32_t x = coef8[n];
        int32_t r = x >= 0 ? (x + qd / 2) / qd : -((-x + qd / 2) / qd);
        const int32_t low = n == 0 ? -1024 : -1023;
        v[n] = r < low ? low : (r > 1023 ? 1023 : r);
    }
    LjtBlock b{};
    b.dc = v[0];
    for (int k = 1; k < 64; ++k) {
        const int32_t x = v[kNatural[k]];
        if (x == 0) continue;
        LjtCoef& e = b.coef[b.count++];
        const uint32_t mag = static_cast<uint32_t>(x < 0 ? -x : x);
        e.pos = static_cast<uint8_t>(k);
        e.size = static_cast<uint8_t>(MagnitudeBits(mag));
        e.bits =
            static_cast<uint16_t>(static_cast<uint32_t>(x > 0 ? x : x - 1) & ((1u << e.size) - 1));
    }
    return b;
}

void ExpectSameBlock(const LjtBlock& a, const LjtBlock& b) {
    ASSERT_EQ(a.dc, b.dc);
    ASSERT_EQ(a.count, b.count);
    for (int i = 0; i < a.count; ++i) {
        EXPECT_EQ(a.coef[i].pos, b.coef[i].pos);
        EXPECT_EQ(a.coef[i].size, b.coef[i].size);
        EXPECT_EQ(a.coef[i].bits, b.coef[i].bits);
    }
}

struct TableCase {
    uint16_t low, high;
};

// Tables of 8-bit entries, 16-bit entries, all ones (no 32-bit reciprocal)
// and zeros (quantised as 1).
constexpr TableCase kTables[] = {{1, 255}, {1, 65535}, {1, 1}, {0, 2}, {16, 16}};

TEST(LjtDctTest, InverseBlockMatchesReference) {
    std::mt19937 rng(7);
    for (const TableCase& tc : kTables) {
        LjtQuantTable table = MakeTable(rng, tc.low, tc.high);
        LjtEdgeQuant q;
        PrepareEdgeQuant(table, &q);
        // Small values, those of real pictures, and values far beyond them
        // (which leave 32-bit arithmetic and must still match); entries
        // anywhere, and confined to the rows or columns that the transforms
        // leave out when the others are zero.
        for (int maxValue : {3, 60, 1023, 2047, 32767}) {
            for (int count : {0, 1, 5, 20, 63}) {
                for (const Region region : kRegions) {
                    for (int round = 0; round < 20; ++round) {
                        const LjtBlock b = MakeBlock(rng, count, maxValue, region);
                        int32_t want[64];
                        int16_t got[64];
                        ReferenceInverse(b, q, want);
                        InverseDctBlock(b, q, got, 8);
                        for (int i = 0; i < 64; ++i)
                            ASSERT_EQ(got[i], want[i]) << "sample " << i << " max " << maxValue
                                                       << " region " << static_cast<int>(region);
                    }
                }
            }
        }
    }
}

// A block of a source turned in the inverse DCT against the reference of
// the turned block: the coefficient rule of each of the eight operations
// applied in the coefficient domain (each entry to its new position, with
// its sign, dequantised by the entry that moves with it), then InverseDct.
TEST(LjtDctTest, TurnedInverseBlockMatchesReference) {
    std::mt19937 rng(5);
    LjtQuantTable table = MakeTable(rng, 1, 255);
    LjtEdgeQuant q;
    PrepareEdgeQuant(table, &q);
    for (int op = 0; op < 8; ++op) {
        LjtCoefMap map;
        CoefMapOfOpcode(op, &map);
        LjtEdgeTurn turn;
        EdgeTurnOf(map, &turn);
        // Real values; beyond 16 bits; and confined to a half, which the
        // transform leaves out by the turned block's columns.
        for (int maxValue : {60, 1023, 32767}) {
            for (const Region region : kRegions) {
                for (int round = 0; round < 20; ++round) {
                    const LjtBlock b = MakeBlock(rng, round % 2 ? 5 : 30, maxValue, region);
                    int32_t coef[64] = {};
                    auto put = [&](int k, int32_t v) {
                        const uint32_t rule = map.rule[k];
                        const int64_t x = int64_t{v} * q.dequant[kNatural[k]];
                        const int64_t limited = std::clamp<int64_t>(x, -(1 << 24), 1 << 24);
                        coef[kNatural[rule & 63]] =
                            static_cast<int32_t>(rule >> 31 ? -limited : limited);
                    };
                    put(0, b.dc);
                    for (int i = 0; i < b.count; ++i)
                        put(b.coef[i].pos, Extend(b.coef[i].bits, b.coef[i].size));
                    int32_t want[64];
                    int16_t got[64];
                    InverseDct(coef, want, 8);
                    InverseDctBlock(b, q, got, 8, &turn);
                    for (int i = 0; i < 64; ++i)
                        ASSERT_EQ(got[i], want[i])
                            << "op " << op << " sample " << i << " max " << maxValue;
                }
            }
        }
    }
}

// Every sign pattern of a column (first pass) or a row (second pass) at the
// largest magnitudes the 32-bit arithmetic takes: the intermediates that come
// closest to 32 bits.
TEST(LjtDctTest, InverseBlockAtTheLimitOfItsArithmetic) {
    // 17499 x 2 in a column reaches the limit in the first pass; 8749 in a
    // row is 34996 in every column after it, the limit of the second.
    for (const bool column : {true, false}) {
        LjtQuantTable table{};
        for (auto& e : table.entries) e = column ? 2 : 1;
        LjtEdgeQuant q;
        PrepareEdgeQuant(table, &q);
        const int magnitude = column ? 17499 : 8749;
        for (int signs = 0; signs < 256; ++signs) {
            LjtBlock b{};
            for (int i = 0; i < 8; ++i) {
                const int v = signs >> i & 1 ? -magnitude : magnitude;
                const int natural = column ? 8 * i : i;
                int zigzag = 0;
                while (kNatural[zigzag] != natural) ++zigzag;
                if (zigzag == 0) {
                    b.dc = v;
                    continue;
                }
                const uint32_t mag = static_cast<uint32_t>(v < 0 ? -v : v);
                LjtCoef& e = b.coef[b.count++];
                e.pos = static_cast<uint8_t>(zigzag);
                e.size = static_cast<uint8_t>(MagnitudeBits(mag));
                e.bits = static_cast<uint16_t>(static_cast<uint32_t>(v > 0 ? v : v - 1) &
                                               ((1u << e.size) - 1));
            }
            std::sort(b.coef, b.coef + b.count,
                      [](const LjtCoef& x, const LjtCoef& y) { return x.pos < y.pos; });
            int32_t want[64];
            int16_t got[64];
            ReferenceInverse(b, q, want);
            InverseDctBlock(b, q, got, 8);
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(got[i], want[i]) << "signs " << signs << " sample " << i;
        }
    }
}

TEST(LjtDctTest, ForwardBlockMatchesReference) {
    std::mt19937 rng(11);
    for (const TableCase& tc : kTables) {
        LjtQuantTable table = MakeTable(rng, tc.low, tc.high);
        LjtEdgeQuant q;
        PrepareEdgeQuant(table, &q);
        for (int kind = 0; kind < 4; ++kind) {
            for (int round = 0; round < 50; ++round) {
                int16_t samples[8][8];
                std::uniform_int_distribution<int> any(-128, 127), bit(0, 1);
                for (auto& row : samples)
                    for (auto& s : row) {
                        // Noise, flat extremes (DC beyond 1023 with q = 1), a
                        // checkerboard of extremes, and smooth values.
                        if (kind == 0) s = static_cast<int16_t>(any(rng));
                        if (kind == 1) s = round & 1 ? -128 : 127;
                        if (kind == 2) s = bit(rng) ? -128 : 127;
                        if (kind == 3) s = static_cast<int16_t>((&s - &samples[0][0]) % 16 - 8);
                    }
                const int16_t* rows[8];
                for (int r = 0; r < 8; ++r) rows[r] = samples[r];
                LjtBlock got;
                ForwardDctBlock(rows, 0, q, &got);
                ExpectSameBlock(got, ReferenceForward(rows, q));
            }
        }
    }
}

}  // namespace
