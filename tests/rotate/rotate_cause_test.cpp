// Why a turn was refused reaches the caller through lmr_failure_cause, the
// source stays as it was and no output is left; and the trimmed turn drops
// exactly the partial edge that jpegtran -trim drops, keeping every other
// sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>
#include <vector>

#include "lumora/cause.h"
#include "lumora/lumora.h"
#include "lumora/rotate_options.h"
#include "rotate_test_support.h"

namespace {

using namespace rotate_test;

// The system's own text for a missing file, in lower case.
#ifdef _WIN32
constexpr char kNoSuchFile[] = "file not found";
#else
constexpr char kNoSuchFile[] = "no such file";
#endif

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string LastCause() {
    char text[512] = {};
    lmr_failure_cause(text, sizeof text);
    return text;
}

// The bytes at `at` (from the segment's 0xFF) of the first segment whose
// marker is one of `markers` set to `values`.
Bytes WithSegmentBytes(Bytes jpeg, std::initializer_list<uint8_t> markers, size_t at,
                       std::initializer_list<uint8_t> values) {
    for (const Segment& s : Segments(jpeg))
        if (std::find(markers.begin(), markers.end(), s.marker) != markers.end()) {
            std::copy(values.begin(), values.end(), jpeg.begin() + std::ptrdiff_t(s.offset + at));
            break;
        }
    return jpeg;
}

// The first SOFn's precision byte set to bits.
Bytes WithPrecision(const Bytes& jpeg, uint8_t bits) {
    return WithSegmentBytes(jpeg, {0xC0, 0xC1}, 4, {bits});
}

// The first SOS segment's component count set to 0 (its length kept).
Bytes WithEmptyScan(const Bytes& jpeg) {
    return WithSegmentBytes(jpeg, {0xDA}, 4, {0});
}

// The first SOFn's marker set to `marker`.
Bytes WithFrameMarker(const Bytes& jpeg, uint8_t marker) {
    return WithSegmentBytes(jpeg, {0xC0, 0xC1}, 1, {marker});
}

// The first SOFn's height set to 0.
Bytes WithHeightZero(const Bytes& jpeg) {
    return WithSegmentBytes(jpeg, {0xC0, 0xC1}, 5, {0, 0});
}

// Two bytes more before the EOI: the coded data leaves them over.
Bytes WithBytesBeforeTheEnd(Bytes jpeg) {
    jpeg.insert(jpeg.end() - 2, {0x5A, 0xA5});
    return jpeg;
}

TEST(RotateCause, EveryRefusalSaysWhyAndLeavesTheSourceAlone) {
    const Bytes picture = AlignedPicture();
    REQUIRE_PICTURE(picture);
    const Bytes progressive = MakeJpeg("nightshot_iso_100.bmp", "-quality 85 -progressive");
    REQUIRE_PICTURE(progressive);
    const std::string text(300, 'x');
    struct Case {
        const char* name;
        Bytes bytes;  // empty: no such file
        const char* reason;
    } cases[] = {
        {"text.jpg", Bytes(text.begin(), text.end()), "not a JPEG file"},
        {"cut-progressive.jpg",
         Bytes(progressive.begin(), progressive.begin() + progressive.size() / 2),
         "the picture data ends early"},
        {"twelve.jpg", WithPrecision(picture, 12), "12-bit samples"},
        {"lossless.jpg", WithFrameMarker(picture, 0xC3), "lossless JPEG is not supported"},
        {"lossless-arith.jpg", WithFrameMarker(picture, 0xCB), "lossless JPEG is not supported"},
        {"hierarchical.jpg", WithFrameMarker(picture, 0xC6), "hierarchical JPEG is not supported"},
        {"cut.jpg", Bytes(picture.begin(), picture.begin() + picture.size() / 2),
         "the picture data ends early"},
        {"missing.jpg", {}, kNoSuchFile},
        {"empty-scan.jpg", WithEmptyScan(picture),
         "the JPEG headers are damaged: a scan of 0 components in a frame of 3"},
        {"no-height.jpg", WithHeightZero(picture),
         "not supported: a frame of height 0, whose height a DNL marker would give"},
        {"bytes-over.jpg", WithBytesBeforeTheEnd(picture),
         "the picture data is damaged: 2 extraneous bytes before marker 0xd9"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.Path(c.name);
        if (!c.bytes.empty()) WriteFile(path, c.bytes);
        for (const char* target : {"out.jpg", static_cast<const char*>(nullptr)}) {
            const std::string out = target != nullptr ? dir.Path(target) : std::string();
            const int16_t rc = LMR_RotateFile(
                path.c_str(), target != nullptr ? out.c_str() : nullptr, 90, nullptr);
            EXPECT_NE(rc, LMR_OK) << c.name;
            const std::string cause = LastCause();
            EXPECT_NE(Lower(cause).find(Lower(c.reason)), std::string::npos)
                << c.name << ": " << cause;
            EXPECT_NE(cause.find(path), std::string::npos) << "names the file: " << cause;
            if (!c.bytes.empty()) {
                EXPECT_EQ(ReadFile(path), c.bytes) << c.name;
            }
            if (target != nullptr) {
                EXPECT_FALSE(FileExists(out)) << c.name;
            }
        }
    }
    // Only the source files are left: no temporary, no output.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"bytes-over.jpg", "cut-progressive.jpg",
                                                    "cut.jpg", "empty-scan.jpg", "hierarchical.jpg",
                                                    "lossless-arith.jpg", "lossless.jpg",
                                                    "no-height.jpg", "text.jpg", "twelve.jpg"}));
    // A success clears the cause.
    WriteFile(dir.Path("good.jpg"), picture);
    ASSERT_EQ(
        LMR_RotateFile(dir.Path("good.jpg").c_str(), dir.Path("turned.jpg").c_str(), 90, nullptr),
        LMR_OK);
    EXPECT_EQ(lmr_failure_cause(nullptr, 0), 0) << LastCause();
}

