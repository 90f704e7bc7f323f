// LMR_RotateFile on picture files: arguments and their return codes, the
// turned pixels against libjpeg and jpegtran, segments kept in their order,
// files that cannot be turned, and the names the output may or may not take.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lumora/cause.h"
#include "lumora/lumora.h"
#include "rotate_test_support.h"

namespace {

using namespace rotate_test;
namespace fs = std::filesystem;

// The check is an EXPECT because ASSERT macros need a function that returns void. After a failed
// decode the caller still gets an Image, in whatever state Decode left it, and the failure names
// the path.
Image DecodeFile(const std::string& path) {
    Image image;
    EXPECT_TRUE(Decode(ReadFile(path), &image)) << path;
    return image;
}

TEST(RotateFileArguments, ReturnCodes) {
    TempDir dir;
    const Bytes picture = AlignedPicture();
    REQUIRE_PICTURE(picture);
    const std::string pic = dir.Path("pic.jpg");
    WriteFile(pic, picture);
    // The two cuts sit on either side of the smallest accepted size. With 99 bytes the file is
    // refused as LMR_ERR_FILE_INFO, with 100 it passes that check and fails later, in the turn
    // itself.
    WriteFile(dir.Path("small.jpg"), Bytes(picture.begin(), picture.begin() + 99));
    WriteFile(dir.Path("hundred.jpg"), Bytes(picture.begin(), picture.begin() + 100));
    ASSERT_TRUE(fs::create_directory(dir.Path("folder")));

    struct Case {
        const char* what;
        std::string source;
        // Null asks for a turn in place, so those rows pass no target name to the library at all.
        const char* target;  // relative to dir, or null
        int degrees;
        int expected;
    } cases[] = {
        {"45 degrees", pic, "out.jpg", 45, LMR_ERR_ROTATE_FAILED},
        {"-90 degrees", pic, nullptr, -90, LMR_ERR_ROTATE_FAILED},
        {"missing file", dir.Path("none.jpg"), "out.jpg", 90, LMR_ERR_FILE_OPEN},
        {"empty name", "", "out.jpg", 90, LMR_ERR_FILE_OPEN},
        {"a directory", dir.Path("folder"), "out.jpg", 90, LMR_ERR_FILE_OPEN},
        {"99 bytes", dir.Path("small.jpg"), nullptr, 90, LMR_ERR_FILE_INFO},
        {"100 bytes of a cut picture", dir.Path("hundred.jpg"), "out.jpg", 90,
         LMR_ERR_ROTATE_FAILED},
        {"target in a missing folder", pic, "nowhere/out.jpg", 90, LMR_ERR_ROTATE_TARGET},
        {"0 degrees in place", pic, nullptr, 0, LMR_OK},
    };
    for (const Case& c : cases) {
        // The joined path needs a variable of its own so that the pointer from c_str() stays valid
        // through the call. For a null target the string is only a filler: the call tests c.target
        // again and passes nullptr, not an empty name.
        const std::string target = c.target ? dir.Path(c.target) : std::string();
        EXPECT_EQ(LMR_RotateFile(c.source.c_str(), c.target ? target.c_str() : nullptr,
                                 static_cast<int16_t>(c.degrees), nullptr),
                  c.expected)
            << c.what;
        // This holds for every row: those that name out.jpg as the target all expect an error, and
        // the only success is the in-place one.
        EXPECT_FALSE(FileExists(dir.Path("out.jpg"))) << c.what;
        // Zero degrees in place returns LMR_OK and must still leave the file byte for byte as it
        // was.
        EXPECT_EQ(ReadFile(pic), picture) << c.what;
    }
    // A null source cannot be a row of the table, since its source field is a std::string, which
    // must not be built from a null pointer.
    EXPECT_EQ(LMR_RotateFile(nullptr, nullptr, 90, nullptr), LMR_ERR_FILE_OPEN);
    // The full listing also shows that no temporary file stayed behind and that the missing folder
    // "nowhere" was not created.
    EXPECT_EQ(dir.List(),
              (std::vector<std::string>{"folder", "hundred.jpg", "pic.jpg", "small.jpg"}));
}

// The frame marker of a picture (SOF0, SOF2, ...), 0 when none.
int FrameMarker(const Bytes& jpeg) {
    // The frame markers share the range 0xC0 to 0xCF with three that start no frame: 0xC4 (Huffman
    // tables), 0xC8 (reserved) and 0xCC (arithmetic conditioning). Without the exclusions a DHT
    // placed before the frame header would be returned instead.
    for (const Segment& s : Segments(jpeg))
        if (s.marker >= 0xC0 && s.marker <= 0xCF && s.marker != 0xC4 && s.marker != 0xC8 &&
            s.marker != 0xCC)
            return s.marker;
    return 0;
}

// Our turn by code against libjpeg's pixels and jpegtran's, for each coding of
// the input: progressive stays progressive, the others are written as
// Huffman-coded baseline.
struct Coding {
    const char* options;  // cjpeg
    // 0xC0 is baseline and 0xC2 is progressive with Huffman coding. An arithmetic-coded input has
    // another frame marker of its own, so for those rows this value also proves the change of
    // entropy coding.
    int frameOut;         // the output's frame marker
};

class RotateFilePixels : public ::testing::TestWithParam<Coding> {};

// Each angle is checked twice: loosely against the original's pixels turned in memory, then
// exactly against the file jpegtran writes. The first shows that the direction is right, the
// second that no loss was added.
TEST_P(RotateFilePixels, AlignedPictureTurnsExactlyAsJpegtran) {
    TempDir dir;
    const Bytes picture =
        MakeJpeg("nightshot_iso_100.bmp", std::string("-quality 85 ") + GetParam().options);
    REQUIRE_PICTURE(picture);
    WriteFile(dir.Path("pic.jpg"), picture);
    Image original;
    ASSERT_TRUE(Decode(picture, &original));
    // A missing jpegtran fails the test rather than skipping it, so the exact comparison cannot
    // drop out unnoticed.
    ASSERT_TRUE(HaveTool("jpegtran")) << "jpegtran (libjpeg-turbo-progs) is not installed";

    // LMR_RotateFile counts its degrees counterclockwise, so 90 here pairs with jpegtran's 270 and
    // 270 with its 90. The code handed to Turn is the number of counterclockwise quarter turns,
    // degrees / 90.
    struct Case {
        int degrees, code;
        const char* jpegtran;  // jpegtran turns clockwise
    } cases[] = {{90, 1, "-rotate 270"}, {180, 2, "-rotate 180"}, {270, 3, "-rotate 90"}};
    for (const Case& c : cases) {
        // Each angle gets its own output name because turned90.jpg is needed again after the loop,
        // for the comparison with the in-place turn.
        const std::string out = dir.Path("turned" + std::to_string(c.degrees) + ".jpg");
        ASSERT_EQ(LMR_RotateFile(dir.Path("pic.jpg").c_str(), out.c_str(),
                                 static_cast<int16_t>(c.degrees), nullptr),
                  LMR_OK);
        EXPECT_EQ(FrameMarker(ReadFile(out)), GetParam().frameOut) << c.degrees;
        Image turned = DecodeFile(out);
        Image expected = Turn(original, c.code);
        // Both sizes are asserted before the pixels are compared, as a comparison sample by sample
        // means nothing between pictures of different shape.
        ASSERT_EQ(turned.width, expected.width) << c.degrees;
        ASSERT_EQ(turned.height, expected.height) << c.degrees;
        // Inverse DCT and chroma upsampling round a turned block slightly
        // differently; jpegtran below is the exact check.
        EXPECT_LE(MaxDifference(turned, expected), 4) << c.degrees;
        const std::string peer = dir.Path("peer.jpg");
        // With -perfect jpegtran fails if some edge blocks cannot be transformed, so a successful
        // run also confirms that the picture's size fits whole MCUs.
        ASSERT_TRUE(RunTool("jpegtran", std::string("-perfect ") + c.jpegtran + " -outfile " +
                                            Quoted(peer) + " " + Quoted(dir.Path("pic.jpg"))));
        // Both files go through the same decoder, so its rounding cancels out and no tolerance is
        // needed.
        EXPECT_EQ(MaxDifference(turned, DecodeFile(peer)), 0) << c.degrees;
    }
    // In place gives the same file as into a new one.
    ASSERT_EQ(LMR_RotateFile(dir.Path("pic.jpg").c_str(), nullptr, 90, nullptr), LMR_OK);
    // The comparison is by bytes, not pixels: headers, tables and coded data must not depend on
    // how the target was given.
    EXPECT_EQ(ReadFile(dir.Path("pic.jpg")), ReadFile(dir.Path("turned90.jpg")));
    EXPECT_FALSE(FileExists(dir.Path(".pic.jpg.lmr~")));
}

// The last row adds restart markers, one interval per MCU row, to a progressive picture. A turn
// changes which blocks follow one another, so the input's restart intervals cannot simply be
// copied along with the data.
INSTANTIATE_TEST_SUITE_P(Codings, RotateFilePixels,
                         ::testing::Values(Coding{"", 0xC0}, Coding{"-progressive", 0xC2},
                                           Coding{"-arithmetic", 0xC0},
                                           Coding{"-arithmetic -progressive", 0xC2},
                                           Coding{"-progressive -restart 1", 0xC2}));

// At 4:2:2 an MCU is 16 x 8 pixels. The width 128 is exactly 8 MCUs, but the height 95 is 11 full
// rows and 7 lines of a twelfth. Turned by 90 or 270 degrees, that partial row becomes a partial
// column.
TEST(RotateFileEdges, EdgesOfAnUnalignedPictureStayInPlace) {
    TempDir dir;
    // 128 x 95 at 4:2:2: the bottom MCU row is partial.
    const Bytes picture = MakeJpeg("vgl_6548_0026a.bmp", "-quality 90 -sample 2x1 -restart 2");
    REQUIRE_PICTURE(picture);
    WriteFile(dir.Path("pic.jpg"), picture);
    Image original;
    ASSERT_TRUE(Decode(picture, &original));
    // The code runs over quarter turns, so code * 90 gives 90, 180 and 270 degrees. The same
    // out.jpg is written over each time.
    for (int code = 1; code <= 3; ++code) {
        const std::string out = dir.Path("out.jpg");
        ASSERT_EQ(LMR_RotateFile(dir.Path("pic.jpg").c_str(), out.c_str(),
                                 static_cast<int16_t>(code * 90), nullptr),
                  LMR_OK);
        Image turned = DecodeFile(out);
        Image expected = Turn(original, code);
        ASSERT_EQ(turned.width, expected.width);
        // The mean over all samples is used here, not the largest difference. Single samples at
        // the edges may differ more, while a picture shifted as a whole would raise the mean.
        double sum = 0;
        for (size_t i = 0; i < turned.px.size(); ++i)
            sum += std::abs(static_cast<int>(turned.px[i]) - expected.px[i]);
        EXPECT_LT(sum / static_cast<double>(turned.px.size()), 3.0) << "code " << code;
    }
}

// Marker sequence and bytes of the segments that are not tables.
std::vector<Bytes> OtherSegments(const Bytes& jpeg) {
    // The range takes in APP0 to APP15 (0xE0 to 0xEF) and COM (0xFE). Quantization, Huffman and
    // restart segments have markers below 0xE0 and so stay out. Order and repeats are kept, so
    // comparing two lists also compares the order.
    std::vector<Bytes> list;
    for (const Segment& s : Segments(jpeg))
        if (s.marker >= 0xE0 && s.marker <= 0xFE) list.push_back(s.bytes);
    return list;
}

// Only the marker codes are kept, so two pictures compare equal here even if the contents of their
// tables differ, as they may after a turn.
Bytes MarkerSequence(const Bytes& jpeg) {
    Bytes markers;
    for (const Segment& s : Segments(jpeg)) markers.push_back(s.marker);
    return markers;
}

TEST(RotateFileSegments, CopyAtZeroDegreesKeepsEveryApplicationSegment) {
    TempDir dir;
    Bytes picture = AlignedPicture();
    REQUIRE_PICTURE(picture);
    // The lambda builds the four segments in one go so that the result can be const. Their order,
    // APP1, APP0, COM, APP14, mixes the kinds on purpose: output sorted by marker would fail the
    // comparisons below.
    const Bytes extra = [] {
        Bytes b = MakeSegment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 1, 2, 3});
        Bytes odd = MakeSegment(0xE0, {'A', 'B', 'C', 'D', 0, 7});  // neither JFIF nor JFXX
        Bytes com = MakeSegment(0xFE, {'n', 'o', 't', 'e'});
        // Five letters alone are too short for a full Adobe segment, so libjpeg does not read a
        // colour transform from it and the decoded colours stay as they were.
        Bytes app14 = MakeSegment(0xEE, {'A', 'd', 'o', 'b', 'e'});
        b.insert(b.end(), odd.begin(), odd.end());
        b.insert(b.end(), com.begin(), com.end());
        b.insert(b.end(), app14.begin(), app14.end());
        return b;
    }();
    // The new segments go in front of those the picture already has, so the expected lists hold
    // both.
    picture = InsertAfterSoi(picture, extra);
    WriteFile(dir.Path("pic.jpg"), picture);

    ASSERT_EQ(LMR_RotateFile(dir.Path("pic.jpg").c_str(), dir.Path("copy.jpg").c_str(), 0, nullptr),
              LMR_OK);
    const Bytes copy = ReadFile(dir.Path("copy.jpg"));
    // The first check compares the contents of the application and comment segments, the second
    // their place among the tables, the frame and the scan, which the first cannot see.
    EXPECT_EQ(OtherSegments(copy), OtherSegments(picture));
    EXPECT_EQ(MarkerSequence(copy), MarkerSequence(picture));
    Image a, b;
    ASSERT_TRUE(Decode(picture, &a));
    ASSERT_TRUE(Decode(copy, &b));
    // At zero degrees nothing moves, so the decoded pixels must agree exactly.
    EXPECT_EQ(MaxDifference(a, b), 0);

    // An APP0 of another kind (CIFF, AVI1, ...) holds no thumbnail we know:
    // a turn carries it like every other application segment.
    ASSERT_EQ(
        LMR_RotateFile(dir.Path("pic.jpg").c_str(), dir.Path("turned.jpg").c_str(), 90, nullptr),
        LMR_OK);
    const Bytes turned = ReadFile(dir.Path("turned.jpg"));
    EXPECT_EQ(OtherSegments(turned), OtherSegments(picture));
    EXPECT_EQ(MarkerSequence(turned), MarkerSequence(picture));
    // The picture itself is turned as one without those segments.
    WriteFile(dir.Path("plain.jpg"), AlignedPicture());
    ASSERT_EQ(
        LMR_RotateFile(dir.Path("plain.jpg").c_str(), dir.Path("plain90.jpg").c_str(), 90, nullptr),
        LMR_OK);
    Image plain;
    ASSERT_TRUE(Decode(ReadFile(dir.Path("plain90.jpg")), &plain));
    ASSERT_TRUE(Decode(turned, &b));
    // Both files are turned by the same call, one with the extra segments and one without, so any
    // difference would come from the segments alone.
    EXPECT_EQ(MaxDifference(plain, b), 0);
}

