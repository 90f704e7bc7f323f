// Stream parsing and the index pass: the result code of every malformed or
// unsupported stream, and the exact MCU positions and predictors of the index.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <map>
#include <memory>
#include <random>

#include "io/mem_input_stream.h"
#include "engine/ljt_bit_reader.h"
#include "engine/ljt_internal.h"
#include "ljt_test_support.h"

namespace ljt_test {
namespace {

// Opens small hand-built streams, whole or damaged, and checks the result code and the index that
// ljt_open leaves in the context. For damaged headers, Split takes a good stream apart, a mutation
// edits one or more segments, and Join puts it together again with lengths that fit. The entropy
// tests compare MCU positions, predictors and fetched blocks with what HandStream wrote. The rest
// covers progress and cancelling, what a context owns after failure and release, and the result
// texts.
struct Segment {
    int marker;
    Bytes body;  // without marker and length
};
// A stream without its SOI, which Split skips and Join writes again.
struct Parsed {
    std::vector<Segment> segs;  // up to and including SOS
    Bytes tail;                 // entropy-coded data and EOI
};

// Expects a well-formed stream. The length field counts its own two bytes but not the marker, so a
// length of 4 gives a body of 2 bytes and a step of 6 to the next marker. The walk must end at
// SOS, because entropy-coded data has no lengths to follow.
Parsed Split(const Bytes& j) {
    Parsed p;
    size_t pos = 2;
    while (pos + 4 <= j.size()) {
        int marker = j[pos + 1];
        size_t len = (size_t(j[pos + 2]) << 8) | j[pos + 3];
        p.segs.push_back({marker, Bytes(j.begin() + pos + 4, j.begin() + pos + 2 + len)});
        pos += 2 + len;
        if (marker == 0xDA) break;
    }
    p.tail.assign(j.begin() + pos, j.end());
    return p;
}

// The length is computed from the body, so a mutation that grows or shrinks a body still leaves
// the next marker where the parser looks for it. The error then comes from the segment's content
// and not from lost synchronisation.
Bytes Join(const Parsed& p) {
    Bytes j = {0xFF, 0xD8};
    for (const Segment& s : p.segs) {
        j.push_back(0xFF);
        j.push_back(static_cast<uint8_t>(s.marker));
        size_t len = s.body.size() + 2;
        j.push_back(static_cast<uint8_t>(len >> 8));
        j.push_back(static_cast<uint8_t>(len));
        j.insert(j.end(), s.body.begin(), s.body.end());
    }
    j.insert(j.end(), p.tail.begin(), p.tail.end());
    return j;
}

// Gives the first segment with this marker. The pointer goes into p.segs, so it must not be used
// after InsertBefore, which may move the elements.
Segment* Find(Parsed& p, int marker) {
    for (Segment& s : p.segs)
        if (s.marker == marker) return &s;
    return nullptr;
}

// Repeated calls with the same marker keep their order, each new segment landing right before the
// marker. If the marker is absent, nothing is inserted.
void InsertBefore(Parsed& p, int marker, Segment s) {
    for (size_t i = 0; i < p.segs.size(); ++i)
        if (p.segs[i].marker == marker) {
            p.segs.insert(p.segs.begin() + long(i), s);
            return;
        }
}

// Releases the context before returning, so only the result code is of use to the caller; tests
// that look at the index call ljt_open themselves.
int Open(const Bytes& j, LjtContext* ctx) {
    CMemInputStream in(j.data(), static_cast<unsigned>(j.size()));
    int r = ljt_open(ctx, &in, 0, nullptr, 4, nullptr);
    ljt_release(ctx);
    return r;
}

int OpenResult(const Bytes& j) {
    auto ctx = std::make_unique<LjtContext>();
    return Open(j, ctx.get());
}

// Sampling 2 x 1 makes MCUs of 16 x 8 samples, so 32 x 16 has 2 x 2 of them, each with two luma
// and two chroma blocks: 16 blocks. Their DC values run from -20 to 25 in steps of 3, so the
// differences are not all zero.
HandStream ColourStream() {
    HandStream h;
    h.width = 32;
    h.height = 16;
    h.components = 3;
    h.hY = 2;
    h.vY = 1;
    for (int i = 0; i < 2 * 2 * 4; ++i) h.blocks.push_back({i * 3 - 20, {{1, 5}, {9, -3}}});
    return h;
}

struct MalformedCase {
    const char* name;
    std::function<void(Parsed&)> mutate;
    int expected;
    // What the refusal names (LjtContext::problem); empty for a success.
    const char* says = "";
};

class LjtMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(LjtMalformed, GivesItsResultCodeAndSaysWhatItFound) {
    Parsed p = Split(ColourStream().Build());
    ASSERT_EQ(OpenResult(Join(p)), LJT_OK);
    GetParam().mutate(p);
    auto ctx = std::make_unique<LjtContext>();
    EXPECT_EQ(Open(Join(p), ctx.get()), GetParam().expected);
    EXPECT_STREQ(ctx->problem, GetParam().says);
}

// Keeps the six fixed bytes of the frame header and writes n components of three bytes each, so
// the length stays consistent at 6 + 3n. With n = 3 and sampling 0x44 an MCU would hold 3 x 16 =
// 48 blocks, where the JPEG format allows 10 in an interleaved scan.
void SetSofComponents(Parsed& p, int n, uint8_t sampling) {
    Segment* sof = Find(p, 0xC0);
    sof->body.resize(6);
    sof->body[5] = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) sof->body.insert(sof->body.end(), {uint8_t(i + 1), sampling, 0});
}

const MalformedCase kMalformed[] = {
    // A progressive frame whose only scan covers all 64 coefficients at once.
    {"ProgressiveWithSequentialScan", [](Parsed& p) { Find(p, 0xC0)->marker = 0xC2; },
     LJT_ERR_CORRUPT,
     "a scan of coefficients 0 to 63, bits from 0 to 0, over 3 components, in a progressive "
     "frame"},
    {"LosslessArithmetic", [](Parsed& p) { Find(p, 0xC0)->marker = 0xCB; }, LJT_ERR_NOT_BASELINE,
     "a frame of marker 0xCB"},
    {"Lossless", [](Parsed& p) { Find(p, 0xC0)->marker = 0xC3; }, LJT_ERR_NOT_BASELINE,
     "a frame of marker 0xC3"},
    {"Sof1Accepted", [](Parsed& p) { Find(p, 0xC0)->marker = 0xC1; }, LJT_OK},
    {"Precision12", [](Parsed& p) { Find(p, 0xC0)->body[0] = 12; }, LJT_ERR_PRECISION,
     "a sample precision of 12 bits"},
    {"FiveComponents", [](Parsed& p) { SetSofComponents(p, 5, 0x11); }, LJT_ERR_NUM_PLANES,
     "a frame of 5 components"},
    {"FrameLengthWrong", [](Parsed& p) { Find(p, 0xC0)->body.push_back(0); }, LJT_ERR_CORRUPT,
     "a frame header of length 18 for 3 components"},
    {"FortyEightBlocks", [](Parsed& p) { SetSofComponents(p, 3, 0x44); }, LJT_ERR_CORRUPT,
     "48 blocks in an MCU, where 10 is the most"},
    {"SamplingZero", [](Parsed& p) { Find(p, 0xC0)->body[7] = 0x01; }, LJT_ERR_CORRUPT,
     "sampling factors 0x1 of component 1"},
    {"SamplingFive", [](Parsed& p) { Find(p, 0xC0)->body[7] = 0x51; }, LJT_ERR_CORRUPT,
     "sampling factors 5x1 of component 1"},
    {"QuantSelector4", [](Parsed& p) { Find(p, 0xC0)->body[8] = 4; }, LJT_ERR_CORRUPT,
     "quantisation table 4 of component 1"},
    {"QuantTableUndefined", [](Parsed& p) { Find(p, 0xC0)->body[11] = 1; }, LJT_ERR_CORRUPT,
     "quantisation table 1, which no DQT defines"},
    {"HeightZeroNeedsDnl", [](Parsed& p) { Find(p, 0xC0)->body[1] = Find(p, 0xC0)->body[2] = 0; },
     LJT_ERR_UNSUPPORTED, "a frame of height 0, whose height a DNL marker would give"},
    {"WidthZero", [](Parsed& p) { Find(p, 0xC0)->body[3] = Find(p, 0xC0)->body[4] = 0; },
     LJT_ERR_CORRUPT, "a frame of width 0"},
    // Sizes that are no whole number of MCUs code the MCU the last column
    // starts: 31 samples fill the 2 MCUs of the data, 40 need a third.
    {"WidthInsideTheLastMcu", [](Parsed& p) { Find(p, 0xC0)->body[4] = 31; }, LJT_OK},
    {"WidthBeyondTheData", [](Parsed& p) { Find(p, 0xC0)->body[4] = 40; }, LJT_ERR_DATA_ENDS_EARLY,
     "the marker 0xD9 inside MCU 5 of 6"},
    {"App15Skipped",
     [](Parsed& p) {
         InsertBefore(p, 0xC0, {0xEF, {1, 2, 3}});
     },
     LJT_OK},
    {"App1App14ComSkipped",
     [](Parsed& p) {
         InsertBefore(p, 0xC0, {0xE1, {1, 2, 3}});
         InsertBefore(p, 0xC0, {0xEE, {}});
         InsertBefore(p, 0xDA, {0xFE, {'h', 'i'}});
     },
     LJT_OK},
    {"DriLength5",
     [](Parsed& p) {
         InsertBefore(p, 0xDA, {0xDD, {0, 1, 0}});
     },
     LJT_ERR_CORRUPT, "a DRI segment of length 5"},
    {"DhtOneByteTooLong", [](Parsed& p) { Find(p, 0xC4)->body.push_back(0); }, LJT_ERR_CORRUPT,
     "a DHT segment of length 211 that its tables do not fill"},
    {"DhtClass2", [](Parsed& p) { Find(p, 0xC4)->body[0] = 0x20; }, LJT_ERR_CORRUPT,
     "a Huffman table of class 2 and number 0"},
    {"DhtTooManySymbols", [](Parsed& p) { Find(p, 0xC4)->body[16] = 250; }, LJT_ERR_CORRUPT,
     "a Huffman table of 262 codes in 191 bytes"},
    {"NineDhtSegments",
     [](Parsed& p) {
         Segment dht = *Find(p, 0xC4);
         for (int i = 0; i < 8; ++i) InsertBefore(p, 0xDA, dht);
     },
     LJT_ERR_CORRUPT, "more than 8 Huffman tables"},
    {"DqtTable4", [](Parsed& p) { Find(p, 0xDB)->body[0] = 0x04; }, LJT_ERR_CORRUPT,
     "quantisation table number 4"},
    {"FiveDqtSegments",
     [](Parsed& p) {
         Segment dqt = *Find(p, 0xDB);
         for (int i = 0; i < 4; ++i) InsertBefore(p, 0xDA, dqt);
     },
     LJT_ERR_CORRUPT, "more than 4 DQT segments"},
    {"SixteenBitQuantAccepted",
     [](Parsed& p) {
         Segment* q = Find(p, 0xDB);
         q->body.assign(1, 0x10);
         for (int i = 0; i < 64; ++i) q->body.insert(q->body.end(), {0x01, 0x02});
     },
     LJT_OK},
    {"ScanMissingComponent",
     [](Parsed& p) {
         Segment* s = Find(p, 0xDA);
         s->body = {2, 1, 0x00, 2, 0x00, 0, 63, 0};
     },
     LJT_ERR_MULTI_SCAN, "a first scan of 2 of the frame's 3 components"},
    {"ScanOfNoComponents",
     [](Parsed& p) {
         Find(p, 0xDA)->body = {0, 0, 63, 0};
     },
     LJT_ERR_CORRUPT, "a scan of 0 components in a frame of 3"},
    // Coded data that holds every MCU and then bytes more: damage that
    // decoded (jpegtran: "N extraneous bytes before marker").
    {"BytesLeftBeforeTheEnd",
     [](Parsed& p) {
         p.tail.insert(p.tail.end() - 2, {0x12, 0x34, 0xFF, 0x00, 0x56});
     },
     LJT_ERR_EXTRA_DATA, "5 extraneous bytes before marker 0xd9"},
    {"BytesLeftBeforeFill",
     [](Parsed& p) {
         p.tail.insert(p.tail.end() - 2, {0x12, 0xFF, 0xFF, 0xFF});
     },
     LJT_ERR_EXTRA_DATA, "1 extraneous bytes before marker 0xd9"},
    {"BytesLeftWhereTheFileEnds",
     [](Parsed& p) {
         p.tail.resize(p.tail.size() - 2);
         p.tail.insert(p.tail.end(), {0x12, 0x34});
     },
     LJT_ERR_EXTRA_DATA, "2 extraneous bytes before the file ends"},
    {"FillBeforeTheEndIsNoDamage",
     [](Parsed& p) {
         p.tail.insert(p.tail.end() - 2, {0xFF, 0xFF});
     },
     LJT_OK},
    {"ScanRepeatsComponent", [](Parsed& p) { Find(p, 0xDA)->body[3] = 1; }, LJT_ERR_CORRUPT,
     "a scan that names component 1 twice"},
    {"ScanUnknownComponent", [](Parsed& p) { Find(p, 0xDA)->body[3] = 9; }, LJT_ERR_CORRUPT,
     "a scan of component 9, which the frame lacks"},
    {"ScanLengthWrong", [](Parsed& p) { Find(p, 0xDA)->body.push_back(0); }, LJT_ERR_CORRUPT,
     "a scan header of length 13 for 3 components"},
    {"SpectralSelection", [](Parsed& p) { Find(p, 0xDA)->body[8] = 5; }, LJT_ERR_CORRUPT,
     "a scan of coefficients 0 to 5, bits from 0 to 0, in a sequential frame"},
    {"SuccessiveApprox", [](Parsed& p) { Find(p, 0xDA)->body[9] = 0x10; }, LJT_ERR_CORRUPT,
     "a scan of coefficients 0 to 63, bits from 1 to 0, in a sequential frame"},
    {"HuffSelector4", [](Parsed& p) { Find(p, 0xDA)->body[2] = 0x40; }, LJT_ERR_CORRUPT,
     "Huffman tables 4 and 0 of component 1"},
    {"HuffTableUndefined", [](Parsed& p) { Find(p, 0xDA)->body[4] = 0x01; }, LJT_ERR_CORRUPT,
     "AC Huffman table 1, which no DHT defines"},
    {"ScanBeforeFrame", [](Parsed& p) { Find(p, 0xC0)->marker = 0xFE; }, LJT_ERR_CORRUPT,
     "a scan before any frame header"},
    {"Dnl",
     [](Parsed& p) {
         InsertBefore(p, 0xDA, {0xDC, {0, 16}});
     },
     LJT_ERR_UNSUPPORTED, "the marker DNL (0xDC)"},
    {"Dac",
     [](Parsed& p) {
         InsertBefore(p, 0xDA, {0xCC, {0, 16}});
     },
     LJT_ERR_UNSUPPORTED, "the marker DAC (0xCC)"},
    {"Jpg13",
     [](Parsed& p) {
         InsertBefore(p, 0xDA, {0xFD, {}});
     },
     LJT_ERR_UNSUPPORTED, "the marker JPG13 (0xFD)"},
    {"SecondSoi",
     [](Parsed& p) {
         InsertBefore(p, 0xDA, {0xD8, {}});
     },
     LJT_ERR_PARSE, "a second start of image"},
    {"EmptyScanData",
     [](Parsed& p) {
         // A frame claiming thousands of MCUs over a few bytes of data.
         Find(p, 0xC0)->body[1] = 0x40;
         Find(p, 0xC0)->body[3] = 0x40;
         p.tail = {0xFF, 0xD9};
     },
     LJT_ERR_DATA_ENDS_EARLY, "2 bytes of data for 2103300 MCUs"},
};

INSTANTIATE_TEST_SUITE_P(Streams, LjtMalformed, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LjtParse, MarkerLevelForms) {
    Bytes good = ColourStream().Build();
    // RST markers and fill bytes between header segments.
    Bytes withFill = good;
    // Inserted right after SOI: one RST3, then three fill bytes that run into the 0xFF of the next
    // marker.
    withFill.insert(withFill.begin() + 2, {0xFF, 0xD3, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(OpenResult(withFill), LJT_OK);
    // A byte other than 0xFF where a marker must start.
    Bytes stray = good;
    stray.insert(stray.begin() + 2, 0x00);
    EXPECT_EQ(OpenResult(stray), LJT_ERR_PARSE);
    // Both markers are valid, but the stream must begin with SOI.
    EXPECT_EQ(OpenResult({0xFF, 0xD9, 0xFF, 0xD8}), LJT_ERR_NOT_JPEG);
    EXPECT_EQ(OpenResult({}), LJT_ERR_NOT_JPEG);
}

// The Precision12 case above changes one header byte of an 8-bit stream; this one opens a complete
// file from disk.
TEST(LjtParse, RealFilesOfUnsupportedKinds) {
    struct {
        const char* file;
        int expected;
    } cases[] = {{"testorig12.jpg", LJT_ERR_PRECISION}};
    for (auto& c : cases) {
        Bytes j = ReadFile(TestImage(c.file));
        ASSERT_FALSE(j.empty()) << c.file << " missing";
        EXPECT_EQ(OpenResult(j), c.expected) << c.file;
    }
}

// LJT_OK from ljt_open does not by itself mean that there is a picture: scanParsed stays 0 when
// EOI comes before a scan, and ljt_transform refuses such a context.
TEST(LjtParse, EoiBeforeScanOpensButCannotBeTransformed) {
    Bytes j = {0xFF, 0xD8, 0xFF, 0xD9};
    CMemInputStream in(j.data(), 4);
    auto ctx = std::make_unique<LjtContext>();
    auto view = std::make_unique<LjtContext>();
    ASSERT_EQ(ljt_open(ctx.get(), &in, 0, nullptr, 4, nullptr), LJT_OK);
    EXPECT_EQ(ctx->scanParsed, 0);
    EXPECT_EQ(ljt_transform(ctx.get(), LJT_OP_ROT_180, view.get()), LJT_ERR_BAD_SOURCE);
}

TEST(LjtParse, StartOffsetAndBadOffset) {
    Bytes j = ColourStream().Build();
    // The 0xAA filler holds no marker, so a parser that ignored the offset would not find SOI at
    // the start.
    Bytes prefixed(100 + j.size(), 0xAA);
    std::copy(j.begin(), j.end(), prefixed.begin() + 100);
    CMemInputStream in(prefixed.data(), static_cast<unsigned>(prefixed.size()));
    auto ctx = std::make_unique<LjtContext>();
    ASSERT_EQ(ljt_open(ctx.get(), &in, 100, nullptr, 4, nullptr), LJT_OK);
    EXPECT_EQ(ctx->mcuBitPos[0] % 8, 0);
    // Positions count from the start offset.
    size_t b, e;
    ASSERT_TRUE(ScanData(j, &b, &e));
    // b is measured in j, without the 100 filler bytes; a position counted from the start of the
    // buffer would be 800 bits larger.
    EXPECT_EQ(ctx->mcuBitPos[0], static_cast<int32_t>(b * 8));
    ljt_release(ctx.get());
    EXPECT_EQ(ljt_open(ctx.get(), &in, -1, nullptr, 4, nullptr), LJT_ERR_BAD_OFFSET);
}

// Optimized tables lack codes; they open, marked incomplete, and the view
// decides whether they can code the turned picture.
TEST(LjtParse, TablesWithHolesOpenMarkedIncomplete) {
    // DC table lacking category 11; AC table lacking run 15 / size 10.
    Parsed p = Split(ColourStream().Build());
    Parsed holes = p;
    Bytes& dht = Find(holes, 0xC4)->body;
    // DC: 12 symbols with one code of length 9 -> drop the last symbol.
    dht[9] = 0;  // BITS[9] of the DC table
    // A table definition is one class and id byte, 16 counts and the symbols, so the 12 DC symbols
    // lie at 17 to 28 and the last is at 17 + 11. It must go together with its count, or the
    // segment would no longer add up.
    dht.erase(dht.begin() + 17 + 11);
    // With the symbol gone, the DC definition ends at byte 27 and the AC definition starts at 28.
    const size_t ac = 17 + 11;  // start of the AC definition
    dht[ac + 16] = 0x7c;        // one code of length 16 fewer
    dht.erase(dht.end() - 1);   // the last symbol, 0xFA

    // Both streams go through the same checks, so the flag is shown to be 1 for full tables as
    // well as 0 for those with holes.
    for (const Parsed* stream : {&p, &holes}) {
        const bool complete = stream == &p;
        Bytes j = Join(*stream);
        CMemInputStream in(j.data(), static_cast<unsigned>(j.size()));
        auto ctx = std::make_unique<LjtContext>();
        ASSERT_EQ(ljt_open(ctx.get(), &in, 0, nullptr, 4, nullptr), LJT_OK);
        EXPECT_EQ(ctx->dcTables[0].complete, complete ? 1 : 0);
        EXPECT_EQ(ctx->acTables[0].complete, complete ? 1 : 0);
        ljt_release(ctx.get());
    }
}

// A failed ljt_open must free its partly built index itself: the test makes no call to ljt_release
// and still expects null pointers.
TEST(LjtParse, FailedOpenLeavesNothingAllocated) {
    Bytes j = ColourStream().Build();
    Parsed p = Split(j);
    p.tail = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (auto& b : p.tail) b = 0xFF;
    Bytes bad = Join(p);
    CMemInputStream in(bad.data(), static_cast<unsigned>(bad.size()));
    auto ctx = std::make_unique<LjtContext>();
    EXPECT_NE(ljt_open(ctx.get(), &in, 0, nullptr, 4, nullptr), LJT_OK);
    EXPECT_EQ(ctx->mcuBitPos, nullptr);
    for (auto* p2 : ctx->dcAtMcu) EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(ctx->scanParsed, 0);
}

// ---- entropy decoding and the index -----------------------------------------

HandStream GreyStream(int w, int h, int blocks) {
    HandStream s;
    s.width = w;
    s.height = h;
    // One block per 8 x 8 MCU, so the count must be the picture's width / 8 times height / 8.
    s.blocks.resize(static_cast<size_t>(blocks));
    return s;
}

TEST(LjtEntropy, ZeroRunToSixtyFourEndsTheBlock) {
    HandStream s = GreyStream(8, 8, 1);
    s.blocks[0] = {5, {{47, 3}}, true};  // ZRL brings k from 48 to 64
    auto ctx = std::make_unique<LjtContext>();
    Bytes j = s.Build();
    CMemInputStream in(j.data(), static_cast<unsigned>(j.size()));
    ASSERT_EQ(ljt_open(ctx.get(), &in, 0, nullptr, 4, nullptr), LJT_OK);
    LjtBlock b[LJT_MAX_BLOCKS_PER_MCU];
    ljt_get_mcu(ctx.get(), 0, b);
    EXPECT_EQ(b[0].dc, 5);
    // The zero run produces no entries of its own; only the coefficient at 47 is listed.
    ASSERT_EQ(b[0].count, 1);
    EXPECT_EQ(b[0].coef[0].pos, 47);
    ljt_release(ctx.get());

    s.blocks[0] = {5, {{48, 3}}, true};  // ZRL from 49 to 65
    EXPECT_EQ(OpenResult(s.Build()), LJT_ERR_HUFFMAN);
}

// Codes longer than the look-ahead are found through a second table where
// the window has one: for every 16-bit pattern the same symbol and length as
// the bit-serial search, for the usual tables, for one with so many long
// codes that some windows go without, and for tables whose counts overflow
// the code space.
TEST(LjtEntropy, LongCodesAsTheBitSerialSearchFindsThem) {
    struct Case {
        const char* name;
        int tableClass;
        std::vector<std::pair<int, int>> counts;  // (length, codes)
    };
    const Case cases[] = {
        {"luminance AC",
         1,
         {{2, 2},
          {3, 1},
          {4, 3},
          {5, 3},
          {6, 2},
          {7, 4},
          {8, 3},
          {9, 5},
          {10, 5},
          {11, 4},
          {12, 4},
          {15, 1},
          {16, 125}}},
        {"luminance DC", 0, {{2, 1}, {3, 5}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}},
        {"long DC codes", 0, {{1, 1}, {11, 3}, {12, 4}, {16, 9}}},
        {"many long codes", 1, {{1, 1}, {12, 200}, {14, 50}}},
        {"over-full", 1, {{2, 3}, {9, 40}, {12, 3000 / 16}}},
        {"only 16 bits", 1, {{16, 250}}},
    };
    for (const Case& c : cases) {
        LjtHuffTable t{};
        t.present = 1;
        t.tableClass = c.tableClass;
        int n = 0;
        for (auto [len, codes] : c.counts) {
            t.bits[len] = uint8_t(codes);
            for (int i = 0; i < codes && n < 256; ++i, ++n) t.huffval[n] = uint8_t(n * 37 + 11);
        }
        t.symbolCount = n;
        ljt_detail::DeriveHuffTable(&t);
        int throughTables = 0;
        for (uint32_t w = 0; w < 0x10000; ++w) {
            const uint64_t buffer = uint64_t{w} << 48 | 0x5A5A5A;
            const uint32_t e = t.fast[w >> (16 - LJT_FAST_BITS)];
            if (!(e & ljt_detail::kFastSlow)) continue;
            if ((e & 0xFF) < LJT_LONG_PREFIXES) ++throughTables;
            int slowLen = 0, longLen = 0;
            const int slow = ljt_detail::SlowSymbol(&t, buffer, &slowLen);
            ASSERT_EQ(ljt_detail::LongSymbol(&t, buffer, &longLen), slow) << c.name << " " << w;
            ASSERT_EQ(longLen, slowLen) << c.name << " " << w;
        }
        EXPECT_GT(throughTables, 0) << c.name;
    }
}

// JPEG leaves the code made only of 1-bits unassigned. 0xFF 0x00 stands for one data byte 0xFF, so
// each stream supplies more 1-bits than the longest code needs, and the error is a bad code and
// not missing data.
TEST(LjtEntropy, InvalidCodes) {
    Parsed p = Split(GreyStream(8, 8, 1).Build());
    p.tail = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xD9};  // DC: nine 1-bits
    EXPECT_EQ(OpenResult(Join(p)), LJT_ERR_HUFFMAN);
    p.tail = {0x3F, 0xFF, 0x00, 0xFF, 0x00, 0xFF,
              0x00, 0xFF, 0x00, 0xFF, 0xD9};  // DC 0, AC all ones
    EXPECT_EQ(OpenResult(Join(p)), LJT_ERR_HUFFMAN);
}

// Ten MCUs with interval 1 have nine markers between them, so the numbering wraps from D7 to D0.
TEST(LjtEntropy, RestartNumbering) {
    HandStream s = GreyStream(80, 8, 10);
    s.restartInterval = 1;
    for (int i = 0; i < 10; ++i) s.blocks[size_t(i)] = {i * 10, {{1, i + 1}}};
    EXPECT_EQ(OpenResult(s.Build()), LJT_OK);  // D0..D7, D0
    // The third marker says 3 where 2 is due.
    s.rstNumbers = {0, 1, 3};
    EXPECT_EQ(OpenResult(s.Build()), LJT_ERR_RESTART);
    // Exact multiple of the interval (no marker after the last MCU) and a remainder.
    s.rstNumbers.clear();
    // Interval 5 needs one marker, after the fifth MCU. Interval 3 needs three and leaves a last
    // interval of a single MCU.
    s.restartInterval = 5;
    EXPECT_EQ(OpenResult(s.Build()), LJT_OK);
    s.restartInterval = 3;
    EXPECT_EQ(OpenResult(s.Build()), LJT_OK);
}

// Random blocks whose DC differences produce many 0xFF bytes: the index must
// record exactly the positions an independent writer produced, including MCUs
// that start inside a 0xFF byte or right after a stuffed pair, and every fetch
// must give back the blocks written.
TEST(LjtEntropy, IndexPositionsAndFetchAroundStuffedBytes) {
    // The fixed seed and plain remainders give the same stream on every run, which the counts
    // checked at the end rely on.
    std::mt19937 rng(7);
    HandStream s = GreyStream(8 * 64, 8 * 4, 256);
    // 37 divides neither the 64 MCUs of a row nor the 256 of the picture, so restarts fall inside
    // rows and the last interval is short.
    s.restartInterval = 37;
    for (auto& b : s.blocks) {
        // Half the values lie within 1020 to 1023 and the rest anywhere from -1023 to 1023, so
        // large differences with long runs of 1-bits are common.
        b.dc = (rng() % 2) ? 1023 - int(rng() % 4) : int(rng() % 2047) - 1023;
        int k = 1 + int(rng() % 5);
        // Stopping below 63 keeps the positions rising and leaves 63 free for the coefficient that
        // may be added after the loop.
        while (k < 63 && rng() % 3) {
            int v = (rng() % 2) ? int(rng() % 1023) + 1 : -int(rng() % 31) - 1;
            b.ac.push_back({k, v});
            k += 1 + int(rng() % 20);
        }
        // Ending on 1-bits without EOB lets the next MCU start inside a 0xFF byte.
        if (rng() % 2) b.ac.push_back({63, 1023});
    }
    std::vector<int64_t> starts;
    Bytes j = s.Build(&starts);
    CMemInputStream in(j.data(), static_cast<unsigned>(j.size()));
    auto ctx = std::make_unique<LjtContext>();
    ASSERT_EQ(ljt_open(ctx.get(), &in, 0, nullptr, 4, nullptr), LJT_OK);
    int insideFf = 0, afterPair = 0;
    for (size_t m = 0; m < starts.size(); ++m) {
        // Positions are in bits of the file as stored, stuffed zero bytes included.
        ASSERT_EQ(ctx->mcuBitPos[m], starts[m]) << "mcu " << m;
        size_t byte = size_t(starts[m] / 8);
        if (starts[m] % 8 && j[byte] == 0xFF) ++insideFf;
        if (starts[m] % 8 == 0 && byte >= 2 && j[byte - 2] == 0xFF && j[byte - 1] == 0x00)
            ++afterPair;
        LjtBlock b[LJT_MAX_BLOCKS_PER_MCU];
        ljt_get_mcu(ctx.get(), int32_t(m), b);
        ASSERT_EQ(b[0].dc, s.blocks[m].dc) << "mcu " << m;
        ASSERT_EQ(size_t(b[0].count), s.blocks[m].ac.size()) << "mcu " << m;
        for (int i = 0; i < b[0].count; ++i) {
            EXPECT_EQ(b[0].coef[i].pos, s.blocks[m].ac[size_t(i)].first);
            // Extend turns the stored bits and their size into the signed value: size 5 with bits
            // 0 is -31, size 10 with bits 1023 is 1023.
            EXPECT_EQ(ljt_detail::Extend(b[0].coef[i].bits, b[0].coef[i].size),
                      s.blocks[m].ac[size_t(i)].second);
        }
    }
    // Without these two counts the test could pass on a stream that never reaches the cases it is
    // meant for.
    EXPECT_GT(insideFf, 0) << "no MCU started inside a 0xFF byte";
    EXPECT_GT(afterPair, 0) << "no MCU started right after a stuffed pair";
    // Predictors at interval starts are 0.
    EXPECT_EQ(ctx->dcAtMcu[0][37], 0);
    // dcAtMcu holds the predictor an MCU starts with, which is the DC of the block before it; MCU
    // 37 follows the first restart and so starts from 0.
    EXPECT_EQ(ctx->dcAtMcu[0][1], s.blocks[0].dc);
    ljt_release(ctx.get());
}

// The index pass keeps the first MCUs of a picture as it decodes them and
// only those; the rest are decoded again when fetched. Both kinds must give
// the blocks written, turns that take from both must be jpegtran's, and a
// damaged block must be refused in either.
TEST(LjtEntropy, KeptAndRefetchedMcusAlike) {
    std::mt19937 rng(11);
    HandStream s = GreyStream(8 * 384, 8 * 256, 384 * 256);
    // Blocks of some 30 coefficients: about twice the words a block may keep.
    for (auto& b : s.blocks) {
        b.dc = int(rng() % 400) - 200;
        for (int k = 1 + int(rng() % 2); k < 64 && rng() % 40; k += 1 + int(rng() % 2))
            b.ac.push_back({k, (int(rng() % 30) - 15) | 1});
    }
    std::vector<int64_t> starts;
    Bytes j = s.Build(&starts);
    CMemInputStream in(j.data(), static_cast<unsigned>(j.size()));
    auto ctx = std::make_unique<LjtContext>();
    ASSERT_EQ(ljt_open(ctx.get(), &in, 0, nullptr, 4, nullptr), LJT_OK);
    const int32_t held = ljt_detail::HeldMcuCount(ctx.get());
    const auto n = static_cast<int32_t>(s.blocks.size());
    ASSERT_GT(held, n / 4);
    ASSERT_LT(held, n * 3 / 4) << "the picture must be larger than what is kept";
    for (int32_t m : {0, 1, held - 1, held, held + 1, n / 2 + 3, n - 1}) {
        ASSERT_EQ(ctx->mcuBitPos[m], starts[size_t(m)]) << "mcu " << m;
        LjtBlock b[LJT_MAX_BLOCKS_PER_MCU];
        ljt_get_mcu(ctx.get(), m, b);
        const HandBlock& want = s.blocks[size_t(m)];
        ASSERT_EQ(b[0].dc, want.dc) << "mcu " << m;
        ASSERT_EQ(size_t(b[0].count), want.ac.size()) << "mcu " << m;
        for (int i = 0; i < b[0].count; ++i) {
            EXPECT_EQ(b[0].coef[i].pos, want.ac[size_t(i)].first) << "mcu " << m;
            EXPECT_EQ(ljt_detail::Extend(b[0].coef[i].bits, b[0].coef[i].size),
                      want.ac[size_t(i)].second)
                << "mcu " << m;
        }
    }
    ljt_release(ctx.get());

    // Along the rows backwards, and down the columns with a position per row.
    ASSERT_TRUE(HaveTool("jpegtran")) << "jpegtran not found (libjpeg-turbo-progs)";
    TempDir tmp;
    WriteFile(tmp.Path("src.jpg"), j);
    for (const auto& [op, how] :
         {std::pair{LJT_OP_ROT_180, "-rotate 180"}, std::pair{LJT_OP_ROT_90_CW, "-rotate 90"}}) {
        Bytes mine;
        ASSERT_EQ(EngineTransform(j, op, &mine), LJT_OK) << how;
        ASSERT_TRUE(RunTool("jpegtran", std::string(how) + " -perfect -outfile " +
                                            Quoted(tmp.Path("ref.jpg")) + " " +
                                            Quoted(tmp.Path("src.jpg"))));
        ExpectSameCoefficients(mine, ReadFile(tmp.Path("ref.jpg")), how);
    }

    // A zero run past position 63, and codes that are none (all ones).
    for (int32_t m : {held / 2, n - 2}) {
        HandStream bad = s;
        bad.blocks[size_t(m)] = {5, {{48, 3}}, true};
        EXPECT_EQ(OpenResult(bad.Build()), LJT_ERR_HUFFMAN) << "mcu " << m;
        Bytes ones = j;
        const auto at = ones.begin() + std::ptrdiff_t(starts[size_t(m)] / 8 + 1);
        const Bytes stuffed = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
        ones.insert(ones.erase(at, at + 3), stuffed.begin(), stuffed.end());
        EXPECT_EQ(OpenResult(ones), LJT_ERR_HUFFMAN) << "mcu " << m;
    }
}

// The kept MCUs are decoded by the fetch's decoder with the index pass's
// checks, the others are skipped over: both must refuse damaged data alike.
// Every MCU row is the same restart interval; a row that is kept and one
// that is not, eight markers apart, get the same damage at the same place,
// and each time the result must be the same.
TEST(LjtEntropy, KeptAndSkippedMcusRefuseDamageAlike) {
    std::mt19937 rng(5);
    constexpr int kRow = 256, kRows = 511;
    HandStream s = GreyStream(8 * kRow, 8 * kRows, kRow * kRows);
    s.restartInterval = kRow;
    for (size_t i = 0; i < s.blocks.size(); ++i) {
        HandBlock& b = s.blocks[i];
        if (i >= kRow) {
            b = s.blocks[i % kRow];
            continue;
        }
        // Blocks of some 40 coefficients: a third of them can be kept.
        b.dc = int(rng() % 200) - 100;
        for (int k = 1 + int(rng() % 2); k < 64 && rng() % 64; ++k)
            b.ac.push_back({k, (int(rng() % 14) - 7) | 1});
    }
    std::vector<int64_t> starts;
    const Bytes j = s.Build(&starts);
    int keptRows = 0;
    {
        CMemInputStream in(j.data(), static_cast<unsigned>(j.size()));
        auto ctx = std::make_unique<LjtContext>();
        ASSERT_EQ(ljt_open(ctx.get(), &in, 0, nullptr, 4, nullptr), LJT_OK);
        keptRows = ljt_detail::HeldMcuCount(ctx.get()) / kRow;
        ljt_release(ctx.get());
    }
    // Row r is kept, row r + 256 (the same marker numbers) is not.
    ASSERT_GE(keptRows, 64);
    ASSERT_LT(keptRows, 256);
    const size_t rowBytes = size_t(starts[kRow] / 8 - starts[0] / 8);
    std::map<int, int> results;
    for (int round = 0; round < 120; ++round) {
        const int row = int(rng() % uint32_t(keptRows - 1));
        const size_t kept = size_t(starts[size_t(row * kRow)] / 8);
        const size_t skipped = size_t(starts[size_t((row + 256) * kRow)] / 8);
        // Past the first byte of the row, not next to a 0xFF byte.
        size_t at;
        do {
            at = 1 + size_t(rng() % (rowBytes - 2));
        } while (j[kept + at - 1] == 0xFF || j[kept + at] == 0xFF);
        Bytes inKept = j, inSkipped = j;
        if (round % 2) {
            // Any value but 0xFF.
            const auto value = uint8_t(rng() % 255);
            inKept[kept + at] = value;
            inSkipped[skipped + at] = value;
        } else {
            // Sixteen 1-bits: a code that no table of these has.
            const Bytes ones = {0xFF, 0x00, 0xFF, 0x00};
            inSkipped.insert(inSkipped.begin() + std::ptrdiff_t(skipped + at), ones.begin(),
                             ones.end());
            inKept.insert(inKept.begin() + std::ptrdiff_t(kept + at), ones.begin(), ones.end());
        }
        const int result = OpenResult(inKept);
        EXPECT_EQ(result, OpenResult(inSkipped)) << "round " << round << ", row " << row;
        ++results[result];
    }
    // Damage that runs into a marker as well as damage found where it is.
    EXPECT_GT(results[LJT_ERR_HUFFMAN], 10);
    EXPECT_GT(results[LJT_ERR_RESTART], 10);
}

TEST(LjtEntropy, ProgressEveryFivePercentAndCancel) {
    HandStream s = GreyStream(8 * 100, 8 * 10, 1000);
    Bytes j = s.Build();
    std::vector<int> seen;
    // The lambda captures nothing, so it converts to a plain function pointer and reaches the
    // vector through user. Returning 0 lets the work go on.
    auto record = [](void* user, int percent) {
        static_cast<std::vector<int>*>(user)->push_back(percent);
        return 0;
    };
    CMemInputStream in(j.data(), static_cast<unsigned>(j.size()));
    auto ctx = std::make_unique<LjtContext>();
    ASSERT_EQ(ljt_open(ctx.get(), &in, 0, record, 4, &seen), LJT_OK);
    ljt_release(ctx.get());
    std::vector<int> expect;
    for (int p = 5; p <= 100; p += 5) expect.push_back(p);
    EXPECT_EQ(seen, expect);

    auto cancel = [](void*, int percent) { return percent >= 50 ? 1 : 0; };
    // A nonzero return stops the index pass, here at the report of 50 percent, and the half-built
    // index must be freed before ljt_open returns.
    EXPECT_EQ(ljt_open(ctx.get(), &in, 0, cancel, 4, nullptr), LJT_ERR_CALLBACK);
    EXPECT_EQ(ctx->mcuBitPos, nullptr);
}

// Reports fall where the percent first exceeds the last report by more than
// the step, whatever the MCU count and the step.
TEST(LjtEntropy, ProgressFallsDueAtEveryCountAndStep) {
    struct Case {
        int mcus, step;
    };
    for (const Case& c : {Case{3, 4}, Case{7, 0}, Case{7, -1}, Case{7, 33}, Case{999, 4},
                          Case{1000, 9}, Case{5, 200}}) {
        SCOPED_TRACE(std::to_string(c.mcus) + " MCUs, step " + std::to_string(c.step));
        HandStream s = GreyStream(8 * c.mcus, 8, c.mcus);
        Bytes j = s.Build();
        std::vector<int> seen;
        auto record = [](void* user, int percent) {
            static_cast<std::vector<int>*>(user)->push_back(percent);
            return 0;
        };
        CMemInputStream in(j.data(), static_cast<unsigned>(j.size()));
        auto ctx = std::make_unique<LjtContext>();
        ASSERT_EQ(ljt_open(ctx.get(), &in, 0, record, c.step, &seen), LJT_OK);
        ljt_release(ctx.get());
        std::vector<int> expect;
        for (int m = 0, last = 0; m < c.mcus; ++m) {
            const int percent = (m + 1) * 100 / c.mcus;
            if (percent > last + c.step) expect.push_back(last = percent);
        }
        EXPECT_EQ(seen, expect);
    }
}

// A view holds no index of its own. Releasing it clears the view but must leave the source's index
// in place, since the source context remains the owner.
TEST(LjtEntropy, ReleaseFreesOnceAndViewsNothing) {
    Bytes j = ColourStream().Build();
    CMemInputStream in(j.data(), static_cast<unsigned>(j.size()));
    auto ctx = std::make_unique<LjtContext>();
    auto view = std::make_unique<LjtContext>();
    ASSERT_EQ(ljt_open(ctx.get(), &in, 0, nullptr, 4, nullptr), LJT_OK);
    ASSERT_EQ(ljt_transform(ctx.get(), LJT_OP_FLIP_H, view.get()), LJT_OK);
    EXPECT_EQ(view->mcuBitPos, nullptr);
    ljt_release(view.get());
    EXPECT_EQ(view->scanParsed, 0);
    EXPECT_NE(ctx->mcuBitPos, nullptr);  // the view freed nothing
    ljt_release(ctx.get());
    EXPECT_EQ(ctx->mcuBitPos, nullptr);
    ljt_release(ctx.get());  // second call: nothing to free (ASan would catch a double free)
}

TEST(LjtResults, TextTable) {
    EXPECT_STREQ(ljt_result_text(LJT_OK), "OK");
    EXPECT_STREQ(ljt_result_text(LJT_ERR_NEEDS_PADDING), "Dimensions need padding");
    EXPECT_STREQ(ljt_result_text(LJT_ERR_HUFF_HOLES), "Huffman table has holes");
    EXPECT_STREQ(ljt_result_text(LJT_ERR_RATE_CONTROL), "Rate control failed");
    EXPECT_STREQ(ljt_result_text(LJT_ERR_DATA_ENDS_EARLY), "The picture data ends early");
    // LJT_RESULT_COUNT is one past the last code, so this and -1 test both ends of the range
    // check.
    EXPECT_STREQ(ljt_result_text(LJT_RESULT_COUNT), "Unknown");
    EXPECT_STREQ(ljt_result_text(-1), "Unknown");
}

// The reason a caller gives for a refusal names what the engine met, from
// the code and the context it failed on.
TEST(LjtResults, FailureSaysWhatTheEngineRefused) {
    const struct {
        std::function<void(Parsed&)> mutate;
        lmr::Fault fault;
        const char* reason;
    } cases[] = {
        {[](Parsed& p) { Find(p, 0xC0)->marker = 0xC3; }, lmr::Fault::Unsupported,
         "lossless JPEG is not supported"},
        {[](Parsed& p) { Find(p, 0xC0)->marker = 0xCB; }, lmr::Fault::Unsupported,
         "lossless JPEG is not supported"},
        {[](Parsed& p) { Find(p, 0xC0)->marker = 0xC6; }, lmr::Fault::Unsupported,
         "hierarchical JPEG is not supported"},
        {[](Parsed& p) { Find(p, 0xC0)->body[0] = 12; }, lmr::Fault::Unsupported,
         "12-bit samples are not supported"},
        {[](Parsed& p) { SetSofComponents(p, 5, 0x11); }, lmr::Fault::Unsupported,
         "pictures with 5 colour components are not supported"},
        {[](Parsed& p) { Find(p, 0xC0)->body[3] = Find(p, 0xC0)->body[4] = 0; },
         lmr::Fault::Corrupt, "the JPEG headers are damaged: a frame of width 0"},
        {[](Parsed& p) { Find(p, 0xC0)->body[1] = Find(p, 0xC0)->body[2] = 0; },
         lmr::Fault::Unsupported,
         "the file uses a JPEG feature that is not supported: a frame of height 0, whose height a "
         "DNL marker would give"},
        {[](Parsed& p) { Find(p, 0xC0)->body[4] = 40; }, lmr::Fault::Truncated,
         "the picture data ends early: the marker 0xD9 inside MCU 5 of 6"},
    };
    for (const auto& c : cases) {
        Parsed p = Split(ColourStream().Build());
        c.mutate(p);
        auto ctx = std::make_unique<LjtContext>();
        const int result = Open(Join(p), ctx.get());
        ASSERT_NE(result, LJT_OK) << c.reason;
        const lmr::Status why = ljt_failure(result, ctx.get());
        EXPECT_EQ(why.fault(), c.fault) << c.reason;
        EXPECT_EQ(why.reason(), c.reason);
    }
    // Without the context of an open, only the code speaks.
    EXPECT_EQ(ljt_failure(LJT_ERR_CORRUPT).reason(), "the JPEG headers are damaged");
    EXPECT_EQ(ljt_failure(LJT_ERR_CALLBACK).fault(), lmr::Fault::Cancelled);
    EXPECT_EQ(ljt_failure(LJT_ERR_BAD_OPCODE).reason(), "engine: Bad opcode");
    EXPECT_EQ(ljt_failure(LJT_RESULT_COUNT).reason(), "engine: Unknown");
    EXPECT_TRUE(ljt_failure(LJT_OK).ok());
}

}  // namespace
}  // namespace ljt_test
