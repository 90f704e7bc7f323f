// Progressive and arithmetic-coded input: every opcode against jpegtran, the
// result against the same picture coded baseline, the output's form
// (progressive, decodable without warnings), cut-short input refused, and the
// table builder behind the output's Huffman tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "engine/ljt_block_mask.h"
#include "engine/ljt_huffman_optimize.h"
#include "io/mem_input_stream.h"
#include "ljt_test_support.h"

namespace ljt_test {
namespace {

const char* const kJpegtranFlag[8] = {"-copy none",  "-flip horizontal", "-flip vertical",
                                      "-rotate 180", "-transpose",       "-rotate 90",
                                      "-rotate 270", "-transverse"};

// The frame marker code of a stream, 0 when none.
int FrameMarker(const Bytes& j) {
    size_t p = 2;
    while (p + 4 <= j.size() && j[p] == 0xFF) {
        const int code = j[p + 1];
        if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC)
            return code;
        p += 2 + ((size_t(j[p + 2]) << 8) | j[p + 3]);
    }
    return 0;
}

// djpeg decodes the stream and says nothing.
bool DecodesCleanly(const TempDir& tmp, const Bytes& jpeg) {
    const std::string in = tmp.Path("check.jpg"), err = tmp.Path("check.err");
    WriteFile(in, jpeg);
    const std::string cmd = jpeg_tools::ToolCommand("djpeg") + " -ppm -outfile " +
                            Quoted(tmp.Path("check.ppm")) + " " + Quoted(in) + " 2>" + Quoted(err);
    if (std::system(cmd.c_str()) != 0) return false;
    return ReadFile(err).empty();
}

// A photograph of w x h from the 192 x 144 one kept with the tests, coded by
// cjpeg with the given options.
Bytes Cjpeg(const TempDir& tmp, int w, int h, const std::string& options) {
    Image img;
    EXPECT_TRUE(Decode(ReadFile(DataFile("night-192x144.jpg")), &img));
    EXPECT_GE(img.width, w);
    EXPECT_GE(img.height, h);
    const std::string ppm = tmp.Path("src.ppm"), jpg = tmp.Path("src.jpg");
    WritePpm(ppm, Crop(img, 0, 0, w, h));
    EXPECT_TRUE(
        RunTool("cjpeg", "-quality 85 " + options + " -outfile " + Quoted(jpg) + " " + Quoted(ppm)))
        << "cjpeg " << options;
    return ReadFile(jpg);
}

Bytes Jpegtran(const TempDir& tmp, const Bytes& src, const std::string& options) {
    const std::string in = tmp.Path("jt_in.jpg"), out = tmp.Path("jt_out.jpg");
    WriteFile(in, src);
    EXPECT_TRUE(RunTool("jpegtran", options + " -outfile " + Quoted(out) + " " + Quoted(in)))
        << "jpegtran " << options;
    return ReadFile(out);
}

// ---- every opcode against jpegtran -perfect ----------------------------------

struct CodedCase {
    const char* coding;    // cjpeg options choosing the coding
    const char* sampling;  // cjpeg options
    const char* restart;
    std::string Name() const {
        std::string n = std::string(coding) + "_" + sampling + "_" + restart;
        std::string out;
        for (char c : n)
            if (isalnum(static_cast<unsigned char>(c))) out += c;
        return out;
    }
};

class LjtCoded : public ::testing::TestWithParam<CodedCase> {};

TEST_P(LjtCoded, EveryOpcodeMatchesJpegtranAndStaysInItsForm) {
    const CodedCase& cc = GetParam();
    TempDir tmp;
    const Bytes src =
        Cjpeg(tmp, 192, 144, std::string(cc.coding) + " " + cc.sampling + " " + cc.restart);
    ASSERT_FALSE(src.empty());
    const bool progressive = std::string(cc.coding).find("progressive") != std::string::npos;
    for (int op = 0; op < 8; ++op) {
        SCOPED_TRACE("opcode " + std::to_string(op));
        Bytes out;
        ASSERT_EQ(EngineTransform(src, op, &out), LJT_OK);
        EXPECT_EQ(FrameMarker(out), progressive ? 0xC2 : 0xC0);
        EXPECT_TRUE(DecodesCleanly(tmp, out));
        const Bytes ref = Jpegtran(tmp, src, std::string("-perfect ") + kJpegtranFlag[op]);
        Image mine, theirs;
        ASSERT_TRUE(Decode(out, &mine));
        ASSERT_TRUE(Decode(ref, &theirs));
        ASSERT_EQ(mine.width, theirs.width);
        ASSERT_EQ(mine.height, theirs.height);
        EXPECT_TRUE(mine.px == theirs.px) << "decoded pixels differ from jpegtran";
        ExpectSameCoefficients(out, ref, "vs jpegtran");
    }
}

std::vector<CodedCase> CodedCases() {
    std::vector<CodedCase> v;
    for (const char* coding : {"-progressive", "-arithmetic", "-arithmetic -progressive"})
        for (const char* s : {"-sample 1x1", "-sample 2x1", "-sample 2x2", "-grayscale"})
            for (const char* r : {"-restart 0", "-restart 2B"}) v.push_back({coding, s, r});
    return v;
}

INSTANTIATE_TEST_SUITE_P(WholeMcus, LjtCoded, ::testing::ValuesIn(CodedCases()),
                         [](const auto& info) { return info.param.Name(); });

// ---- the same picture coded baseline ------------------------------------------

// For a source of any size and sampling: the picture recoded losslessly as
// progressive, arithmetic and arithmetic progressive turns exactly as the
// baseline one does (same result, same coefficients, partial edges included).
struct SizeCase {
    int w, h;
    const char* options;
};

class LjtRecoded : public ::testing::TestWithParam<SizeCase> {};

void ExpectLikeBaseline(const TempDir& tmp, const Bytes& baseline) {
    for (const char* recode : {"-progressive", "-arithmetic", "-arithmetic -progressive"}) {
        SCOPED_TRACE(recode);
        const Bytes other = Jpegtran(tmp, baseline, std::string("-copy none ") + recode);
        ASSERT_FALSE(other.empty());
        for (int op = 0; op < 8; ++op) {
            SCOPED_TRACE("opcode " + std::to_string(op));
            Bytes a, b;
            const int ra = EngineTransform(baseline, op, &a);
            const int rb = EngineTransform(other, op, &b);
            ASSERT_EQ(ra, rb);
            if (ra != LJT_OK) continue;
            ExpectSameCoefficients(a, b, "vs baseline");
            EXPECT_TRUE(DecodesCleanly(tmp, b));
        }
    }
}

TEST_P(LjtRecoded, TurnsAsTheBaselinePictureDoes) {
    const SizeCase& sc = GetParam();
    TempDir tmp;
    const Bytes baseline = Cjpeg(tmp, sc.w, sc.h, sc.options);
    ASSERT_FALSE(baseline.empty());
    ExpectLikeBaseline(tmp, baseline);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LjtRecoded,
                         ::testing::Values(SizeCase{101, 75, "-sample 1x1"},
                                           SizeCase{101, 75, "-grayscale"},
                                           SizeCase{130, 67, "-sample 2x1 -restart 1"},
                                           SizeCase{97, 63, "-sample 2x2"},
                                           SizeCase{176, 120, "-sample 2x2 -restart 3"}));

TEST(LjtArithmetic, TestImageTurnsAsItsBaselineCopy) {
    TempDir tmp;
    const Bytes ari = ReadFile(DataFile("testimgari.jpg"));
    ASSERT_EQ(FrameMarker(ari), 0xC9);
    const Bytes baseline = Jpegtran(tmp, ari, "-copy none");
    for (int op = 0; op < 8; ++op) {
        Bytes a, b;
        const int ra = EngineTransform(baseline, op, &a);
        ASSERT_EQ(EngineTransform(ari, op, &b), ra) << "opcode " << op;
        if (ra == LJT_OK) ExpectSameCoefficients(a, b, "opcode " + std::to_string(op));
    }
}

// Noise at quality 100 has more symbols per block than a scan may hold in
// memory before it is written: such a scan is counted first and written by a
// second pass, with the same result. Progressive input keeps the records of
// several scans over the same blocks at once, which share that memory.
TEST(LjtArithmetic, APictureOfNoiseTurnsAsJpegtranDoes) {
    TempDir tmp;
    Image noise;
    noise.width = 64;
    noise.height = 48;
    std::mt19937 random(7);
    for (int i = 0; i < noise.width * noise.height * 3; ++i)
        noise.px.push_back(static_cast<uint8_t>(random() & 0xFF));
    const std::string ppm = tmp.Path("noise.ppm");
    WritePpm(ppm, noise);
    for (const char* coding : {"-arithmetic", "-progressive", "-progressive -arithmetic"})
        for (int op : {LJT_OP_COPY, LJT_OP_ROT_90_CW}) {
            SCOPED_TRACE(std::string(coding) + ", opcode " + std::to_string(op));
            const std::string jpg = tmp.Path("noise.jpg");
            ASSERT_TRUE(RunTool("cjpeg", std::string("-quality 100 -sample 1x1 ") + coding +
                                             " -outfile " + Quoted(jpg) + " " + Quoted(ppm)));
            const Bytes src = ReadFile(jpg);
            Bytes out;
            ASSERT_EQ(EngineTransform(src, op, &out), LJT_OK);
            ExpectSameCoefficients(out,
                                   Jpegtran(tmp, src, std::string("-perfect ") + kJpegtranFlag[op]),
                                   "vs jpegtran");
            EXPECT_TRUE(DecodesCleanly(tmp, out));
        }
}

// The arithmetic coder leaves out the zero bytes at the end of its data, and a
// flat area costs next to nothing: a large flat picture is valid in a few
// bytes of data, so the amount of data says nothing about the size a picture
// may claim.
TEST(LjtArithmetic, ALargeFlatPictureInAFewBytesTurns) {
    TempDir tmp;
    Image flat;
    flat.width = 1024;
    flat.height = 1024;
    flat.px.assign(size_t{1024} * 1024 * 3, 100);
    const std::string ppm = tmp.Path("flat.ppm"), jpg = tmp.Path("flat.jpg");
    WritePpm(ppm, flat);
    ASSERT_TRUE(RunTool("cjpeg", "-arithmetic -outfile " + Quoted(jpg) + " " + Quoted(ppm)));
    const Bytes src = ReadFile(jpg);
    size_t begin = 0, end = 0;
    ASSERT_TRUE(ScanData(src, &begin, &end));
    EXPECT_LT(end - begin, 64u) << "the data of 16384 blocks";
    Bytes out;
    ASSERT_EQ(EngineTransform(src, LJT_OP_ROT_90_CW, &out), LJT_OK);
    ExpectSameCoefficients(out, Jpegtran(tmp, src, "-perfect -rotate 90"), "vs jpegtran");
}

// ---- cut short ----------------------------------------------------------------

TEST(LjtCutShort, EveryCutOfTheCodedDataIsRefused) {
    TempDir tmp;
    for (const char* coding : {"-progressive", "-arithmetic", "-arithmetic -progressive"}) {
        SCOPED_TRACE(coding);
        const Bytes src = Cjpeg(tmp, 96, 64, std::string(coding) + " -sample 2x2");
        size_t begin = 0, end = 0;
        ASSERT_TRUE(ScanData(src, &begin, &end));
        for (int i = 1; i <= 24; ++i) {
            const size_t cut = begin + (src.size() - begin) * i / 25;
            Bytes part(src.begin(), src.begin() + static_cast<long>(cut));
            Bytes out;
            EXPECT_EQ(EngineTransform(part, LJT_OP_ROT_90_CW, &out), LJT_ERR_DATA_ENDS_EARLY)
                << "cut at " << cut << " of " << src.size();
        }
        // Without its EOI, a picture may lack its last scans.
        Bytes noEoi(src.begin(), src.end() - 2);
        Bytes out;
        EXPECT_EQ(EngineTransform(noEoi, LJT_OP_COPY, &out), LJT_ERR_DATA_ENDS_EARLY);
        EXPECT_EQ(EngineTransform(src, LJT_OP_COPY, &out), LJT_OK);
    }
}

TEST(LjtCutShort, AMissingRestartMarkerIsRefused) {
    TempDir tmp;
    Bytes src = Cjpeg(tmp, 96, 64, "-progressive -restart 1");
    // Turn the first RST1 of the data into RST3.
    size_t begin = 0, end = 0;
    ASSERT_TRUE(ScanData(src, &begin, &end));
    bool changed = false;
    for (size_t p = begin; p + 1 < src.size() && !changed; ++p)
        if (src[p] == 0xFF && src[p + 1] == 0xD1) {
            src[p + 1] = 0xD3;
            changed = true;
        }
    ASSERT_TRUE(changed);
    Bytes out;
    EXPECT_EQ(EngineTransform(src, LJT_OP_COPY, &out), LJT_ERR_RESTART);
}

// ---- damage that decodes ----------------------------------------------------------

// What jpegtran says about a stream on standard error (it exits 2 after a
// warning).
std::string JpegtranWarning(const TempDir& tmp, const Bytes& src) {
    const std::string in = tmp.Path("warn_in.jpg"), err = tmp.Path("warn.err");
    WriteFile(in, src);
    const std::string cmd = jpeg_tools::ToolCommand("jpegtran") + " -copy none -outfile " +
                            Quoted(tmp.Path("warn_out.jpg")) + " " + Quoted(in) + " 2>" +
                            Quoted(err);
    const int code = jpeg_tools::ExitCode(std::system(cmd.c_str()));
    EXPECT_TRUE(code == 0 || code == 2) << "jpegtran exit " << code;
    const Bytes text = ReadFile(err);
    return std::string(text.begin(), text.end());
}

// Bytes inserted before the n-th marker (0 the first) of the coded data
// that is one of codes.
Bytes InsertBeforeDataMarker(const Bytes& src, std::initializer_list<int> codes, int n,
                             const Bytes& extra) {
    size_t begin = 0, end = 0;
    EXPECT_TRUE(ScanData(src, &begin, &end));
    for (size_t p = begin; p + 1 < src.size(); ++p) {
        if (src[p] != 0xFF || std::find(codes.begin(), codes.end(), src[p + 1]) == codes.end())
            continue;
        if (n-- > 0) continue;
        Bytes out = src;
        out.insert(out.begin() + static_cast<long>(p), extra.begin(), extra.end());
        return out;
    }
    ADD_FAILURE() << "no such marker";
    return src;
}

// Coded data that decodes whole and still leaves bytes before a marker
// cannot be sound: a flipped bit made a code of another length. It is
// refused with what was found, where jpegtran warns "Corrupt JPEG data: N
// extraneous bytes before marker" on the same bytes (it counts only what it
// had not read ahead, so its N may be smaller at the end of a scan).
TEST(LjtDamage, BytesLeftBeforeAMarkerAreRefusedWhereJpegtranWarns) {
    TempDir tmp;
    const Bytes night = ReadFile(DataFile("night-progressive.jpg"));
    Bytes flipped = night;
    ASSERT_GT(flipped.size(), 4429u);
    flipped[4429] ^= 0x02;
    const Bytes restarts = Cjpeg(tmp, 96, 64, "-progressive -restart 1");
    const Bytes ten(10, 0x5A);
    struct {
        const char* name;
        Bytes jpeg;
        const char* says;
    } cases[] = {
        {"a bit flipped in a real picture", flipped, "1 extraneous bytes before marker 0xc4"},
        {"bytes before the next scan's tables", InsertBeforeDataMarker(night, {0xC4}, 0, ten),
         "10 extraneous bytes before marker 0xc4"},
        {"bytes before the end of the picture", InsertBeforeDataMarker(night, {0xD9}, 0, ten),
         "10 extraneous bytes before marker 0xd9"},
        {"a stuffed byte before a restart marker",
         InsertBeforeDataMarker(restarts, {0xD0, 0xD1}, 0, {0xFF, 0x00}),
         "2 extraneous bytes before marker 0xd0"},
        {"bytes before a restart marker in a later scan",
         InsertBeforeDataMarker(restarts, {0xD0}, 5, {0x12, 0x34, 0x56}),
         "3 extraneous bytes before marker 0xd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
#ifdef _WIN32
        // The cross-built jpegtran of the Windows tests says nothing of the
        // flipped scan's extra byte, which Debian's counts: the POSIX run
        // holds the oracle for that case.
        const bool oracle = &c != &cases[0];
#else
        const bool oracle = true;
#endif
        if (oracle) {
            EXPECT_NE(JpegtranWarning(tmp, c.jpeg).find("extraneous bytes before marker"),
                      std::string::npos);
        }
        CMemInputStream in(c.jpeg.data(), static_cast<unsigned>(c.jpeg.size()));
        auto ctx = std::make_unique<LjtContext>();
        EXPECT_EQ(ljt_open(ctx.get(), &in, 0, nullptr, 4, nullptr), LJT_ERR_EXTRA_DATA);
        EXPECT_STREQ(ctx->problem, c.says);
        ljt_release(ctx.get());
    }
    // The sound pictures themselves, and fill bytes before a marker, pass.
    EXPECT_EQ(JpegtranWarning(tmp, night), "");
    Bytes out;
    EXPECT_EQ(EngineTransform(night, LJT_OP_ROT_90_CW, &out), LJT_OK);
    EXPECT_EQ(EngineTransform(restarts, LJT_OP_ROT_90_CW, &out), LJT_OK);
    EXPECT_EQ(EngineTransform(InsertBeforeDataMarker(night, {0xC4}, 0, {0xFF, 0xFF}),
                              LJT_OP_ROT_90_CW, &out),
              LJT_OK);
}

// ---- optimized output: the smallest script --------------------------------------

// The bytes of the Huffman tables and the scans of a stream, headers and
// data: what the scan script decides.
size_t CodedBytes(const Bytes& j) {
    size_t p = 2, total = 0;
    while (p + 4 <= j.size() && j[p] == 0xFF && j[p + 1] != 0xD9) {
        const int code = j[p + 1];
        size_t next = p + 2 + ((size_t(j[p + 2]) << 8) | j[p + 3]);
        if (code == 0xDA) {
            while (next + 1 < j.size() && !(j[next] == 0xFF && j[next + 1] != 0 &&
                                            (j[next + 1] < 0xD0 || j[next + 1] > 0xD7)))
                ++next;
        }
        if (code == 0xDA || code == 0xC4) total += next - p;
        p = next;
    }
    return total;
}

// With its tables optimized, a progressive picture is written by the
// smallest of the engine's script, the source's own (where it codes every
// bit of every coefficient) and one of bands alone, its DC scans coding the
// blocks wholly past the picture as jpegtran does: no larger than jpegtran
// makes it with any of them, the same picture as without, still progressive.
TEST(LjtSmallestScript, NoLargerThanByAnyOfTheScriptsWithTheSamePicture) {
    TempDir tmp;
    const char* const bands3 = "0 1 2: 0 0 0 0; 0: 1 5 0 0; 2: 1 63 0 0; 1: 1 63 0 0; 0: 6 63 0 0;";
    const char* const bands1 = "0: 0 0 0 0; 0: 1 5 0 0; 0: 6 63 0 0;";
    struct {
        const char* name;
        const char* options;  // cjpeg's
        const char* scans;    // the source's own script, or null
        bool complete;        // it codes every coefficient bit
        int w = 192, h = 144;
    } cases[] = {
        {"the engine's own script", "-progressive -sample 2x2", nullptr, false},
        {"separate DC scans and bands", "-sample 2x2",
         "0: 0 0 0 0; 1: 0 0 0 0; 2: 0 0 0 0; 0: 1 2 0 0; 0: 3 63 0 0; 1: 1 63 0 0; 2: 1 63 0 0;",
         true},
        {"approximations of its own", "-sample 2x1",
         "0 1 2: 0 0 0 2; 0: 1 63 0 1; 1: 1 63 0 0; 2: 1 63 0 0; 0 1 2: 0 0 2 1; 0 1 2: 0 0 1 0; "
         "0: 1 63 1 0;",
         true},
        {"no chroma AC sent", "-sample 1x1", "0 1 2: 0 0 0 0; 0: 1 63 0 0;", false},
        {"grey", "-grayscale -progressive", nullptr, false},
        // Whole blocks of the MCU grid past the picture, in the DC scans.
        {"blocks past the edge", "-progressive -sample 2x2", nullptr, false, 180, 132},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string options = c.options;
        const std::string own = tmp.Path("own.scans"), bands = tmp.Path("bands.scans");
        if (c.scans) {
            WriteFile(own, Bytes(c.scans, c.scans + std::strlen(c.scans)));
            options += " -scans " + Quoted(own);
        }
        const bool grey = options.find("-grayscale") != std::string::npos;
        const char* b = grey ? bands1 : bands3;
        WriteFile(bands, Bytes(b, b + std::strlen(b)));
        const Bytes src = Cjpeg(tmp, c.w, c.h, options);
        ASSERT_EQ(FrameMarker(src), 0xC2);
        const std::string srcPath = tmp.Path("smallest_src.jpg");
        WriteFile(srcPath, src);
        std::vector<std::string> scripts = {"-progressive", "-scans " + Quoted(bands)};
        if (c.complete) scripts.push_back("-scans " + Quoted(own));
        for (int op : {LJT_OP_COPY, LJT_OP_ROT_90_CW, LJT_OP_TRANSPOSE}) {
            SCOPED_TRACE("opcode " + std::to_string(op));
            // Lossless turns only: jpegtran -perfect refuses the others.
            if (!RunTool("jpegtran", std::string("-perfect ") + kJpegtranFlag[op] + " -outfile " +
                                         Quoted(tmp.Path("probe.jpg")) + " " + Quoted(srcPath)))
                continue;
            Bytes plain, optimized;
            ASSERT_EQ(EngineTransform(src, op, &plain), LJT_OK);
            ASSERT_EQ(EngineTransform(src, op, &optimized, true, true), LJT_OK);
            EXPECT_EQ(FrameMarker(optimized), 0xC2);
            EXPECT_TRUE(DecodesCleanly(tmp, optimized));
            Image a, b;
            ASSERT_TRUE(Decode(plain, &a));
            ASSERT_TRUE(Decode(optimized, &b));
            EXPECT_TRUE(a.px == b.px) << "optimizing changed the picture";
            // Whole MCUs: not one coefficient differs either.
            if (c.w % 16 == 0 && c.h % 16 == 0)
                ExpectSameCoefficients(optimized, plain, "vs the engine's script");
            EXPECT_LE(CodedBytes(optimized), CodedBytes(plain));
            for (const std::string& script : scripts) {
                const Bytes theirs = Jpegtran(
                    tmp, src, "-copy none -optimize -perfect " + script + " " + kJpegtranFlag[op]);
                EXPECT_LE(CodedBytes(optimized), CodedBytes(theirs)) << "jpegtran " << script;
            }
        }
    }
}

// ---- table segments -------------------------------------------------------------

// Offset of the first segment with this marker after the frame header, and
// of the first SOS; both walk the headers only.
size_t SegmentAfterFrame(const Bytes& j, int marker) {
    size_t p = 2;
    bool frame = false;
    while (p + 4 <= j.size() && j[p] == 0xFF) {
        const int code = j[p + 1];
        if ((frame && code == marker) || (marker == 0xDA && code == 0xDA)) return p;
        if (code == 0xC0 || code == 0xC2 || code == 0xC9) frame = true;
        p += 2 + ((size_t(j[p + 2]) << 8) | j[p + 3]);
    }
    return 0;
}

// The table and restart segments after the frame header are read alike for
// every coding: the same faults give the same codes, in a baseline picture
// and between the scans of a progressive or arithmetic-coded one.
TEST(LjtTableSegments, TheSameFaultsGiveTheSameCodesForEveryCoding) {
    TempDir tmp;
    struct Fault {
        const char* name;
        int expected;
        std::function<void(Bytes&)> apply;
    };
    auto dht = [](Bytes& j) { return SegmentAfterFrame(j, 0xC4); };
    auto insertBeforeScan = [](Bytes& j, const Bytes& seg) {
        const size_t sos = SegmentAfterFrame(j, 0xDA);
        j.insert(j.begin() + long(sos), seg.begin(), seg.end());
    };
    const Fault faults[] = {
        {"DhtClass2", LJT_ERR_CORRUPT, [&](Bytes& j) { j[dht(j) + 4] = 0x20; }},
        {"DhtTooManySymbols", LJT_ERR_CORRUPT, [&](Bytes& j) { j[dht(j) + 20] = 250; }},
        {"DhtLengthBelowTwo", LJT_ERR_CORRUPT, [&](Bytes& j) { j[dht(j) + 3] = 1; }},
        {"DhtOneByteTooLong", LJT_ERR_CORRUPT,
         [&](Bytes& j) {
             const size_t p = dht(j);
             const size_t len = (size_t(j[p + 2]) << 8 | j[p + 3]) + 1;
             j[p + 2] = uint8_t(len >> 8);
             j[p + 3] = uint8_t(len);
             j.insert(j.begin() + long(p + 1 + len), 0);
         }},
        {"DhtPastTheEnd", LJT_ERR_DATA_ENDS_EARLY, [&](Bytes& j) { j.resize(dht(j) + 12); }},
        {"DqtTable4", LJT_ERR_CORRUPT,
         [&](Bytes& j) {
             Bytes dqt = {0xFF, 0xDB, 0, 67, 0x04};
             dqt.resize(4 + 65, 1);
             insertBeforeScan(j, dqt);
         }},
        {"DqtShorterThanItsTable", LJT_ERR_CORRUPT,
         [&](Bytes& j) {
             Bytes dqt = {0xFF, 0xDB, 0, 40, 0x00};
             dqt.resize(4 + 38, 1);
             insertBeforeScan(j, dqt);
         }},
        {"DriLength5", LJT_ERR_CORRUPT,
         [&](Bytes& j) {
             insertBeforeScan(j, {0xFF, 0xDD, 0, 5, 0, 1, 0});
         }},
        {"DriAccepted", LJT_OK,
         [&](Bytes& j) {
             insertBeforeScan(j, {0xFF, 0xDD, 0, 4, 0, 0});
         }},
    };
    for (const char* coding : {"", "-progressive", "-arithmetic"}) {
        const Bytes src = Cjpeg(tmp, 48, 32, std::string(coding) + " -sample 2x2");
        ASSERT_FALSE(src.empty());
        for (const Fault& f : faults) {
            if (std::string(coding) == "-arithmetic" && f.name[1] == 'h') continue;  // no DHT
            SCOPED_TRACE(std::string(coding) + " " + f.name);
            Bytes j = src;
            f.apply(j);
            Bytes out;
            EXPECT_EQ(EngineTransform(j, LJT_OP_ROT_90_CW, &out), f.expected);
        }
    }
}

// ---- block masks ------------------------------------------------------------

TEST(LjtBlockMask, MarksTheMagnitudesAboveAndWithinTheBounds) {
    std::mt19937 random(3);
    int16_t blk[64];
    for (int round = 0; round < 200; ++round) {
        // Small values, values at the bounds and the largest a store holds.
        for (int16_t& v : blk) {
            const int pick = static_cast<int>(random() % 4);
            const int magnitude = pick == 0   ? 0
                                  : pick == 1 ? static_cast<int>(random() % 9)
                                  : pick == 2
                                      ? (1 << (random() % 14)) - static_cast<int>(random() % 2)
                                      : 32766;
            v = static_cast<int16_t>(random() % 2 ? -magnitude : magnitude);
        }
        for (int al = 0; al <= 13; ++al) {
            const int low = (1 << al) - 1, high = 2 << al;
            uint64_t wantAbove = 0, wantWithin = 0;
            for (int k = 0; k < 64; ++k) {
                const int m = blk[k] < 0 ? -blk[k] : blk[k];
                if (m > low) wantAbove |= uint64_t{1} << k;
                if (m > low && m < high) wantWithin |= uint64_t{1} << k;
            }
            uint64_t within = 0;
            EXPECT_EQ(ljt_detail::MagnitudeMask(blk, low, high, &within), wantAbove) << al;
            EXPECT_EQ(within, wantWithin) << al;
        }
    }
    EXPECT_EQ(ljt_detail::BandBits(1, 63), ~uint64_t{1});
    EXPECT_EQ(ljt_detail::BandBits(0, 0), uint64_t{1});
    EXPECT_EQ(ljt_detail::BandBits(6, 63), ~uint64_t{0x3F});
    EXPECT_EQ(ljt_detail::BandBits(1, 5), uint64_t{0x3E});
}

// ---- the table builder --------------------------------------------------------

// Lengths from the codes a table defines, checked as a prefix code.
void ExpectUsableTable(const uint32_t freq[256]) {
    uint8_t bits[17], vals[256];
    const int n = ljt_detail::BuildOptimalHuffTable(freq, bits, vals);
    int total = 0;
    double kraft = 0;
    for (int l = 1; l <= 16; ++l) {
        total += bits[l];
        kraft += bits[l] / double(1 << l);
    }
    EXPECT_EQ(total, n);
    // Strictly below 1: no code consists of 1-bits only.
    EXPECT_LT(kraft, 1.0);
    int present = 0;
    for (int s = 0; s < 256; ++s) present += freq[s] != 0;
    EXPECT_EQ(n, present == 0 ? 1 : present);
    // Every symbol that occurs has a code, and each just once.
    bool seen[256] = {};
    for (int i = 0; i < n; ++i) {
        EXPECT_FALSE(seen[vals[i]]);
        seen[vals[i]] = true;
        EXPECT_TRUE(freq[vals[i]] != 0 || present == 0);
    }
}

TEST(LjtHuffmanOptimize, TablesFitSixteenBitsAndLeaveTheLastCodeFree) {
    uint32_t freq[256] = {};
    ExpectUsableTable(freq);  // empty
    freq[7] = 5;
    ExpectUsableTable(freq);  // one symbol
    // Fibonacci frequencies would give codes far longer than 16 bits.
    uint32_t a = 1, b = 1;
    for (int s = 0; s < 40; ++s) {
        freq[s] = a;
        const uint32_t c = a + b;
        a = b;
        b = c;
    }
    ExpectUsableTable(freq);
    for (int s = 0; s < 256; ++s) freq[s] = 1 + (s % 3);
    ExpectUsableTable(freq);
}

// The builder as first written: every search looks at all 257 symbols. The
// tables written must stay exactly these (the outputs are kept byte for byte).
int PlainOptimalTable(const uint32_t freq[256], uint8_t bits[17], uint8_t huffval[256]) {
    constexpr int kSymbols = 257;
    uint64_t f[kSymbols];
    int codesize[kSymbols] = {}, others[kSymbols];
    bool any = false;
    for (int i = 0; i < 256; ++i) {
        f[i] = freq[i];
        any = any || freq[i] != 0;
    }
    if (!any) f[0] = 1;
    f[256] = 1;
    for (int& o : others) o = -1;
    for (;;) {
        int v1 = -1, v2 = -1;
        for (int i = 0; i < kSymbols; ++i)
            if (f[i] && (v1 < 0 || f[i] <= f[v1])) v1 = i;
        for (int i = 0; i < kSymbols; ++i)
            if (f[i] && i != v1 && (v2 < 0 || f[i] <= f[v2])) v2 = i;
        if (v2 < 0) break;
        f[v1] += f[v2];
        f[v2] = 0;
        for (++codesize[v1]; others[v1] >= 0; ++codesize[v1]) v1 = others[v1];
        others[v1] = v2;
        for (++codesize[v2]; others[v2] >= 0; ++codesize[v2]) v2 = others[v2];
    }
    int count[kSymbols + 1] = {};
    for (int i = 0; i < kSymbols; ++i)
        if (codesize[i]) ++count[codesize[i]];
    for (int i = kSymbols; i > 16; --i) {
        while (count[i] > 0) {
            int j = i - 2;
            while (count[j] == 0) --j;
            count[i] -= 2;
            count[i - 1] += 1;
            count[j + 1] += 2;
            count[j] -= 1;
        }
    }
    int longest = 16;
    while (longest > 0 && count[longest] == 0) --longest;
    if (longest > 0) --count[longest];
    std::memset(bits, 0, 17);
    for (int l = 1; l <= 16; ++l) bits[l] = static_cast<uint8_t>(count[l]);
    int n = 0;
    for (int l = 1; l <= kSymbols; ++l)
        for (int s = 0; s < 256; ++s)
            if (codesize[s] == l) huffval[n++] = static_cast<uint8_t>(s);
    return n;
}

// Same lengths and the same symbol order as the plain search, ties and all:
// sparse, dense, all equal, geometric (codes beyond 16 bits) and random.
TEST(LjtHuffmanOptimize, TablesAreThoseOfThePlainSearch) {
    std::mt19937 random(15);
    for (int round = 0; round < 400; ++round) {
        uint32_t freq[256] = {};
        const int kind = round % 5;
        for (int s = 0; s < 256; ++s) {
            switch (kind) {
                case 0:
                    freq[s] = random() % 8 == 0 ? 1 + random() % 50 : 0;
                    break;
                case 1:
                    freq[s] = random() % 4;
                    break;
                case 2:
                    freq[s] = s < 10 + round % 200 ? 7 : 0;
                    break;
                case 3:
                    freq[s] = s < 32 ? 1u << (s % 31) : 0;
                    break;
                default:
                    freq[s] = static_cast<uint32_t>(random() >> (random() % 32));
                    break;
            }
        }
        uint8_t bits[17], vals[256], wantBits[17], wantVals[256];
        const int n = ljt_detail::BuildOptimalHuffTable(freq, bits, vals);
        ASSERT_EQ(n, PlainOptimalTable(freq, wantBits, wantVals)) << "round " << round;
        EXPECT_EQ(Bytes(bits, bits + 17), Bytes(wantBits, wantBits + 17)) << "round " << round;
        EXPECT_EQ(Bytes(vals, vals + n), Bytes(wantVals, wantVals + n)) << "round " << round;
    }
}

}  // namespace
}  // namespace ljt_test