// A JFXX thumbnail that cannot be decoded, and a JFXX segment of an extension
// the library does not know, are carried as they are, and the caller is told
// which; the picture turns.
TEST(RotateFileSegments, AJfxxThumbnailThatCannotBeTurnedIsCarriedUnchanged) {
    TempDir dir;
    Bytes picture = AlignedPicture();
    REQUIRE_PICTURE(picture);
    // In JFXX the extension code 0x10 stands for a thumbnail stored as JPEG, while 0x12 is not a
    // defined code. The two rows therefore reach the same result, an unchanged segment, for
    // different reasons, and the warning must tell them apart.
    const struct {
        uint8_t extension;
        const char* says;
    } cases[] = {
        {0x10,
         "the JFXX thumbnail is carried unchanged, as it cannot be decoded (the JPEG "
         "headers are damaged: a byte 0x5A"},
        {0x12,
         "the JFXX segment is carried unchanged, as its extension code 0x12 is not one "
         "the library knows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        // After the identifier and the extension code come 0xFF 0xD8, the start of a JPEG, and
        // then 40 bytes of 0x5A. The thumbnail thus begins like a real one and fails at the first
        // byte after its SOI, which is the byte the warning quotes.
        Bytes body = {'J', 'F', 'X', 'X', 0, c.extension, 0xFF, 0xD8};
        body.insert(body.end(), 40, 0x5A);
        const Bytes jfxx = MakeSegment(0xE0, body);
        WriteFile(dir.Path("pic.jpg"), InsertAfterSoi(picture, jfxx));
        ASSERT_EQ(LMR_RotateFile(dir.Path("pic.jpg").c_str(), dir.Path("turned.jpg").c_str(), 90,
                                 nullptr),
                  LMR_OK);
        const Bytes turned = ReadFile(dir.Path("turned.jpg"));
        // The size is asserted first because std::equal below reads jfxx.size() bytes from offset
        // 2 and would otherwise run past a shorter output.
        ASSERT_GT(turned.size(), 2 + jfxx.size());
        // Offset 2 is just behind the SOI, so the segment must keep its first place as well as its
        // bytes.
        EXPECT_TRUE(std::equal(jfxx.begin(), jfxx.end(), turned.begin() + 2));
        char note[512] = {};
        // The turn returns LMR_OK in both cases, so the warning text is the only sign that
        // something was left unturned. It is read before the next call to the library, and only a
        // part of it is matched.
        lmr_rotate_warning(note, sizeof note);
        EXPECT_NE(std::string(note).find(c.says), std::string::npos) << note;
        Image a;
        EXPECT_TRUE(Decode(turned, &a));
    }
}

TEST(RotateFileSegments, ATurnCarriesApp15AndTheOtherApplicationSegments) {
    TempDir dir;
    Bytes picture = AlignedPicture();
    REQUIRE_PICTURE(picture);
    // 0xEF is APP15, the last of the application markers, and so tests the upper end of the range
    // that a turn has to carry.
    Bytes extra = MakeSegment(0xEF, {'p', 'r', 'i', 'v', 0, 9, 8});
    for (const Bytes& s :
         {MakeSegment(0xE2, {'I', 'C', 'C', 0, 1, 1}), MakeSegment(0xEE, {'A', 'd', 'o', 'b', 'e'}),
          MakeSegment(0xFE, {'n', 'o', 't', 'e'})})
        extra.insert(extra.end(), s.begin(), s.end());
    picture = InsertAfterSoi(picture, extra);
    WriteFile(dir.Path("pic.jpg"), picture);
    // All three angles write to the same out.jpg, so each pass after the first also replaces an
    // existing target.
    for (int degrees : {90, 180, 270}) {
        ASSERT_EQ(LMR_RotateFile(dir.Path("pic.jpg").c_str(), dir.Path("out.jpg").c_str(),
                                 static_cast<int16_t>(degrees), nullptr),
                  LMR_OK)
            << degrees;
        const Bytes out = ReadFile(dir.Path("out.jpg"));
        EXPECT_EQ(OtherSegments(out), OtherSegments(picture)) << degrees;
        Image image;
        EXPECT_TRUE(Decode(out, &image)) << degrees;
    }
}

TEST(RotateFileSegments, TableGroupsAreWrittenOnceAtTheirFirstPlace) {
    TempDir dir;
    // A grey picture has one DHT segment per table: DC, then AC.
    const Bytes grey = MakeJpeg("nightshot_iso_100.bmp", "-grayscale");
    REQUIRE_PICTURE(grey);
    // Rebuild it as SOI, DQT, SOF, DHT, COM, DHT, COM, DQT (a repeat), SOS ...
    // Each group comes out at its first place, in the input's division into
    // segments.
    std::vector<Segment> segs = Segments(grey);
    Bytes dqt, sof, scanOn;
    std::vector<Bytes> dht;
    // Only the parts named here are collected. Application segments such as the JFIF header are
    // dropped, which keeps the expected marker sequence short.
    for (const Segment& s : segs) {
        if (s.marker == 0xDB) dqt = s.bytes;
        if (s.marker == 0xC0) sof = s.bytes;
        if (s.marker == 0xC4) dht.push_back(s.bytes);
        // Everything from the SOS marker to the end of the file is taken as one piece, so the
        // coded data and the end marker stay attached to the scan header.
        if (s.marker == 0xDA) scanOn.assign(grey.begin() + static_cast<long>(s.offset), grey.end());
    }
    // The rebuild below indexes dht[0] and dht[1], so the test has to stop here unless there are
    // exactly two.
    ASSERT_EQ(dht.size(), 2u);
    const Bytes com = MakeSegment(0xFE, {'x'});
    Bytes input = {0xFF, 0xD8};
    for (const Bytes* part : std::initializer_list<const Bytes*>{&dqt, &sof, &dht[0], &com, &dht[1],
                                                                 &com, &dqt, &scanOn})
        input.insert(input.end(), part->begin(), part->end());
    WriteFile(dir.Path("pic.jpg"), input);

    for (int degrees : {0, 90}) {
        ASSERT_EQ(LMR_RotateFile(dir.Path("pic.jpg").c_str(), dir.Path("out.jpg").c_str(),
                                 static_cast<int16_t>(degrees), nullptr),
                  LMR_OK);
        const Bytes out = ReadFile(dir.Path("out.jpg"));
        // The input's sequence is D8 DB C0 C4 FE C4 FE DB DA. The late DB moves up to the first
        // one and the second C4 to the first C4, which leaves both comments after the tables. The
        // same is expected at 0 degrees, so a copy is rewritten too and is not a plain copy of the
        // bytes.
        EXPECT_EQ(MarkerSequence(out),
                  (Bytes{0xD8, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xFE, 0xFE, 0xDA}))
            << degrees;
        std::vector<Bytes> outDht;
        for (const Segment& s : Segments(out))
            if (s.marker == 0xC4) outDht.push_back(s.bytes);
        EXPECT_EQ(outDht, dht) << "Huffman tables are carried unchanged";
        Image image;
        EXPECT_TRUE(Decode(out, &image));
    }
}

// The picture with the second half of its coded data missing.
Bytes Truncated(const Bytes& jpeg) {
    // An empty result means there is no usable picture, and the test reports that as a missing
    // test image.
    if (jpeg.size() < 200) return {};
    // The headers stay whole as long as they fit in the half that is kept. For 1001 bytes, 500 are
    // cut and 501 remain.
    return Bytes(jpeg.begin(), jpeg.end() - long(jpeg.size() / 2));
}

TEST(RotateFileRefused, PicturesTheEngineCannotTurnLeaveNoTrace) {
    TempDir dir;
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {{"truncated.jpg", Truncated(ReadFile(TestImage("testorig.jpg")))},
                 {"twelve-bit.jpg", ReadFile(TestImage("testorig12.jpg"))}};
    for (const Case& c : cases) {
        if (c.bytes.empty()) {
            // A missing image is recorded as a failure, but the loop goes on so that the other
            // picture is still tested.
            ADD_FAILURE() << "missing test image for " << c.name;
            continue;
        }
        const std::string path = dir.Path(c.name);
        WriteFile(path, c.bytes);
        // The in-place attempt comes first and the one with a target second, so both ways of
        // writing are covered before the source is compared.
        EXPECT_EQ(LMR_RotateFile(path.c_str(), nullptr, 90, nullptr), LMR_ERR_ROTATE_FAILED)
            << c.name;
        EXPECT_EQ(LMR_RotateFile(path.c_str(), dir.Path("out.jpg").c_str(), 180, nullptr),
                  LMR_ERR_ROTATE_FAILED)
            << c.name;
        EXPECT_EQ(ReadFile(path), c.bytes) << c.name;
        // With the picture itself removed, the folder must be empty. That shows in one check that
        // neither out.jpg nor a temporary file was left.
        EXPECT_TRUE(fs::remove(path)) << c.name;
        EXPECT_TRUE(dir.List().empty()) << c.name;
    }
}

TEST(RotateFileTargets, ReadOnlySourceTurnsOnlyIntoANewFile) {
    TempDir dir;
    const Bytes picture = AlignedPicture();
    REQUIRE_PICTURE(picture);
    const std::string pic = dir.Path("pic.jpg");
    WriteFile(pic, picture);
    // No write permission bit (on Windows the read-only attribute): read-only
    // for every caller, root included.
    std::error_code ec;
    // The replace option sets exactly these bits, so all write bits are cleared whatever they were
    // before.
    fs::permissions(pic, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(LMR_RotateFile(pic.c_str(), nullptr, 90, nullptr), LMR_ERR_ROTATE_TARGET);
    EXPECT_EQ(ReadFile(pic), picture);
    // A new target only needs the source to be readable, so the same file that was refused in
    // place now turns.
    EXPECT_EQ(LMR_RotateFile(pic.c_str(), dir.Path("out.jpg").c_str(), 90, nullptr), LMR_OK);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"out.jpg", "pic.jpg"}));
}

