// Views (MCU and block maps, coefficient rules, header changes), the writers
// against an independent encoder, and rate control.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "io/mem_input_stream.h"
#include "engine/ljt_internal.h"
#include "ljt_test_support.h"

namespace ljt_test {
namespace {

// Opens a hand-made stream and owns everything the open context needs. The stream is built from a
// pointer into bytes, so bytes is declared first and destroyed last. The declared destructor and
// the unique_ptr members rule out copies and moves, which keeps that pointer valid.
struct Opened {
    Bytes bytes;
    std::unique_ptr<CMemInputStream> in;
    std::unique_ptr<LjtContext> ctx = std::make_unique<LjtContext>();
    int result = -1;
    explicit Opened(Bytes b) : bytes(std::move(b)) {
        in = std::make_unique<CMemInputStream>(bytes.data(), static_cast<unsigned>(bytes.size()));
        result = ljt_open(ctx.get(), in.get(), 0, nullptr, 4, nullptr);
    }
    // Runs before any member is destroyed, so the context is released while its stream and bytes
    // still exist. It also runs when ljt_open failed.
    ~Opened() { ljt_release(ctx.get()); }
};

// One block per 8 x 8 area, with partial blocks rounded up: 100 x 58 gives 13 * 8 = 104 blocks.
// Blocks not set by the caller keep a DC of 0 and no AC entries.
HandStream Grey(int w, int h) {
    HandStream s;
    s.width = w;
    s.height = h;
    s.blocks.resize(static_cast<size_t>((w + 7) / 8) * ((h + 7) / 8));
    return s;
}

// A counter-clockwise turn brings the right edge to the top, so B (22) comes first; a clockwise
// turn brings up the left edge, so A (11) does. The 2 x 1 MCU grid becomes 1 x 2.
TEST(LjtTransform, TwoMcuSourceUnderQuarterTurns) {
    HandStream s = Grey(16, 8);
    s.blocks[0].dc = 11;  // A, left
    s.blocks[1].dc = 22;  // B, right
    Opened o(s.Build());
    ASSERT_EQ(o.result, LJT_OK);
    struct {
        int op;
        int top, bottom;
    } cases[] = {{LJT_OP_ROT_90_CCW, 22, 11}, {LJT_OP_ROT_90_CW, 11, 22}};
    for (auto& c : cases) {
        LjtContext view;
        ASSERT_EQ(ljt_transform(o.ctx.get(), c.op, &view), LJT_OK);
        EXPECT_EQ(view.mcusPerRow, 1);
        EXPECT_EQ(view.mcuRows, 2);
        EXPECT_EQ(view.width, 8);
        EXPECT_EQ(view.height, 16);
        LjtBlock b[LJT_MAX_BLOCKS_PER_MCU];
        ljt_get_mcu(&view, 0, b);
        EXPECT_EQ(b[0].dc, c.top) << "opcode " << c.op;
        ljt_get_mcu(&view, 1, b);
        EXPECT_EQ(b[0].dc, c.bottom) << "opcode " << c.op;
    }
}

// Transposing swaps the sampling factors, so luma blocks that lay side by side (2 x 1) end up
// stacked (1 x 2) within the same MCU. The chroma blocks, marked 1 and 2, have no partner to trade
// places with and stay at indices 2 and 3.
TEST(LjtTransform, FourTwoTwoBlockMapUnderTransposingOpcodes) {
    HandStream s;
    s.width = 16;
    s.height = 8;
    s.components = 3;
    s.hY = 2;
    s.vY = 1;
    s.blocks = {{100, {}}, {200, {}}, {1, {}}, {2, {}}};
    Opened o(s.Build());
    ASSERT_EQ(o.result, LJT_OK);
    // Luma blocks of the view (top, bottom) by opcode: left block L=100, right R=200.
    struct {
        int op;
        int top, bottom;
    } cases[] = {{4, 100, 200}, {5, 100, 200}, {6, 200, 100}, {7, 200, 100}};
    for (auto& c : cases) {
        LjtContext view;
        ASSERT_EQ(ljt_transform(o.ctx.get(), c.op, &view), LJT_OK);
        EXPECT_EQ(view.components[0].h, 1);
        EXPECT_EQ(view.components[0].v, 2);
        EXPECT_EQ(view.maxH, 1);
        EXPECT_EQ(view.maxV, 2);
        LjtBlock b[LJT_MAX_BLOCKS_PER_MCU];
        ljt_get_mcu(&view, 0, b);
        EXPECT_EQ(b[0].dc, c.top) << "opcode " << c.op;
        EXPECT_EQ(b[1].dc, c.bottom) << "opcode " << c.op;
        EXPECT_EQ(b[2].dc, 1);
        EXPECT_EQ(b[3].dc, 2);
    }
}

TEST(LjtTransform, EdgeShiftsByOpcode) {
    // 100 x 58: 4 columns and 6 rows of padding; views of opcodes 5 and 7 take
    // their horizontal shift from their own width (the source height).
    Opened o(Grey(100, 58).Build());
    ASSERT_EQ(o.result, LJT_OK);
    // A shift appears when the turn moves a padded edge to the left or top, since the picture then
    // starts that many samples in. Opcode 5 turns the source's bottom edge to the left (6), opcode
    // 6 its right edge to the top (4), and opcode 7 does both.
    const int shiftX[8] = {0, 4, 0, 4, 0, 6, 0, 6};
    const int shiftY[8] = {0, 0, 6, 6, 0, 0, 4, 4};
    for (int op = 0; op < 8; ++op) {
        LjtContext view;
        ASSERT_EQ(ljt_transform(o.ctx.get(), op, &view), LJT_OK);
        EXPECT_EQ(view.components[0].shiftX, shiftX[op]) << "opcode " << op;
        EXPECT_EQ(view.components[0].shiftY, shiftY[op]) << "opcode " << op;
    }
}

// An interval that equals the source width is replaced by the width of the view, here 40 by 16,
// while another value is carried over as it is. The quantisation table has to be transposed along
// with the coefficients, or each one would be scaled by the wrong step.
TEST(LjtTransform, RestartIntervalRuleAndQuantTransposition) {
    HandStream s = Grey(40, 16);
    s.restartInterval = 40;  // equal to the source width in samples
    Bytes j = s.Build();
    // Make quantisation entry at natural (u=1, v=0) differ from (0, 1).
    size_t dqt = 0;
    while (!(j[dqt] == 0xFF && j[dqt + 1] == 0xDB)) ++dqt;
    // The offset skips the marker (2), the length (2) and the precision/table byte (1); entries
    // follow in zig-zag order.
    j[dqt + 5 + 1] = 7;  // zig-zag 1 = natural 1 (u 1, v 0)
    Opened o(j);
    ASSERT_EQ(o.result, LJT_OK);
    LjtContext view;
    ASSERT_EQ(ljt_transform(o.ctx.get(), LJT_OP_TRANSPOSE, &view), LJT_OK);
    EXPECT_EQ(view.restartInterval, 16);
    // This is the value the source holds at zig-zag 2, which the edit above left alone.
    EXPECT_EQ(view.quantTables[0].entries[1], 2);
    EXPECT_EQ(view.quantTables[0].entries[2], 7);  // zig-zag 2 = natural 8 (u 0, v 1)

    s.restartInterval = 5;  // one MCU row: unchanged
    Opened o2(s.Build());
    ASSERT_EQ(ljt_transform(o2.ctx.get(), LJT_OP_ROT_90_CW, &view), LJT_OK);
    EXPECT_EQ(view.restartInterval, 5);
}

// Transposing swaps u and v, so u + v stays the same and a coefficient never leaves its
// anti-diagonal. Only the order inside each diagonal can change, yet it must be restored, because
// run lengths are the gaps between ascending positions.
TEST(LjtTransform, TransposeKeepsAscendingOrderWithinAnAntiDiagonal) {
    HandStream s = Grey(8, 8);
    s.blocks[0] = {0, {{1, 3}, {2, -2}, {3, 1}, {5, 4}}};
    Opened o(s.Build());
    ASSERT_EQ(o.result, LJT_OK);
    LjtContext view;
    ASSERT_EQ(ljt_transform(o.ctx.get(), LJT_OP_TRANSPOSE, &view), LJT_OK);
    LjtBlock b[LJT_MAX_BLOCKS_PER_MCU];
    ljt_get_mcu(&view, 0, b);
    // (1,2) exchange; 3 (u0,v2) <-> 5 (u2,v0) exchange, 4 absent.
    ASSERT_EQ(b[0].count, 4);
    const int pos[] = {1, 2, 3, 5}, val[] = {-2, 3, 4, 1};
    // Values are stored as JPEG magnitude bits plus a size, so they are extended before comparing:
    // -2 has size 2 and bits 01, and 1 - 3 = -2.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b[0].coef[i].pos, pos[i]);
        EXPECT_EQ(ljt_detail::Extend(b[0].coef[i].bits, b[0].coef[i].size), val[i]);
    }
}

TEST(LjtTransform, BadOpcodeLeavesDestinationUntouched) {
    Opened o(Grey(8, 8).Build());
    ASSERT_EQ(o.result, LJT_OK);
    auto view = std::make_unique<LjtContext>();
    // The raw fill makes any write visible, padding included. It works only as long as LjtContext
    // is a plain type whose destructor frees nothing.
    std::memset(view.get(), 0xAB, sizeof(LjtContext));
    Bytes before(reinterpret_cast<uint8_t*>(view.get()),
                 reinterpret_cast<uint8_t*>(view.get() + 1));
    EXPECT_EQ(ljt_transform(o.ctx.get(), 8, view.get()), LJT_ERR_BAD_OPCODE);
    EXPECT_TRUE(Bytes(reinterpret_cast<uint8_t*>(view.get()),
                      reinterpret_cast<uint8_t*>(view.get() + 1)) == before);
}

// ---- writers ------------------------------------------------------------------

// The copy of a hand-made stream has the very bytes an independent encoder
// wrote: EOB omitted after position 63, ZRL pairs for a run of 40, 0xFF
// stuffing, 1-bit padding, restart markers cycling D0..D7.
TEST(LjtWriter, CopyReproducesIndependentEncoderBytes) {
    HandStream s = Grey(8 * 12, 8);
    s.restartInterval = 1;
    // With an interval of 1, DC prediction restarts at each block, so these DCs are coded in full,
    // from -300 to 547. In the second pass below, without restarts, the same blocks are coded as
    // differences of 77.
    for (int i = 0; i < 12; ++i) s.blocks[size_t(i)] = {i * 77 - 300, {{1, -1}, {2, 255}}};
    // Positions 1 to 40 are zero: two ZRL codes cover 32 of them and the remaining 8 go into the
    // run of the coefficient's own code.
    s.blocks[3].ac = {{41, 9}};    // run of 40
    s.blocks[4].ac = {{63, -5}};   // last coefficient at 63: no EOB
    s.blocks[5].ac = {{5, 1023}};  // 0xFF bytes
    Bytes j = s.Build();
    Bytes out;
    ASSERT_EQ(EngineTransform(j, LJT_OP_COPY, &out), LJT_OK);
    EXPECT_TRUE(out == j) << "the whole stream is rewritten byte for byte";

    s.restartInterval = 0;
    Bytes j0 = s.Build();
    ASSERT_EQ(EngineTransform(j0, LJT_OP_COPY, &out), LJT_OK);
    EXPECT_TRUE(out == j0);
    // Starts after SOI. Inside coded data a 0xFF byte is followed by a stuffed zero, so a match
    // there would be a real marker.
    for (size_t i = 2; i + 1 < out.size(); ++i)
        EXPECT_FALSE(out[i] == 0xFF &&
                     (out[i + 1] == 0xDD || (out[i + 1] >= 0xD0 && out[i + 1] <= 0xD7)))
            << "no DRI and no RST without a restart interval";
}

TEST(LjtWriter, TablesKeepSegmentDivisionAndPrecision) {
    // Two DHT segments, a 16-bit DQT: written back in the same division.
    HandStream s = Grey(16, 16);
    Bytes j = s.Build();
    size_t p = 0;
    while (!(j[p] == 0xFF && j[p + 1] == 0xC4)) ++p;
    // The length counts its own two bytes but not the marker, so the whole segment takes 2 + len
    // bytes.
    size_t len = (size_t(j[p + 2]) << 8) | j[p + 3];
    Bytes dht(j.begin() + long(p), j.begin() + long(p + 2 + len));
    // A table is one class/id byte, 16 code counts and its symbols: 12 for DC, 162 for AC.
    const size_t dcLen = 17 + 12;
    Bytes seg1 = {0xFF, 0xC4, 0, uint8_t(2 + dcLen)};
    seg1.insert(seg1.end(), dht.begin() + 4, dht.begin() + 4 + long(dcLen));
    Bytes seg2 = {0xFF, 0xC4, 0, uint8_t(2 + 17 + 162)};
    seg2.insert(seg2.end(), dht.begin() + 4 + long(dcLen), dht.end());
    Bytes split(j.begin(), j.begin() + long(p));
    split.insert(split.end(), seg1.begin(), seg1.end());
    split.insert(split.end(), seg2.begin(), seg2.end());
    split.insert(split.end(), j.begin() + long(p + 2 + len), j.end());
    // 16-bit quantisation table replacing the 8-bit one.
    size_t q = 0;
    while (!(split[q] == 0xFF && split[q + 1] == 0xDB)) ++q;
    Bytes dqt16 = {0xFF, 0xDB, 0, 131, 0x10};
    // Each entry is 256 + i, so none would fit an 8-bit table.
    for (int i = 0; i < 64; ++i) dqt16.insert(dqt16.end(), {0x01, uint8_t(i)});
    // The 8-bit segment takes 2 + 2 + 1 + 64 = 69 bytes. Its replacement has the length 2 + 1 +
    // 128 = 131.
    split.erase(split.begin() + long(q), split.begin() + long(q + 69));
    split.insert(split.begin() + long(q), dqt16.begin(), dqt16.end());
    Bytes out;
    ASSERT_EQ(EngineTransform(split, LJT_OP_COPY, &out), LJT_OK);
    EXPECT_TRUE(out == split);
}

// ---- rate control ---------------------------------------------------------------

HandStream RateStream() {
    HandStream s;
    s.width = 32;
    s.height = 32;
    s.components = 3;
    s.hY = 2;
    s.vY = 2;
    // 32 x 32 at 2x2 sampling makes 4 MCUs of 6 blocks: four luma, two chroma.
    for (int i = 0; i < 4 * 6; ++i) {
        HandBlock b{(i % 7) * 20 - 60, {}};
        for (int k = 1; k < 64; k += 1 + (i + k) % 3) {
            // Mixes values from -2 to 1, with 0 replaced by 1, and 17s at multiples of 5. The 17s
            // lie above the largest drop threshold (15), so rate control must keep them.
            int v = (k % 5 == 0) ? 17 : ((k + i) % 4) - 2;
            b.ac.push_back({k, v == 0 ? 1 : v});
        }
        s.blocks.push_back(b);
    }
    return s;
}

// Each call writes to a fresh stream, so the returned bytes belong to that write alone; what
// carries over between calls is the rate state.
Bytes WriteRc(Opened& o, int32_t overshoot, LjtRateState* st, int* result) {
    CMemOutputStream os;
    *result = ljt_write_scan_rc(o.ctx.get(), &os, nullptr, 4, nullptr, overshoot, st);
    return os.data;
}

TEST(LjtRate, FirstWriteEqualsPlainWrite) {
    Opened o(RateStream().Build());
    ASSERT_EQ(o.result, LJT_OK);
    CMemOutputStream plain;
    ASSERT_EQ(ljt_write_scan(o.ctx.get(), &plain, nullptr, 4, nullptr), LJT_OK);
    LjtRateState st;
    ljt_rate_init(&st);
    int r;
    Bytes first = WriteRc(o, 0, &st, &r);
    ASSERT_EQ(r, LJT_OK);
    EXPECT_TRUE(first == plain.data);
    EXPECT_EQ(st.measured, 1);
    // 64 lies past the last position, so nothing is dropped yet. The thresholds follow position /
    // 4, rounded down: 63 gives 15 and 3 gives 0.
    EXPECT_EQ(st.cutoff, 64);
    EXPECT_EQ(st.threshold[63], 15);
    EXPECT_EQ(st.threshold[3], 0);
}

TEST(LjtRate, RetriesDropOnlySmallLumaCoefficientsFromTheCutoff) {
    HandStream hs = RateStream();
    Bytes src = hs.Build();
    Opened o(src);
    ASSERT_EQ(o.result, LJT_OK);
    LjtRateState st;
    ljt_rate_init(&st);
    int r;
    Bytes first = WriteRc(o, 0, &st, &r);
    ASSERT_EQ(r, LJT_OK);
    Bytes second = WriteRc(o, 1, &st, &r);
    ASSERT_EQ(r, LJT_OK);
    EXPECT_LE(st.cutoff, 63);
    EXPECT_EQ(st.cutoff, 63) << "savings at 63 cover one byte";

    // Decode the retried scan through the engine itself: splice it into the source.
    size_t b, e;
    ASSERT_TRUE(ScanData(src, &b, &e));
    size_t sos = b - 14;  // SOS segment of 3 components: 2 + 12 bytes
    // The rewritten scan brings its own SOS segment, so the source is cut just before its own. The
    // tables and frame header are kept, and an EOI is added by hand.
    Bytes spliced(src.begin(), src.begin() + long(sos));
    spliced.insert(spliced.end(), second.begin(), second.end());
    spliced.insert(spliced.end(), {0xFF, 0xD9});
    Opened o2(spliced);
    ASSERT_EQ(o2.result, LJT_OK);
    const int cutoff = st.cutoff;
    LjtRateState st3 = st;
    Bytes third = WriteRc(o, 60, &st3, &r);
    ASSERT_EQ(r, LJT_OK);
    EXPECT_LT(st3.cutoff, cutoff);
    // Asks for at least 31 bytes less although the overshoot was 60, which leaves room between the
    // estimated and the real saving.
    EXPECT_LT(third.size() + 30, first.size());
    for (int m = 0; m < 4; ++m) {
        LjtBlock a[10], c[10];
        ljt_get_mcu(o.ctx.get(), m, a);
        ljt_get_mcu(o2.ctx.get(), m, c);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(a[i].dc, c[i].dc);
            // j walks the retried block while k walks the original. Both lists ascend, so an entry
            // was kept exactly when the next retried one has its position; the count check after
            // the loop rules out extra entries.
            int j = 0;
            for (int k = 0; k < a[i].count; ++k) {
                const LjtCoef& e1 = a[i].coef[k];
                int v = ljt_detail::Extend(e1.bits, e1.size);
                bool kept = j < c[i].count && c[i].coef[j].pos == e1.pos;
                // Exactly the small first-component entries from the cutoff on go.
                bool droppable = i < 4 && e1.pos >= cutoff && std::abs(v) <= e1.pos / 4;
                EXPECT_EQ(kept, !droppable) << "block " << i << " pos " << int(e1.pos);
                if (kept) {
                    EXPECT_EQ(c[i].coef[j].bits, e1.bits);
                    ++j;
                }
                // The largest threshold is 63 / 4 = 15, so a magnitude of 16 or more survives at
                // any position and any cutoff.
                if (std::abs(v) >= 16) {
                    EXPECT_TRUE(kept);
                }
            }
            EXPECT_EQ(j, c[i].count);
        }
    }
}

