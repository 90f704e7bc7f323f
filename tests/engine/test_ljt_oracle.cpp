// The engine against independent oracles: jpegtran -perfect for pictures whose
// blocks fill every component, libjpeg decoding for everything, and the
// pixel-domain transform for pictures with partial edge blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "io/mem_input_stream.h"
#include "ljt_test_support.h"

namespace ljt_test {
namespace {

// Turns JPEGs with each of the eight opcodes and compares the results with what other tools make
// of the same source. Whole-MCU crops are compressed by cjpeg, turned by the engine and by
// jpegtran -perfect, and compared in pixels and coefficients; a second test stacks one view on
// another and compares the blocks in memory. Pictures with partial blocks are compared with the
// decoded source moved by TransformPixels, and the padding past their edges is measured too. The
// tables here are indexed by opcode, so their order must follow the engine's numbering.
const char* const kJpegtranFlag[8] = {
    "",           "-flip horizontal", "-flip vertical", "-rotate 180",
    "-transpose", "-rotate 90",       "-rotate 270",    "-transverse"};
// Opcodes 5 and 6, the two quarter turns, undo each other; every other opcode is its own inverse.
// Opcode 5 followed by kInverse[5] = 6 therefore restores the picture.
const int kInverse[8] = {0, 1, 2, 3, 4, 6, 5, 7};

// One source for the whole-MCU tests. The crop must be a whole number of MCUs under its sampling,
// because jpegtran -perfect fails otherwise.
struct OracleCase {
    const char* bmp;
    int cropW, cropH;
    const char* sampling;  // cjpeg options
    // cjpeg reads a plain number as MCU rows and a number followed by B as MCUs, so "-restart 3B"
    // sets an interval of three MCUs.
    const char* restart;
    // GoogleTest accepts only letters, digits and underscores in these names, so "-sample 2x1"
    // with "-restart 1" becomes "vgl_6__sample_2x1__restart_1". Five characters of the bitmap's
    // name are kept: a new bitmap must differ from the others within them, or two cases get the
    // same name.
    std::string Name() const {
        std::string n = std::string(bmp).substr(0, 5) + "_" + sampling + "_" + restart;
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    }
};

bool ToolsPresent() {
    return HaveTool("cjpeg") && HaveTool("jpegtran");
}

// Compresses a cropped (or, where it is smaller, tiled) test bitmap with
// cjpeg; empty when unavailable.
Bytes MakeJpeg(const TempDir& tmp, const char* bmp, int w, int h, const std::string& options,
               const std::string& tag) {
    Image img = LoadBmp(TestImage(bmp));
    if (img.width == 0 || img.height == 0) return {};
    std::string ppm = tmp.Path(tag + ".ppm"), jpg = tmp.Path(tag + ".jpg");
    WritePpm(ppm, Crop(img, 0, 0, w, h));
    if (!RunTool("cjpeg",
                 "-quality 88 " + options + " -outfile " + Quoted(jpg) + " " + Quoted(ppm)))
        return {};
    return ReadFile(jpg);
}

class LjtOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(LjtOracle, EveryOpcodeMatchesJpegtranPerfect) {
    ASSERT_TRUE(ToolsPresent())
        << "cjpeg/jpegtran not found (libjpeg-turbo-progs; on Windows, LMR_JPEG_TOOLS_DIR)";
    const OracleCase& oc = GetParam();
    TempDir tmp;
    Bytes src = MakeJpeg(tmp, oc.bmp, oc.cropW, oc.cropH,
                         std::string(oc.sampling) + " " + oc.restart, "src");
    ASSERT_FALSE(src.empty()) << "test bitmap " << oc.bmp << " missing";
    WriteFile(tmp.Path("src.jpg"), src);
    Image srcPixels;
    ASSERT_TRUE(Decode(src, &srcPixels));

