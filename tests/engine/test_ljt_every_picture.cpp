// Pictures of every kind the engine turns, from tests/data/engine: samplings
// within 1..4 (4:2:0, 4:2:2, 4:4:0, 4:1:1, 3:1:1, mixed), sizes that are no
// whole number of MCUs, four components (CMYK, YCCK), restart intervals and
// optimized Huffman tables. Oracles: jpegtran -perfect where it succeeds
// (identical pixels and coefficients), the pixel-domain transform where it
// refuses, and jpegtran -optimize for the size of rebuilt tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "io/mem_input_stream.h"
#include "ljt_test_support.h"

namespace ljt_test {
namespace {

const char* const kJpegtranFlag[8] = {
    "",           "-flip horizontal", "-flip vertical", "-rotate 180",
    "-transpose", "-rotate 90",       "-rotate 270",    "-transverse"};

struct Segment {
    int marker;
    size_t at, size;  // from the 0xFF, marker and length included
};

// Marker segments up to the first SOS.
std::vector<Segment> Segments(const Bytes& j) {
    std::vector<Segment> v;
    for (size_t p = 2; p + 4 <= j.size() && j[p] == 0xFF;) {
        const int code = j[p + 1];
        const size_t len = (size_t(j[p + 2]) << 8) | j[p + 3];
        v.push_back({code, p, len + 2});
        if (code == 0xDA) break;
        p += 2 + len;
    }
    return v;
}

Bytes SegmentsOf(const Bytes& j, int marker) {
    Bytes all;
    for (const Segment& s : Segments(j))
        if (s.marker == marker)
            all.insert(all.end(), j.begin() + long(s.at), j.begin() + long(s.at + s.size));
    return all;
}

// The output with the source's application segments (the Adobe segment that
// says how four components are coded) put right after SOI.
Bytes WithAppSegments(const Bytes& src, const Bytes& out) {
    Bytes j(out.begin(), out.begin() + 2);
    for (const Segment& s : Segments(src))
        if (s.marker >= 0xE0 && s.marker <= 0xEF)
            j.insert(j.end(), src.begin() + long(s.at), src.begin() + long(s.at + s.size));
    j.insert(j.end(), out.begin() + 2, out.end());
    return j;
}

// Bytes of the picture itself: the file without its application and comment
// segments.
size_t PictureBytes(const Bytes& j) {
    size_t n = j.size();
    for (const Segment& s : Segments(j))
        if ((s.marker >= 0xE0 && s.marker <= 0xEF) || s.marker == 0xFE) n -= s.size;
    return n;
}

bool SourceTablesComplete(const Bytes& src) {
    CMemInputStream in(src.data(), static_cast<unsigned>(src.size()));
    auto ctx = std::make_unique<LjtContext>();
    if (ljt_open(ctx.get(), &in, 0, nullptr, 4, nullptr) != LJT_OK) return false;
    bool complete = true;
    for (int c = 0; c < ctx->numComponents; ++c)
        complete = complete && ctx->dcTables[ctx->components[c].dcTableId].complete &&
                   ctx->acTables[ctx->components[c].acTableId].complete;
    ljt_release(ctx.get());
    return complete;
}

class LjtPictures : public ::testing::TestWithParam<const char*> {};

TEST_P(LjtPictures, EveryOpcodeMatchesJpegtranOrThePixelTransform) {
    ASSERT_TRUE(HaveTool("jpegtran")) << "jpegtran is installed by scripts/deps";
    const std::string path = DataFile(std::string("engine/") + GetParam());
    const Bytes src = ReadFile(path);
    ASSERT_FALSE(src.empty()) << path;
    Image srcPixels;
    ASSERT_TRUE(Decode(src, &srcPixels));
    const bool completeTables = SourceTablesComplete(src);
    TempDir tmp;

    for (int op = 0; op < 8; ++op) {
        SCOPED_TRACE("opcode " + std::to_string(op));
        Bytes out;
        ASSERT_EQ(EngineTransform(src, op, &out), LJT_OK);
        out = WithAppSegments(src, out);
        Image mine;
        ASSERT_TRUE(Decode(out, &mine));
        // Complete tables code anything and are kept.
        if (completeTables) {
            EXPECT_EQ(SegmentsOf(out, 0xC4), SegmentsOf(src, 0xC4));
        }

        const std::string ref = tmp.Path("ref.jpg"), opt = tmp.Path("opt.jpg");
        const std::string flag = kJpegtranFlag[op];
        if (RunTool("jpegtran", "-perfect -copy all " + flag + " -outfile " + Quoted(ref) + " " +
                                    Quoted(path))) {
            // Every block moves whole: lossless, exactly as jpegtran turns it.
            const Bytes theirs = ReadFile(ref);
            Image refPixels;
            ASSERT_TRUE(Decode(theirs, &refPixels));
            ASSERT_EQ(mine.width, refPixels.width);
            ASSERT_EQ(mine.height, refPixels.height);
            EXPECT_TRUE(mine.px == refPixels.px) << "pixels differ from jpegtran -perfect";
            ExpectSameCoefficients(out, theirs);
            if (!completeTables) {
                ASSERT_TRUE(RunTool("jpegtran", "-perfect -optimize -copy all " + flag +
                                                    " -outfile " + Quoted(opt) + " " +
                                                    Quoted(path)));
                const double ratio =
                    double(PictureBytes(out)) / double(PictureBytes(ReadFile(opt)));
                std::printf("[ size ] %s opcode %d: %.4f of jpegtran -optimize\n", GetParam(), op,
                            ratio);
                EXPECT_LE(ratio, 1.01);
            }
        } else {
            // Partial edge blocks come to the left or top: the picture is
            // moved back into place through the sample domain and kept whole.
            const Image expect = TransformPixels(srcPixels, op);
            ASSERT_EQ(mine.width, expect.width);
            ASSERT_EQ(mine.height, expect.height);
            const double psnr = Psnr(mine, expect);
            std::printf("[ edge ] %s opcode %d: PSNR %.2f dB\n", GetParam(), op, psnr);
            EXPECT_GE(psnr, 30.0);
            if (!completeTables) {
                // Against jpegtran, which leaves the partial edge blocks where
                // they were: the tables come from the turned picture's counts,
                // and the content moved through the sample domain costs what a
                // fresh compression at the same quality costs.
                ASSERT_TRUE(RunTool("jpegtran", "-optimize -copy all " + flag + " -outfile " +
                                                    Quoted(opt) + " " + Quoted(path)));
                const double ratio =
                    double(PictureBytes(out)) / double(PictureBytes(ReadFile(opt)));
                std::printf("[ size ] %s opcode %d: %.4f of jpegtran -optimize (edge path)\n",
                            GetParam(), op, ratio);
                EXPECT_LE(ratio, 1.08);
            }
        }
    }
}

// The restart interval of a stream in MCUs, 0 when it has none.
int RestartInterval(const Bytes& j) {
    for (const Segment& s : Segments(j))
        if (s.marker == 0xDD) return (j[s.at + 4] << 8) | j[s.at + 5];
    return 0;
}

// With the tables optimized, a lossless turn is no larger than jpegtran
// -optimize makes it (given the same restart interval, which jpegtran drops
// unless told): the same tables from the same counts, and the blocks of the
// MCU grid past the picture coded as jpegtran codes them, the DC of the block
// before and no AC, where a turn brings the source's to another place.
void ExpectOptimizedNoLargerThanJpegtran(const TempDir& tmp, const std::string& path) {
    const Bytes src = ReadFile(path);
    ASSERT_FALSE(src.empty()) << path;
    for (int op = 0; op < 8; ++op) {
        SCOPED_TRACE("opcode " + std::to_string(op));
        const std::string ref = tmp.Path("ref.jpg");
        const std::string flag = kJpegtranFlag[op];
        if (!RunTool("jpegtran", "-perfect -copy all " + flag + " -outfile " + Quoted(ref) + " " +
                                     Quoted(path)))
            continue;  // the edge path: re-coded
        Bytes plain, optimized;
        ASSERT_EQ(EngineTransform(src, op, &plain), LJT_OK);
        ASSERT_EQ(EngineTransform(src, op, &optimized, true, true), LJT_OK);
        plain = WithAppSegments(src, plain);
        optimized = WithAppSegments(src, optimized);
        Image a, b;
        ASSERT_TRUE(Decode(plain, &a));
        ASSERT_TRUE(Decode(optimized, &b));
        EXPECT_TRUE(a.px == b.px) << "optimizing changed the picture";
        const int interval = RestartInterval(optimized);
        const std::string restart =
            interval ? " -restart " + std::to_string(interval) + "B" : std::string();
        const std::string opt = tmp.Path("opt.jpg");
        ASSERT_TRUE(RunTool("jpegtran", "-perfect -optimize -copy all" + restart + " " + flag +
                                            " -outfile " + Quoted(opt) + " " + Quoted(path)));
        EXPECT_LE(PictureBytes(optimized), PictureBytes(ReadFile(opt)));
    }
}

TEST_P(LjtPictures, OptimizedTurnsAreNoLargerThanJpegtranOptimize) {
    TempDir tmp;
    ExpectOptimizedNoLargerThanJpegtran(tmp, DataFile(std::string("engine/") + GetParam()));
}

// Sizes whose MCU grid holds whole blocks past the picture (the width or
// height 1 to 8 samples past a multiple of 16), for the samplings that have
// them.
TEST(LjtPicturesPastTheEdge, OptimizedTurnsAreNoLargerThanJpegtranOptimize) {
    TempDir tmp;
    Image night;
    ASSERT_TRUE(Decode(ReadFile(DataFile("night-192x144.jpg")), &night));
    const std::string ppm = tmp.Path("crop.ppm");
    WritePpm(ppm, Crop(night, 0, 0, 180, 132));
    for (const char* sampling : {"2x2", "2x1", "1x2"}) {
        SCOPED_TRACE(sampling);
        const std::string jpg = tmp.Path(std::string("crop-") + sampling + ".jpg");
        ASSERT_TRUE(RunTool("cjpeg", std::string("-quality 85 -sample ") + sampling + " -outfile " +
                                         Quoted(jpg) + " " + Quoted(ppm)));
        ExpectOptimizedNoLargerThanJpegtran(tmp, jpg);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LjtPictures,
                         ::testing::Values("s444_61x43.jpg", "s420_61x43.jpg",
                                           "s422_61x43_rst1row.jpg", "s440_61x43.jpg",
                                           "s411_61x43.jpg", "s311_61x43.jpg", "mixed_64x48.jpg",
                                           "grey_61x43.jpg", "s420_192x144_opt.jpg",
                                           "s420_192x144_rst3.jpg", "s422_190x141_opt.jpg",
                                           "grey_190x141_opt.jpg", "cmyk_192x144.jpg",
                                           "ycck_61x43.jpg"),
                         [](const auto& info) {
                             std::string n = info.param;
                             n = n.substr(0, n.size() - 4);
                             return n;
                         });

int OpenResult(const Bytes& j) {
    CMemInputStream in(j.data(), static_cast<unsigned>(j.size()));
    auto ctx = std::make_unique<LjtContext>();
    const int r = ljt_open(ctx.get(), &in, 0, nullptr, 4, nullptr);
    ljt_release(ctx.get());
    return r;
}

// A file whose coded data ends early is refused, never filled in; one that
// only lacks its EOI holds the whole picture.
TEST(LjtTruncated, DataThatEndsEarlyIsRefused) {
    for (const char* name :
         {"s420_192x144_opt.jpg", "s422_61x43_rst1row.jpg", "grey_61x43.jpg", "cmyk_192x144.jpg"}) {
        SCOPED_TRACE(name);
        const Bytes j = ReadFile(DataFile(std::string("engine/") + name));
        ASSERT_FALSE(j.empty());
        const size_t scan = Segments(j).back().at + Segments(j).back().size;
        ASSERT_EQ(OpenResult(j), LJT_OK);
        EXPECT_EQ(OpenResult(Bytes(j.begin(), j.end() - 2)), LJT_OK) << "without EOI";
        for (double share : {0.0, 0.3, 0.9}) {
            const size_t cut = scan + size_t(double(j.size() - 2 - scan) * share);
            Bytes part(j.begin(), j.begin() + long(cut));
            EXPECT_EQ(OpenResult(part), LJT_ERR_DATA_ENDS_EARLY) << "cut at " << cut;
            part.insert(part.end(), {0xFF, 0xD9});
            EXPECT_EQ(OpenResult(part), LJT_ERR_DATA_ENDS_EARLY) << "cut at " << cut << ", EOI";
        }
        // The last data bytes missing.
        EXPECT_EQ(OpenResult(Bytes(j.begin(), j.end() - 4)), LJT_ERR_DATA_ENDS_EARLY);
        // Cut inside the headers.
        EXPECT_EQ(OpenResult(Bytes(j.begin(), j.begin() + long(scan - 5))),
                  LJT_ERR_DATA_ENDS_EARLY);
    }
}

// Rate control over tables built from the turned picture's counts: dropping
// coefficients makes zero runs those tables may have no code for; such
// entries are written after all, and every fitting step decodes.
TEST(LjtRebuiltTables, RateControlKeepsEveryStepCodable) {
    const Bytes src = ReadFile(DataFile("engine/s420_192x144_opt.jpg"));
    ASSERT_FALSE(src.empty());
    CMemInputStream in(src.data(), static_cast<unsigned>(src.size()));
    auto ctx = std::make_unique<LjtContext>();
    auto view = std::make_unique<LjtContext>();
    ASSERT_EQ(ljt_open(ctx.get(), &in, 0, nullptr, 4, nullptr), LJT_OK);
    ASSERT_EQ(ljt_transform(ctx.get(), LJT_OP_ROT_90_CW, view.get()), LJT_OK);
    ASSERT_EQ(view->acTables[0].complete, 0) << "the tables were expected to be rebuilt";
    LjtRateState st;
    ljt_rate_init(&st);
    size_t previous = 0;
    int r = LJT_OK;
    for (int step = 0; step < 12 && r == LJT_OK; ++step) {
        CMemOutputStream os;
        WriteHeader(view.get(), &os);
        r = ljt_write_scan_rc(view.get(), &os, nullptr, 4, nullptr, 400, &st);
        if (r == LJT_ERR_RATE_CONTROL) break;
        ASSERT_EQ(r, LJT_OK) << "step " << step;
        ljt_write_eoi(view.get(), &os);
        Image img;
        ASSERT_TRUE(Decode(os.data, &img)) << "step " << step;
        EXPECT_EQ(img.width, 144);
        if (step > 0) {
            EXPECT_LT(os.data.size(), previous) << "step " << step;
        }
        previous = os.data.size();
    }
    ljt_release(view.get());
    ljt_release(ctx.get());
}

}  // namespace
}  // namespace ljt_test