TEST(LjtRate, CutoffReachingOneEndsTheFitting) {
    Opened o(RateStream().Build());
    ASSERT_EQ(o.result, LJT_OK);
    LjtRateState st;
    ljt_rate_init(&st);
    int r;
    // The first write takes the measurements that later calls need to choose a cutoff.
    WriteRc(o, 0, &st, &r);
    ASSERT_EQ(r, LJT_OK);
    int writes = 0;
    // The limit of 100 ends the loop if the cutoff ever stops falling. 1 is the lowest cutoff, as
    // position 0 is the DC coefficient.
    while (st.cutoff > 1 && writes < 100) {
        WriteRc(o, 1000000, &st, &r);
        ASSERT_EQ(r, LJT_OK);
        ++writes;
    }
    ASSERT_EQ(st.cutoff, 1);
    EXPECT_EQ(writes, 1) << "a huge overshoot lowers the cutoff to 1 at once";
    CMemOutputStream os;
    EXPECT_EQ(ljt_write_scan_rc(o.ctx.get(), &os, nullptr, 4, nullptr, 1, &st),
              LJT_ERR_RATE_CONTROL);
    EXPECT_TRUE(os.data.empty()) << "nothing is written";
}

TEST(LjtWriter, ScanProgressAndCancel) {
    HandStream s = Grey(8 * 100, 8 * 10);
    Opened o(s.Build());
    ASSERT_EQ(o.result, LJT_OK);
    LjtContext view;
    ASSERT_EQ(ljt_transform(o.ctx.get(), LJT_OP_ROT_180, &view), LJT_OK);
    std::vector<int> seen;
    // The lambda captures nothing, so it converts to a plain function pointer, and the vector
    // reaches it through user. Returning 1 at 60 percent stops the write, so 60 must be the last
    // value recorded.
    auto record = [](void* user, int percent) {
        static_cast<std::vector<int>*>(user)->push_back(percent);
        return percent >= 60 ? 1 : 0;
    };
    CMemOutputStream os;
    EXPECT_EQ(ljt_write_scan(&view, &os, record, 4, &seen), LJT_ERR_CALLBACK);
    EXPECT_EQ(seen, (std::vector<int>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60}));
}

}  // namespace
}  // namespace ljt_test