TEST(RotateFileTargets, TheSourceByAnyNameIsRefused) {
    TempDir dir;
    const Bytes picture = AlignedPicture();
    REQUIRE_PICTURE(picture);
    // The folder has to exist because the path sub/../pic.jpg is resolved through it on POSIX
    // systems.
    ASSERT_TRUE(fs::create_directory(dir.Path("sub")));
    const std::string pic = dir.Path("pic.jpg");
    WriteFile(pic, picture);
    std::error_code ec;
    // A hard link is a second name for the same file, with no link to resolve, so comparing paths
    // cannot detect it. Only the identity of the file can.
    fs::create_hard_link(pic, dir.Path("hard.jpg"), ec);
    ASSERT_FALSE(ec) << ec.message();
    for (const std::string& target : {pic, dir.Path("sub/../pic.jpg"), dir.Path("hard.jpg")}) {
        // Zero degrees is refused here as well, though the same angle with a null target returns
        // LMR_OK: naming the source as target is an error in itself.
        for (int degrees : {0, 90}) {
            EXPECT_EQ(
                LMR_RotateFile(pic.c_str(), target.c_str(), static_cast<int16_t>(degrees), nullptr),
                LMR_ERR_ROTATE_TARGET)
                << target;
            // The source is read after each call, since a target opened for writing too early
            // would already have emptied it.
            EXPECT_EQ(ReadFile(pic), picture) << target;
        }
    }
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"hard.jpg", "pic.jpg", "sub"}));
}