// 128 x 95 at 4:2:2 with restarts: the bottom MCU row is partial. Where the
// turn moves it to the top or left it is dropped; the samples kept are
// exactly the source's, as jpegtran -trim keeps them.
TEST(RotateTrim, DropsThePartialEdgeAsJpegtranTrimDoes) {
    const Bytes picture = MakeJpeg("vgl_6548_0026a.bmp", "-quality 90 -sample 2x1 -restart 2");
    REQUIRE_PICTURE(picture);
    ASSERT_TRUE(HaveTool("jpegtran"));
    TempDir dir;
    const std::string pic = dir.Path("pic.jpg");
    WriteFile(pic, picture);
    struct Case {
        int degrees;
        const char* jpegtran;  // jpegtran turns clockwise
        int width, height;
    } cases[] = {
        {90, "-rotate 270", 95, 128}, {180, "-rotate 180", 128, 88}, {270, "-rotate 90", 88, 128}};
    for (const Case& c : cases) {
        const std::string out = dir.Path("out" + std::to_string(c.degrees) + ".jpg");
        ASSERT_EQ(lmr_rotate_file(pic.c_str(), out.c_str(), static_cast<int16_t>(c.degrees),
                                  LMR_ROTATE_TRIM, nullptr),
                  LMR_OK)
            << c.degrees << ": " << LastCause();
        const std::string peer = dir.Path("peer.jpg");
        ASSERT_TRUE(RunTool("jpegtran", std::string("-trim ") + c.jpegtran + " -outfile " +
                                            Quoted(peer) + " " + Quoted(pic)));
        Image ours, theirs;
        ASSERT_TRUE(Decode(ReadFile(out), &ours));
        ASSERT_TRUE(Decode(ReadFile(peer), &theirs));
        EXPECT_EQ(ours.width, c.width) << c.degrees;
        EXPECT_EQ(ours.height, c.height) << c.degrees;
        EXPECT_EQ(MaxDifference(ours, theirs), 0) << c.degrees;
    }
    // Trimming an aligned picture changes nothing.
    const Bytes aligned = AlignedPicture();
    WriteFile(dir.Path("aligned.jpg"), aligned);
    ASSERT_EQ(LMR_RotateFile(dir.Path("aligned.jpg").c_str(), dir.Path("plain.jpg").c_str(), 270,
                             nullptr),
              LMR_OK);
    ASSERT_EQ(lmr_rotate_file(dir.Path("aligned.jpg").c_str(), dir.Path("trimmed.jpg").c_str(), 270,
                              LMR_ROTATE_TRIM, nullptr),
              LMR_OK);
    EXPECT_EQ(ReadFile(dir.Path("trimmed.jpg")), ReadFile(dir.Path("plain.jpg")));
}

}  // namespace