    for (int op = 0; op < 8; ++op) {
        SCOPED_TRACE("opcode " + std::to_string(op));
        Bytes out;
        ASSERT_EQ(EngineTransform(src, op, &out), LJT_OK);
        Image mine;
        ASSERT_TRUE(Decode(out, &mine));
        if (op == 0) {
            // Opcode 0 is held to more than equal pixels: the entropy-coded bytes must match the
            // source too, so no jpegtran reference is made for it.
            EXPECT_EQ(mine.px, srcPixels.px);
            // The same Huffman procedure and padding give the same entropy-coded bytes.
            size_t b0, e0, b1, e1;
            ASSERT_TRUE(ScanData(src, &b0, &e0));
            ASSERT_TRUE(ScanData(out, &b1, &e1));
            EXPECT_TRUE(Bytes(src.begin() + b0, src.begin() + e0) ==
                        Bytes(out.begin() + b1, out.begin() + e1));
        } else {
            std::string ref = tmp.Path("ref" + std::to_string(op) + ".jpg");
            // With -perfect, jpegtran fails rather than leave edge blocks unturned, so this
            // assertion also confirms that the source has whole MCUs in the directions the opcode
            // needs.
            ASSERT_TRUE(RunTool("jpegtran", std::string("-perfect ") + kJpegtranFlag[op] +
                                                " -outfile " + Quoted(ref) + " " +
                                                Quoted(tmp.Path("src.jpg"))));
            Bytes refBytes = ReadFile(ref);
            Image theirs;
            ASSERT_TRUE(Decode(refBytes, &theirs));
            ASSERT_EQ(mine.width, theirs.width);
            ASSERT_EQ(mine.height, theirs.height);
            EXPECT_TRUE(mine.px == theirs.px) << "decoded pixels differ from jpegtran";
            ExpectSameCoefficients(out, refBytes, "vs jpegtran");
        }
        // The inverse opcode, applied to the output, gives back the source's coefficients.
        Bytes back;
        ASSERT_EQ(EngineTransform(out, kInverse[op], &back), LJT_OK);
        ExpectSameCoefficients(back, src, "opcode then inverse");
    }
}

// Reads the blocks through two stacked views, with no file written in between, so a mismatch here
// points at the views and not at the scan writer.
TEST_P(LjtOracle, ViewOfViewWithInverseGivesSourceBlocks) {
    ASSERT_TRUE(ToolsPresent())
        << "cjpeg not found (libjpeg-turbo-progs; on Windows, LMR_JPEG_TOOLS_DIR)";
    const OracleCase& oc = GetParam();
    TempDir tmp;
    Bytes src = MakeJpeg(tmp, oc.bmp, oc.cropW, oc.cropH,
                         std::string(oc.sampling) + " " + oc.restart, "src");
    ASSERT_FALSE(src.empty()) << "test bitmap missing";
    CMemInputStream in(src.data(), static_cast<unsigned>(src.size()));
    auto ctx = std::make_unique<LjtContext>();
    ASSERT_EQ(ljt_open(ctx.get(), &in, 0, nullptr, 4, nullptr), LJT_OK);
    // An opcode and its inverse together restore the MCU layout, so the source's MCU count and the
    // index m serve for v2 as well.
    const int32_t n = ctx->mcusPerRow * ctx->mcuRows;
    std::vector<LjtBlock> a(LJT_MAX_BLOCKS_PER_MCU), b(LJT_MAX_BLOCKS_PER_MCU);
    for (int op = 1; op < 8; ++op) {
        auto v1 = std::make_unique<LjtContext>();
        auto v2 = std::make_unique<LjtContext>();
        ASSERT_EQ(ljt_transform(ctx.get(), op, v1.get()), LJT_OK);
        ASSERT_EQ(ljt_transform(v1.get(), kInverse[op], v2.get()), LJT_OK);
        for (int32_t m = 0; m < n; ++m) {
            ljt_get_mcu(ctx.get(), m, a.data());
            ljt_get_mcu(v2.get(), m, b.data());
            for (int i = 0; i < ctx->blocksPerMcu; ++i) {
                ASSERT_EQ(a[i].dc, b[i].dc) << "op " << op << " mcu " << m;
                ASSERT_EQ(a[i].count, b[i].count) << "op " << op << " mcu " << m;
                // Only the first count entries are compared, since both buffers are reused from
                // one MCU to the next.
                for (int k = 0; k < a[i].count; ++k) {
                    ASSERT_EQ(a[i].coef[k].pos, b[i].coef[k].pos);
                    ASSERT_EQ(a[i].coef[k].bits, b[i].coef[k].bits);
                    ASSERT_EQ(a[i].coef[k].size, b[i].coef[k].size);
                }
            }
        }
        // Released in the reverse order of creation, as v2 was made from v1 and v1 from ctx.
        ljt_release(v2.get());
        ljt_release(v1.get());
    }
    ljt_release(ctx.get());
}

std::vector<OracleCase> OracleCases() {
    std::vector<OracleCase> v;
    const char* samplings[] = {"-sample 1x1", "-sample 2x1", "-sample 2x2", "-grayscale"};
    const char* restarts[] = {"-restart 0", "-restart 1", "-restart 3B"};
    for (const char* s : samplings)
        for (const char* r : restarts) {
            v.push_back({"nightshot_iso_100.bmp", 192, 144, s, r});
            v.push_back({"vgl_6548_0026a.bmp", 128, 80, s, r});
        }
    // Rows of several kilobytes, so that a fetch reloads its chunk inside a
    // row, walking forwards and backwards; intervals that end inside rows.
    v.push_back({"nightshot_iso_100.bmp", 192, 144, "-quality 100 -sample 2x2", "-restart 5B"});
    v.push_back({"nightshot_iso_100.bmp", 192, 144, "-quality 100 -grayscale", "-restart 7B"});
    v.push_back({"nightshot_iso_100.bmp", 192, 144, "-quality 100 -sample 1x1", "-restart 0"});
    // Rows of more MCUs than the writer fetches in one run, and intervals
    // that end inside a run.
    v.push_back({"nightshot_iso_100.bmp", 576, 48, "-grayscale", "-restart 45"});
    v.push_back({"nightshot_iso_100.bmp", 576, 48, "-sample 1x1", "-restart 17"});
    v.push_back({"vgl_6548_0026a.bmp", 48, 576, "-grayscale", "-restart 2"});
    return v;
}

INSTANTIATE_TEST_SUITE_P(WholeMcus, LjtOracle, ::testing::ValuesIn(OracleCases()),
                         [](const auto& info) { return info.param.Name(); });

// ---- partial edge blocks ----------------------------------------------------

struct EdgeCase {
    // Used unchanged as the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    int w, h;
    const char* options;
};

class LjtEdge : public ::testing::TestWithParam<EdgeCase> {};

// Source pictures with partial blocks: cropped from the large photograph,
// scaled down by djpeg, so that real picture content reaches the edges.
Bytes MakeEdgeSource(const TempDir& tmp, const EdgeCase& ec) {
    std::string photo = TestImage("photo-5120x2880-420.jpg");
    std::string small = tmp.Path("small.ppm");
    if (!RunTool("djpeg", "-scale 1/4 -ppm -outfile " + Quoted(small) + " " + Quoted(photo)))
        return {};
    Bytes ppm = ReadFile(small);
    // Parse the PPM header written by djpeg: "P6\n<w> <h>\n255\n".
    int w = 0, h = 0, maxv = 0, off = 0;
    // %n stores the number of characters read and is not counted in the return value, so 3 means
    // that all the numbers were found. For "P6\n1280 720\n255\n" off is 15, just past 255; the one
    // whitespace byte after it is skipped below and the samples start at 16.
    if (std::sscanf(reinterpret_cast<const char*>(ppm.data()), "P6 %d %d %d%n", &w, &h, &maxv,
                    &off) != 3)
        return {};
    Image img;
    img.width = w;
    img.height = h;
    img.px.assign(ppm.begin() + off + 1, ppm.begin() + off + 1 + size_t(w) * h * 3);
    // The crop starts at column 37 and row 21, so a margin of 40 both ways keeps it inside the
    // picture.
    if (w < ec.w + 40 || h < ec.h + 40) return {};
    std::string crop = tmp.Path("crop.ppm"), jpg = tmp.Path("edge.jpg");
    WritePpm(crop, Crop(img, 37, 21, ec.w, ec.h));
    if (!RunTool("cjpeg", std::string("-quality 90 ") + ec.options + " -outfile " + Quoted(jpg) +
                              " " + Quoted(crop)))
        return {};
    return ReadFile(jpg);
}

// Rewrites the SOF size so that a decoder shows the whole block grid.
Bytes WithFrameSize(Bytes j, int w, int h) {
    // Starts after SOI and steps from segment to segment. The bound keeps the last byte written, p
    // + 8, inside the data.
    for (size_t p = 2; p + 9 < j.size();) {
        int code = j[p + 1];
        size_t len = (size_t(j[p + 2]) << 8) | j[p + 3];
        if (code == 0xC0 || code == 0xC1) {
            // After the marker, the length and the precision byte come the height and then the
            // width, each with its high byte first. A width of 240 is written as 0x00, 0xF0.
            j[p + 5] = uint8_t(h >> 8);
            j[p + 6] = uint8_t(h);
            j[p + 7] = uint8_t(w >> 8);
            j[p + 8] = uint8_t(w);
            break;
        }
        p += 2 + len;
    }
    return j;
}

TEST_P(LjtEdge, MatchesPixelTransformAndRepeatsEdges) {
    ASSERT_TRUE(HaveTool("cjpeg") && HaveTool("djpeg"))
        << "cjpeg/djpeg not found (libjpeg-turbo-progs; on Windows, LMR_JPEG_TOOLS_DIR)";
    const EdgeCase& ec = GetParam();
    TempDir tmp;
    Bytes src = MakeEdgeSource(tmp, ec);
    ASSERT_FALSE(src.empty()) << "photograph missing";
    Image srcPixels;
    ASSERT_TRUE(Decode(src, &srcPixels));
    CMemInputStream in(src.data(), static_cast<unsigned>(src.size()));
    auto ctx = std::make_unique<LjtContext>();
    ASSERT_EQ(ljt_open(ctx.get(), &in, 0, nullptr, 4, nullptr), LJT_OK);

    // Tells whether any component's content is moved off its source block grid under this opcode,
    // which decides the PSNR limit below.
    auto view_shifted = [&](int op) {
        LjtContext v;
        ljt_transform(ctx.get(), op, &v);
        for (int c = 0; c < v.numComponents; ++c)
            if (v.components[c].shiftX || v.components[c].shiftY) return true;
        return false;
    };
    for (int op = 0; op < 8; ++op) {
        SCOPED_TRACE("opcode " + std::to_string(op));
        Bytes out;
        ASSERT_EQ(EngineTransform(src, op, &out), LJT_OK);
        Image mine;
        ASSERT_TRUE(Decode(out, &mine));
        Image expect = TransformPixels(srcPixels, op);
        ASSERT_EQ(mine.width, expect.width);
        ASSERT_EQ(mine.height, expect.height);
        double psnr = Psnr(mine, expect);
        std::printf("[ edge ] %s opcode %d: PSNR %.2f dB\n", ec.name, op, psnr);
        const bool shifted = view_shifted(op);
        // Shifted content is re-quantised on a new block grid, which costs what a
        // fresh compression at the same quality costs; the rest is exact or
        // differs only by the decoder's rounding of transposed blocks.
        EXPECT_GE(psnr, shifted ? 32.0 : 55.0);

        // Past the picture edge, luma repeats the last picture column or row.
        auto view = std::make_unique<LjtContext>();
        ASSERT_EQ(ljt_transform(ctx.get(), op, view.get()), LJT_OK);
        const LjtComponent& y = view->components[0];
        // The size of the whole MCU grid in samples. A 234 x 154 picture in 4:2:0 has 15 x 10 MCUs
        // of 16 x 16, so the grid is 240 x 160, and decoding at that size makes the padding
        // visible.
        const int fullW = view->mcusPerRow * view->maxH * 8, fullH = view->mcuRows * view->maxV * 8;
        Image grid;
        ASSERT_TRUE(Decode(WithFrameSize(out, fullW, fullH), &grid, true));
        // The padding is lossy-coded like everything else: measure its mean
        // deviation from the repeated edge, against the deviation between the
        // last two picture columns (rows) as the scale of real detail.
        if (y.shiftX > 0) {
            // dev sums the padding's distance from the last picture column and detail the step
            // between the last two picture columns; n counts padding samples over all rows.
            double dev = 0, detail = 0;
            int n = 0;
            for (int r = 0; r < mine.height; ++r) {
                detail +=
                    std::abs(grid.At(y.sampleWidth - 2, r, 0) - grid.At(y.sampleWidth - 1, r, 0));
                // With sampleWidth 234 and blockWidth 30 this visits columns 234 to 239 of each
                // row.
                for (int x = y.sampleWidth; x < y.blockWidth * 8; ++x, ++n)
                    dev += std::abs(grid.At(x, r, 0) - grid.At(y.sampleWidth - 1, r, 0));
            }
            // A shifted component must have padding: with none, n stays 0, dev becomes NaN and the
            // check below fails.
            dev /= n;
            // detail is only printed, as a scale for reading dev; it takes no part in the check.
            detail /= mine.height;
            std::printf(
                "[ edge ]   columns past the edge: mean deviation %.2f (edge detail %.2f)\n", dev,
                detail);
            EXPECT_LE(dev, 5.0) << "columns past the right edge";
        }
        // The same measurement turned by a quarter: rows below the last picture row, compared
        // column by column.
        if (y.shiftY > 0) {
            double dev = 0, detail = 0;
            int n = 0;
            for (int x = 0; x < mine.width; ++x) {
                detail +=
                    std::abs(grid.At(x, y.sampleHeight - 2, 0) - grid.At(x, y.sampleHeight - 1, 0));
                for (int r = y.sampleHeight; r < y.blockHeight * 8; ++r, ++n)
                    dev += std::abs(grid.At(x, r, 0) - grid.At(x, y.sampleHeight - 1, 0));
            }
            dev /= n;
            detail /= mine.width;
            std::printf("[ edge ]   rows past the edge: mean deviation %.2f (edge detail %.2f)\n",
                        dev, detail);
            EXPECT_LE(dev, 5.0) << "rows past the bottom edge";
        }
        ljt_release(view.get());
    }
    ljt_release(ctx.get());
}

INSTANTIATE_TEST_SUITE_P(
    PartialBlocks, LjtEdge,
    ::testing::Values(EdgeCase{"444_227x149", 227, 149, "-sample 1x1"},
                      EdgeCase{"420_234x154", 234, 154, "-sample 2x2"},
                      EdgeCase{"422_108x60", 108, 60, "-sample 2x1 -restart 2"},
                      EdgeCase{"grey_100x61", 100, 61, "-grayscale"},
                      // Rows of more MCUs than one run of the
                      // fetch; intervals that end inside runs.
                      EdgeCase{"grey_517x45", 517, 45, "-grayscale -restart 45"},
                      EdgeCase{"grey_45x517", 45, 517, "-grayscale -restart 4"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plane of the decoded picture's chroma (1 Cb, 2 Cr), computed from its
// colours as the decoder's conversion inverts it.
std::vector<double> ChromaPlane(const Image& img, int which) {
    std::vector<double> plane(static_cast<size_t>(img.width) * img.height);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const double r = img.At(x, y, 0), g = img.At(x, y, 1), b = img.At(x, y, 2);
            plane[static_cast<size_t>(y) * img.width + x] =
                which == 1 ? 128 - 0.168736 * r - 0.331264 * g + 0.5 * b
                           : 128 + 0.5 * r - 0.418688 * g - 0.081312 * b;
        }
    return plane;
}

// Mean squared difference of plane a against plane b moved by (dx, dy),
// over the inside of the picture (a margin of 4 samples left out).
double PlaneError(const std::vector<double>& a, const std::vector<double>& b, int w, int h, int dx,
                  int dy) {
    double se = 0;
    int n = 0;
    for (int y = 4; y < h - 4; ++y)
        for (int x = 4; x < w - 4; ++x, ++n) {
            const double d =
                a[static_cast<size_t>(y) * w + x] - b[static_cast<size_t>(y + dy) * w + (x + dx)];
            se += d * d;
        }
    return se / n;
}

// The move of b that best fits a, within 3 samples either way.
std::pair<int, int> BestFit(const std::vector<double>& a, const std::vector<double>& b, int w,
                            int h) {
    std::pair<int, int> best{0, 0};
    double least = PlaneError(a, b, w, h, 0, 0);
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            const double e = PlaneError(a, b, w, h, dx, dy);
            if (e < least) least = e, best = {dx, dy};
        }
    return best;
}

struct ChromaCase {
    EdgeCase edge;
    // Whether the decoder shows the chroma of every sample at its centre
    // (libjpeg's smooth upsampling of factors 2). It widens factor 4 into
    // boxes, against which a turn whose edge moves by a quarter sample fits
    // best one sample away: as the same turn through the pixels does.
    bool centred;
};

class LjtEdgeChroma : public ::testing::TestWithParam<ChromaCase> {};

// Subsampled pictures whose size is not whole samples of the chroma grid: a
// turn that moves the partial edge to the left or top must keep the colour
// planes on the brightness, and cost no more than decoding, turning and
// compressing again at the source's quality.
TEST_P(LjtEdgeChroma, ColourStaysOnTheBrightness) {
    ASSERT_TRUE(HaveTool("cjpeg") && HaveTool("djpeg"))
        << "cjpeg/djpeg not found (libjpeg-turbo-progs; on Windows, LMR_JPEG_TOOLS_DIR)";
    const EdgeCase& ec = GetParam().edge;
    TempDir tmp;
    Bytes src = MakeEdgeSource(tmp, ec);
    ASSERT_FALSE(src.empty()) << "photograph missing";
    Image srcPixels;
    ASSERT_TRUE(Decode(src, &srcPixels));
    for (int op = 1; op < 8; ++op) {
        SCOPED_TRACE("opcode " + std::to_string(op));
        Bytes out;
        ASSERT_EQ(EngineTransform(src, op, &out), LJT_OK);
        Image mine;
        ASSERT_TRUE(Decode(out, &mine));
        const Image expect = TransformPixels(srcPixels, op);
        ASSERT_EQ(mine.width, expect.width);
        ASSERT_EQ(mine.height, expect.height);
        const int w = mine.width, h = mine.height;
        // The same turn through the pixels, compressed again as the source was.
        const std::string ppm = tmp.Path("turned.ppm"), jpg = tmp.Path("turned.jpg");
        WritePpm(ppm, expect);
        ASSERT_TRUE(RunTool("cjpeg", std::string("-quality 90 ") + ec.options + " -outfile " +
                                         Quoted(jpg) + " " + Quoted(ppm)));
        Image recoded;
        ASSERT_TRUE(Decode(ReadFile(jpg), &recoded));
        double error = 0, peerError = 0;
        for (int which = 1; which <= 2; ++which) {
            SCOPED_TRACE(which == 1 ? "Cb" : "Cr");
            const auto a = ChromaPlane(mine, which), b = ChromaPlane(expect, which);
            const auto peer = ChromaPlane(recoded, which);
            const auto fit = BestFit(a, b, w, h);
            std::printf("[ chroma ] %s opcode %d %s: offset (%d, %d)\n", ec.name, op,
                        which == 1 ? "Cb" : "Cr", fit.first, fit.second);
            if (GetParam().centred) {
                EXPECT_EQ(fit, std::make_pair(0, 0));
            } else {
                EXPECT_LE(std::abs(fit.first), 1);
                EXPECT_LE(std::abs(fit.second), 1);
            }
            error += PlaneError(a, b, w, h, 0, 0);
            peerError += PlaneError(peer, b, w, h, 0, 0);
        }
        // Both chroma planes as one measure: a plane may be a few hundredths
        // of a decibel either way, being quantised afresh. Where the turn
        // keeps factor 4 across, the blend is the very chroma that the peer's
        // downsampling computes, and the two differ by their rounding alone.
        const double psnr = 10.0 * std::log10(2 * 255.0 * 255.0 / error);
        const double peerPsnr = 10.0 * std::log10(2 * 255.0 * 255.0 / peerError);
        std::printf("[ chroma ] %s opcode %d: %.2f dB, recoded %.2f dB\n", ec.name, op, psnr,
                    peerPsnr);
        EXPECT_GE(psnr, peerPsnr - (GetParam().centred ? 0.0 : 0.05));
    }
}

INSTANTIATE_TEST_SUITE_P(
    SubsampledPartialBlocks, LjtEdgeChroma,
    ::testing::Values(ChromaCase{{"420_101x77", 101, 77, "-sample 2x2"}, true},
                      ChromaCase{{"420_643x485", 643, 485, "-sample 2x2"}, true},
                      ChromaCase{{"422_101x77", 101, 77, "-sample 2x1"}, true},
                      ChromaCase{{"440_101x77", 101, 77, "-sample 1x2"}, true},
                      ChromaCase{{"411_203x61", 203, 61, "-sample 4x1"}, false},
                      ChromaCase{{"411_101x61", 101, 61, "-sample 4x1"}, false}),
    [](const auto& info) { return std::string(info.param.edge.name); });

// 227 x 149 in 4:2:0: no whole number of MCUs either way, and 227 / 2 not
// exact. Every opcode turns it at its own size, as jpegtran -trim turns the
// whole MCUs: jpegtran drops the partial edge that the turn brings to the left
// or top, where the engine keeps it and re-codes. Copy and transpose keep
// every block in place and give jpegtran's very coefficients; the others
// match jpegtran's pixels beside the kept edge within a fresh compression's loss.
TEST(LjtEdge, TestorigTurnsByEveryOpcodeAsJpegtranTrims) {
    ASSERT_TRUE(HaveTool("jpegtran"))
        << "jpegtran not found (libjpeg-turbo-progs; on Windows, LMR_JPEG_TOOLS_DIR)";
    const std::string source = TestImage("testorig.jpg");
    Bytes j = ReadFile(source);
    ASSERT_FALSE(j.empty()) << "testorig.jpg missing";
    TempDir tmp;
    for (int op = 0; op < 8; ++op) {
        SCOPED_TRACE("opcode " + std::to_string(op));
        Bytes out;
        ASSERT_EQ(EngineTransform(j, op, &out), LJT_OK);
        Image mine;
        ASSERT_TRUE(Decode(out, &mine));
        EXPECT_EQ(mine.width, op >= LJT_OP_TRANSPOSE ? 149 : 227);
        EXPECT_EQ(mine.height, op >= LJT_OP_TRANSPOSE ? 227 : 149);

        const std::string ref = tmp.Path("trim" + std::to_string(op) + ".jpg");
        ASSERT_TRUE(RunTool("jpegtran", std::string("-trim ") + kJpegtranFlag[op] + " -outfile " +
                                            Quoted(ref) + " " + Quoted(source)));
        const Bytes refBytes = ReadFile(ref);
        Image theirs;
        ASSERT_TRUE(Decode(refBytes, &theirs));
        // The partial edge jpegtran dropped is where the engine's picture begins.
        const int dx = mine.width - theirs.width, dy = mine.height - theirs.height;
        if (op == LJT_OP_COPY || op == LJT_OP_TRANSPOSE) {
            ASSERT_EQ(dx, 0);
            ASSERT_EQ(dy, 0);
            ExpectSameCoefficients(out, refBytes, "vs jpegtran");
            EXPECT_TRUE(mine.px == theirs.px) << "decoded pixels differ from jpegtran";
            continue;
        }
        ASSERT_TRUE(dx == 0 || dx == 3 || dx == 5) << dx;  // 227 -> 224, 149 -> 144
        ASSERT_TRUE(dy == 0 || dy == 3 || dy == 5) << dy;
        const double psnr = Psnr(Crop(mine, dx, dy, theirs.width, theirs.height), theirs);
        std::printf("[ testorig ] opcode %d against jpegtran -trim: PSNR %.2f dB\n", op, psnr);
        EXPECT_GE(psnr, 32.0);
    }
}

}  // namespace
}  // namespace ljt_test