TEST(RotateFileTargets, AnExistingTargetIsReplaced) {
    TempDir dir;
    const Bytes picture = AlignedPicture();
    REQUIRE_PICTURE(picture);
    WriteFile(dir.Path("pic.jpg"), picture);
    // The old target is made twice as long as the picture. If the new data were written over it
    // without cutting the rest, the file would keep its old length and fail the size check below.
    WriteFile(dir.Path("out.jpg"), Bytes(picture.size() * 2, 0x55));
    ASSERT_EQ(
        LMR_RotateFile(dir.Path("pic.jpg").c_str(), dir.Path("out.jpg").c_str(), 180, nullptr),
        LMR_OK);
    Image image;
    EXPECT_TRUE(Decode(ReadFile(dir.Path("out.jpg")), &image));
    EXPECT_LT(ReadFile(dir.Path("out.jpg")).size(), picture.size() * 2);
}

TEST(RotateFileTargets, ALeftoverTemporaryFileIsReplaced) {
    TempDir dir;
    const Bytes picture = AlignedPicture();
    REQUIRE_PICTURE(picture);
    const std::string pic = dir.Path("pic.jpg");
    const std::string temp = dir.Path(".pic.jpg.lmr~");
    WriteFile(pic, picture);
    // A file left by a turn that was cut off.
    WriteFile(temp, Bytes(300, 0xAB));
    ASSERT_EQ(LMR_RotateFile(pic.c_str(), nullptr, 90, nullptr), LMR_OK);
    EXPECT_FALSE(FileExists(temp));
    // Four turns in all: the picture is back.
    for (int turn = 1; turn < 4; ++turn)
        ASSERT_EQ(LMR_RotateFile(pic.c_str(), nullptr, 90, nullptr), LMR_OK) << turn;
    // Four quarter turns make a full one. The pixels must match exactly because an aligned picture
    // is turned without loss, while the bytes of the file are not required to match.
    Image a, b;
    ASSERT_TRUE(Decode(picture, &a));
    ASSERT_TRUE(Decode(ReadFile(pic), &b));
    EXPECT_EQ(MaxDifference(a, b), 0);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"pic.jpg"}));
}

TEST(RotateFileTargets, BareNameTurnsInTheCurrentDirectory) {
    TempDir dir;
    const Bytes picture = AlignedPicture();
    REQUIRE_PICTURE(picture);
    WriteFile(dir.Path("pic.jpg"), picture);
    // The current directory belongs to the whole process, so it is put back before any check runs.
    // No ASSERT may stand between the two changes, as its early return would leave later tests in
    // a folder that is about to be deleted.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.Dir());
    // A bare name has no folder part, so the temporary file's place has to be worked out from an
    // empty one.
    const int16_t result = LMR_RotateFile("pic.jpg", nullptr, 180, nullptr);
    const std::vector<std::string> names = dir.List();
    fs::current_path(previous);
    EXPECT_EQ(result, LMR_OK);
    EXPECT_EQ(names, (std::vector<std::string>{"pic.jpg"}));
    // The turn has to change the file, since a call that did nothing would pass the two checks
    // above.
    EXPECT_NE(ReadFile(dir.Path("pic.jpg")), picture);
}

// The list is global so that the progress lambda needs no capture and can convert to a plain
// function pointer.
std::vector<int> g_reports;

TEST(RotateFileProgress, IndexPassThenScanUpToAHundred) {
    TempDir dir;
    const Bytes picture = AlignedPicture();
    REQUIRE_PICTURE(picture);
    WriteFile(dir.Path("pic.jpg"), picture);
    // Reports from an earlier run in the same process, as with --gtest_repeat, would otherwise
    // break the rising order.
    g_reports.clear();
    ASSERT_EQ(LMR_RotateFile(dir.Path("pic.jpg").c_str(), dir.Path("out.jpg").c_str(), 270,
                             [](int16_t percent) { g_reports.push_back(percent); }),
              LMR_OK);
    // This has to be an ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(g_reports.empty());
    EXPECT_EQ(g_reports.back(), 100);
    bool sawIndex = false, sawScan = false;
    for (size_t i = 0; i < g_reports.size(); ++i) {
        EXPECT_GE(g_reports[i], 0);
        EXPECT_LE(g_reports[i], 100);
        if (i > 0) {
            // Equal neighbours are allowed, so a percentage may be reported twice but must not
            // fall.
            EXPECT_GE(g_reports[i], g_reports[i - 1]);
        }
        // Values up to 10 count as the index pass and 11 to 99 as the scan. Reports of 5, 10, 40,
        // 100 would set both flags, while 0 and 100 alone would leave sawScan false, as 100
        // belongs to neither.
        if (g_reports[i] <= 10) sawIndex = true;
        if (g_reports[i] > 10 && g_reports[i] < 100) sawScan = true;
    }
    EXPECT_TRUE(sawIndex);
    EXPECT_TRUE(sawScan);
}

}  // namespace
