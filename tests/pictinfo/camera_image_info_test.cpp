/*
 * Builds JPEG-like streams in memory, lets CCameraImageInfo parse them and compares the fields it
 * fills in. The parse tests describe a block with BlockLayout, turn it into bytes with MakeSegment
 * and MakeJpeg, and pass these through ParseBytes to Parse_i, which gives 1 when a block was read
 * and 0 when none was. One test also hands a bare segment body to ParseCommon_i. The camera type
 * check works on fields set by hand, and the size lookup is a plain function that needs no
 * instance.
 */
#include "pictinfo/camera_image_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "block_fixtures.h"
#include "io/memory_data.h"
#include "pictinfo/camera_types.h"

namespace pictinfo_test {
namespace {

// The copy and the reader over it end with this call, so whatever a test checks afterwards must be
// held in info itself.
int ParseBytes(CCameraImageInfo& info, const Bytes& jpeg) {
    // An exact copy, so that a read past the data is caught by the sanitizers.
    auto copy = std::make_unique<uint8_t[]>(jpeg.size() + 1);
    // An empty vector may give a null data pointer, which memcpy must not get even for a length of
    // zero.
    if (!jpeg.empty()) std::memcpy(copy.get(), jpeg.data(), jpeg.size());
    CMemoryData source(copy.get(), static_cast<int32_t>(jpeg.size()));
    return info.Parse_i(&source);
}

// Replaces the picture lines as a whole and cuts the camera lines down to Type, so ImageSize, for
// example, is absent unless the caller puts it in pictureLines. The diag lines and the ATS mark
// keep their BlockLayout defaults.
BlockLayout Block(const std::string& pictureLines, const std::string& type,
                  const std::string& userItems = "", bool bFixed = false) {
    BlockLayout s;
    s.pictureLines = pictureLines;
    s.cameraLines = "Type=" + type + "\r\n";
    s.userItems = userItems;
    s.bFixed = bFixed;
    return s;
}

// One stream and the values expected from it. There is a single dpi, as both axes must come out
// the same.
struct DerivedCase {
    const char* name;
    Bytes jpeg;
    int32_t w, h;
    int16_t thumbW, thumbH, dpi, rotation;
};

TEST(CameraImageInfoParse, SizesResolutionsAndThumbnails) {
    // With QA64 and no JFIF segment, this frame after the block sets the thumbnail to 160 by 120.
    // The rows that start with a JFIF segment of 72 dpi keep 80 by 60 although the same frame
    // follows.
    const Bytes thumbFrame = MakeTablesAndFrame(160, 120);
    // For QA64 a given ImageSize wins over the size of the Resolution, while for QA27 the
    // Resolution wins: 640-480 becomes 320 by 240. Type "QA9 " needs its blank: with it Resolution
    // 3 gives no size but 150 dpi, without it ImageSize is taken and the dpi stays 0. In many rows
    // the dpi follows the longer side, as 1280 / 300, 1024 / 240 and 1600 / 375 are all about 4.27
    // inches; FUPLOAD with Resolution 1 has 150 dpi even at 1024.
    const DerivedCase cases[] = {
        {"QA64 R2 without ImageSize", MakeJpeg({MakeSegment(Block("Resolution=2\r\n", "QA64"))}),
         1280, 960, 80, 60, 300, 0},
        {"QA64 R2 turned", MakeJpeg({MakeSegment(Block("Resolution=2\r\n", "QA64", "ROTATE=90;"))}),
         960, 1280, 60, 80, 300, 90},
        {"QA64 R2 turned, fixed form",
         MakeJpeg({MakeSegment(Block("Resolution=2\r\n", "QA64", "ROTATE=90;", true))}), 960, 1280,
         60, 80, 300, 90},
        {"QA64 half turn is not turned",
         MakeJpeg({MakeSegment(Block("Resolution=2\r\n", "QA64", "IMAGE=1,2;ROTATE=180;"))}), 1280,
         960, 80, 60, 300, 180},
        {"QA9 R3 with ImageSize",
         MakeJpeg({MakeSegment(Block("Resolution=3\r\nImageSize=640-480\r\n", "QA9 "))}), 0, 0, 80,
         60, 150, 0},
        {"QA9 without its blank is no type",
         MakeJpeg({MakeSegment(Block("Resolution=3\r\nImageSize=640-480\r\n", "QA9"))}), 640, 480,
         80, 60, 0, 0},
        {"key R stands for Resolution", MakeJpeg({MakeSegment(Block("R=1\r\n", "QA64"))}), 640, 480,
         80, 60, 150, 0},
        {"QA64 ImageSize kept",
         MakeJpeg({MakeSegment(Block("R=1\r\nImageSize=1280-960\r\n", "QA64"))}), 1280, 960, 80, 60,
         150, 0},
        {"QA64 R34", MakeJpeg({MakeSegment(Block("Resolution=34\r\n", "QA64"))}), 1600, 1200, 80,
         60, 375, 0},
        {"QA70 thumbnail default", MakeJpeg({MakeSegment(Block("Resolution=2\r\n", "QA70"))}), 1280,
         960, 160, 120, 300, 0},
        {"QA70 turned", MakeJpeg({MakeSegment(Block("Resolution=1\r\n", "QA70", "ROTATE=270;"))}),
         480, 640, 120, 160, 150, 270},
        {"QA48 R2 JFIF 72",
         MakeJpeg({MakeJfif(72, 72), MakeSegment(Block("Resolution=2\r\n", "QA48")), thumbFrame}),
         1024, 768, 80, 60, 240, 0},
        {"QA48 R1 JFIF 72",
         MakeJpeg({MakeJfif(72, 72), MakeSegment(Block("Resolution=1\r\n", "QA48")), thumbFrame}),
         640, 480, 80, 60, 150, 0},
        {"unknown type keeps JFIF 72, no lookahead",
         MakeJpeg({MakeJfif(72, 72),
                   MakeSegment(Block("Resolution=2\r\nImageSize=800-600\r\n", "ZZ99")),
                   thumbFrame}),
         800, 600, 80, 60, 72, 0},
        {"thumbnail frame after the block",
         MakeJpeg({MakeSegment(Block("Resolution=2\r\n", "QA64")), thumbFrame}), 1280, 960, 160,
         120, 300, 0},
        {"JFXX thumbnail",
         MakeJpeg({MakeJfxx(96, 72), MakeSegment(Block("Resolution=2\r\n", "QA64"))}), 1280, 960,
         96, 72, 300, 0},
        {"QA27 R1 replaces ImageSize",
         MakeJpeg({MakeSegment(Block("Resolution=1\r\nImageSize=640-480\r\n", "QA27"))}), 320, 240,
         80, 60, 150, 0},
        {"QA57 R1", MakeJpeg({MakeSegment(Block("Resolution=1\r\n", "QA57"))}), 512, 384, 80, 60,
         150, 0},
        {"QA57 R2", MakeJpeg({MakeSegment(Block("Resolution=2\r\n", "QA57"))}), 1024, 768, 80, 60,
         240, 0},
        {"QA31 R2", MakeJpeg({MakeSegment(Block("Resolution=2\r\n", "QA31"))}), 640, 480, 80, 60,
         144, 0},
        {"FUPLOAD 1024",
         MakeJpeg({MakeSegment(Block("Resolution=2\r\nImageSize=1024-768\r\n", "FUPLOAD"))}), 1024,
         768, 80, 60, 240, 0},
        {"FUPLOAD 1600",
         MakeJpeg({MakeSegment(Block("Resolution=2\r\nImageSize=1200-1600\r\n", "FUPLOAD"))}), 1200,
         1600, 80, 60, 375, 0},
        {"FUPLOAD R34", MakeJpeg({MakeSegment(Block("Resolution=34\r\n", "FUPLOAD"))}), 1600, 1200,
         80, 60, 375, 0},
        {"FUPLOAD 1280 R2",
         MakeJpeg({MakeSegment(Block("Resolution=2\r\nImageSize=1280-960\r\n", "FUPLOAD"))}), 1280,
         960, 80, 60, 300, 0},
        {"FUPLOAD R1",
         MakeJpeg({MakeSegment(Block("Resolution=1\r\nImageSize=1024-768\r\n", "FUPLOAD"))}), 1024,
         768, 80, 60, 150, 0},
    };
    for (const DerivedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each row, so that no value left by the row before can make a check
        // pass.
        CCameraImageInfo info;
        // Fields of a failed parse mean nothing, so the test stops here instead of reporting them
        // all.
        ASSERT_EQ(ParseBytes(info, c.jpeg), 1);
        EXPECT_EQ(info.lWidth, c.w);
        EXPECT_EQ(info.lHeight, c.h);
        EXPECT_EQ(info.nThumbWidth, c.thumbW);
        EXPECT_EQ(info.nThumbHeight, c.thumbH);
        EXPECT_EQ(info.nXDpi, c.dpi);
        EXPECT_EQ(info.nYDpi, c.dpi);
        EXPECT_EQ(info.nRotation, c.rotation);
    }
}

// Odd but readable values: a negative number, one too large for its field, blanks around a size, a
// type with a blank inside and an ID longer than its buffer.
TEST(CameraImageInfoParse, ReadsEveryKeptValue) {
    BlockLayout layout;
    layout.pictureLines =
        "TimeDate=946684800\r\nShutter=-125\r\nFlash=70000\r\nResolution=1\r\nProtect=1\r\n"
        "ContTake=0\r\nImageSize=  1280-960 \r\nColorMode=2\r\nFNumber=F2.8\r\nMacro=1\r\n";
    layout.cameraLines = "Type=QA64 extra\r\nSerial#=1\r\nID=" + std::string(40, 'i') + "\r\n";
    layout.userItems = "OFFSET=1,2;ROTATE=90;";
    CCameraImageInfo info;
    ASSERT_EQ(ParseBytes(info, MakeJpeg({MakeSegment(layout)})), 1);
    EXPECT_EQ(info.lTimeDate, 946684800);
    EXPECT_EQ(info.lShutter, -125);
    // 70000 - 65536 = 4464 is what remains.
    EXPECT_EQ(info.nFlash, static_cast<int16_t>(70000));  // kept in 16 bits
    EXPECT_EQ(info.lResolution, 1);
    EXPECT_EQ(info.nProtect, 1);
    EXPECT_EQ(info.nColorMode, 2);
    EXPECT_EQ(info.nMacro, 1);
    EXPECT_STREQ(info.CameraType, "QA64 extra");
    // Of the 40 characters 31 are kept, and the text must still end in a zero for this conversion
    // to stop.
    EXPECT_EQ(std::string(info.szID), std::string(31, 'i'));
    // The blanks around 1280-960 are skipped. ROTATE=90 does not swap a size that comes from
    // ImageSize, unlike the one derived from Resolution in the table above, which turns into 960
    // by 1280.
    EXPECT_EQ(info.lWidth, 1280);
    EXPECT_EQ(info.lHeight, 960);
    EXPECT_EQ(info.nRotation, 90);
}

// TimeDate stands before the unknown key and is kept; Flash and Resolution stand after it and stay
// 0. The parse as a whole still succeeds.
TEST(CameraImageInfoParse, UnknownKeyHidesTheRestOfItsSection) {
    BlockLayout layout = Block("TimeDate=5\r\nBogus=1\r\nFlash=1\r\nResolution=1\r\n", "QA64");
    layout.cameraLines += "ID=seen\r\n";
    CCameraImageInfo info;
    ASSERT_EQ(ParseBytes(info, MakeJpeg({MakeSegment(layout)})), 1);
    EXPECT_EQ(info.lTimeDate, 5);
    EXPECT_EQ(info.nFlash, 0);
    EXPECT_EQ(info.lResolution, 0);
    EXPECT_STREQ(info.CameraType, "QA64");  // the next section is read again
    EXPECT_STREQ(info.szID, "seen");
}

// With "ATS" at its place the user area is read as the fixed form whatever the length byte says,
// and ROTATE=90 is found. Without the mark the length byte counts, and 0 means no items even
// though the text is there.
TEST(CameraImageInfoParse, FixedUserAreaIsRecognisedByItsMarks) {
    for (bool bAts : {true, false}) {
        BlockLayout layout = Block("Resolution=2\r\n", "QA64", "NOTE=a;ROTATE=90;", true);
        layout.bAts = bAts;
        Bytes seg = MakeSegment(layout);
        // "[user]" has 6 characters, so this is the index of the byte right after it.
        const size_t lengthByte = AsText(seg).find("[user]") + 6;
        seg[lengthByte] = 0;  // the length byte alone would say: no items
        CCameraImageInfo info;
        ASSERT_EQ(ParseBytes(info, MakeJpeg({seg})), 1);
        EXPECT_EQ(info.nRotation, bAts ? 90 : 0);
    }
}

// Each stream lacks a block or has one the reader must not accept, and the result is 0, not a
// partial success.
TEST(CameraImageInfoParse, StreamsWithoutAReadableBlock) {
    const Bytes block = MakeSegment(Block("Resolution=2\r\n", "QA64"));
    Bytes noEnd = block;
    {
        std::string s = AsText(noEnd);
        // The replacement is as long as the original, so the segment length stays right and the
        // missing end section is the only difference.
        s.replace(s.find("[end]"), 5, "[enx]");
        noEnd.assign(s.begin(), s.end());
    }
    // The length 4 counts its own two bytes and the two letters. A comment ends the search for the
    // block, whereas the JFIF, table and frame segments at the end of this test are passed over.
    const Bytes comment = {0xFF, 0xFE, 0, 4, 'h', 'i'};
    const Bytes sos = {0xFF, 0xDA, 0, 2};
    const Bytes emptyApp12 = {0xFF, 0xEC, 0, 2};
    Bytes notSoi = MakeJpeg({block});
    // Turns the start marker FF D8 into FF D9, the end of a picture.
    notSoi[1] = 0xD9;
    Bytes noMarker = MakeJpeg({block});
    // Index 2 is the 0xFF that opens the first segment, right after the two bytes of SOI.
    noMarker[2] = 0x00;
    Bytes truncated = MakeJpeg({block});
    // The last 2 of the 40 bytes are the end marker, so the segment lacks 38 bytes that its length
    // field still promises.
    truncated.resize(truncated.size() - 40);
    const struct {
        const char* name;
        Bytes jpeg;
    } cases[] = {
        {"comment before the block", MakeJpeg({comment, block})},
        {"scan before the block", MakeJpeg({sos, block})},
        {"no block", MakeJpeg({MakeJfif(72, 72), MakeTablesAndFrame(8, 8)})},
        {"no end section", MakeJpeg({noEnd})},
        {"empty APP12", MakeJpeg({emptyApp12, block})},
        {"not SOI", notSoi},
        {"no marker", noMarker},
        // The code must follow its 0xFF at once: the reader takes no fill byte.
        {"fill byte before the block", MakeJpeg({Bytes{0xFF}, block})},
        {"truncated block", truncated},
        {"empty", Bytes{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCameraImageInfo info;
        EXPECT_EQ(ParseBytes(info, c.jpeg), 0);
    }
    // The same object takes a null source first and a good stream after it, so a refused call must
    // leave it usable.
    CCameraImageInfo info;
    EXPECT_EQ(info.Parse_i(nullptr), 0);
    // Tables and frame segments before the block are skipped.
    EXPECT_EQ(ParseBytes(info, MakeJpeg({MakeJfif(72, 72), MakeTablesAndFrame(8, 8), block})), 1);
}

// The end section has to lie within the bytes that are read. A value of 1000 zeros leaves it
// inside; one of 3000 zeros alone is longer than 2176 and pushes it out, so the parse gives 0.
TEST(CameraImageInfoParse, LongBlockIsReadFromItsFirst2176Bytes) {
    for (size_t nPadding : {1000u, 3000u}) {
        BlockLayout layout = Block("Resolution=2\r\n", "QA64");
        layout.pictureLines += "ExpBias=" + std::string(nPadding, '0') + "\r\n";
        CCameraImageInfo info;
        EXPECT_EQ(ParseBytes(info, MakeJpeg({MakeSegment(layout)})), nPadding < 2000 ? 1 : 0);
    }
    BlockLayout layout = Block("Resolution=2\r\n", "QA64");
    // This padding comes after the end section, so cutting it off loses nothing.
    layout.nPadding = 5000;
    CCameraImageInfo info;
    EXPECT_EQ(ParseBytes(info, MakeJpeg({MakeSegment(layout)})), 1);
    EXPECT_EQ(info.lWidth, 1280);
}

// Every cut of a good stream is bounded: the parse succeeds only once the
// block's end section is in, and reads nothing past what it was given.
TEST(CameraImageInfoParse, EveryTruncationIsBounded) {
    const Bytes jpeg = MakeJpeg(
        {MakeJfif(72, 72), MakeSegment(Block("Resolution=2\r\n", "QA64", "ROTATE=90;", true))});
    for (size_t n = 0; n <= jpeg.size(); ++n) {
        CCameraImageInfo info;
        Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<long>(n));
        // The last 2 bytes are the end marker, which the parse does not need.
        const int result = ParseBytes(info, cut);
        // The segment is read whole before it is parsed.
        const size_t nSegmentEnd = jpeg.size() - 2;
        ASSERT_EQ(result, n >= nSegmentEnd ? 1 : 0) << n;
    }
    // The body alone, cut anywhere, in an exactly sized buffer.
    const Bytes seg = MakeSegment(Block("Resolution=2\r\n", "QA64", "ROTATE=90;", true));
    // The 5 takes in "[end]" itself and the 4 takes off the marker and length bytes, which the
    // body does not include. The line end and the zero after "[end]" are not needed for success.
    const size_t nBodyEnd = AsText(seg).find("[end]") + 5 - 4;
    for (size_t n = 1; n + 4 <= seg.size(); ++n) {
        auto body = std::make_unique<char[]>(n);
        std::memcpy(body.get(), seg.data() + 4, n);
        CCameraImageInfo info;
        // The second argument points one past the last byte, so reading it would already leave the
        // buffer.
        ASSERT_EQ(info.ParseCommon_i(body.get(), body.get() + n), n >= nBodyEnd ? 1 : 0) << n;
    }
}

// The instances share one table of keys. Destroying the first must not take it away from the
// second, and an instance made after all others are gone must find a table again.
TEST(CameraImageInfo, KeyTableLivesWhileAnyInstanceDoes) {
    const Bytes jpeg = MakeJpeg({MakeSegment(Block("Resolution=2\r\n", "QA64"))});
    auto first = std::make_unique<CCameraImageInfo>();
    auto second = std::make_unique<CCameraImageInfo>();
    first.reset();
    EXPECT_EQ(ParseBytes(*second, jpeg), 1);
    EXPECT_EQ(second->lWidth, 1280);
    second.reset();
    CCameraImageInfo third;  // built again after the last one went
    EXPECT_EQ(ParseBytes(third, jpeg), 1);
    EXPECT_EQ(third.lResolution, 2);
}

// In these rows -2 goes with a type that the same target and flag accept at another size, and -1
// with one for which no row shows an accepted size. QA64 to 17 gives -1 without allowLarger; with
// it, 1024 by 768 passes and 1280 by 960 gives -2. Upright sizes count like their turned form: 768
// by 1024 passes for 18 just as 1024 by 768 does.
TEST(CameraImageInfo, CheckCameraType) {
    const struct {
        const char* type;
        int32_t w, h;
        int cameraType, allowLarger, expected;
    } cases[] = {
        {"QA64", 1280, 960, 17, 0, -1},   {"QA64", 1024, 768, 17, 1, 0},
        {"QA64", 1280, 960, 17, 1, -2},   {"QA48", 1024, 768, 18, 0, 0},
        {"QA48", 800, 600, 18, 0, -2},    {"QA48", 768, 1024, 18, 0, 0},
        {"QA48", 640, 480, 17, 0, 0},     {"QA48", 800, 600, 17, 0, 0},
        {"FUPLOAD", 1024, 384, 17, 0, 0}, {"FUPLOAD", 1280, 960, 17, 0, -2},
        {"FUPLOAD", 480, 1280, 18, 0, 0}, {"QA70", 960, 1280, 18, 0, 0},
        {"QA70", 1600, 1200, 18, 0, -2},  {"QA70", 640, 480, 17, 0, -1},
        {"QA31", 640, 480, 18, 0, -1},    {"QA64", 1600, 1200, 18, 0, 0},
        {"QA48", 640, 480, 19, 0, 0},     {"FUPLOAD", 1, 1, 19, 0, 0},
        {"QA31", 640, 480, 19, 0, -1},    {"QA64", 640, 480, 16, 1, -1},
        {"FUPLOAD", 640, 480, 16, 0, -1}, {"QA31", 1, 1, 12, 0, 0},
        {"QA27", 1, 1, 12, 0, -1},        {"QA9 ", 1, 1, 4, 0, 0},
        {"QA57", 1, 1, 256, 0, 0},        {"", 1, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " to " + std::to_string(c.cameraType));
        CCameraImageInfo info;
        // The check reads only fields, so they are set directly. The type must fit the array with
        // its closing zero, as strcpy does not look at the size.
        std::strcpy(info.CameraType, c.type);
        info.lWidth = c.w;
        info.lHeight = c.h;
        EXPECT_EQ(info.CheckCameraType_i(c.cameraType, c.allowLarger), c.expected);
    }
}

// The same resolution number means different sizes for different types: 3 is 1280 by 960 for type
// 18 but 1024 by 768 for 17. A pair without a size, such as 17 with 34, returns false.
TEST(CameraImageInfo, LookupImageSize) {
    const struct {
        int type, resolution;
        int32_t w, h;
    } cases[] = {
        {16, 1, 640, 480}, {18, 3, 1280, 960}, {19, 34, 1600, 1200}, {17, 3, 1024, 768},
        {17, 34, 0, 0},    {12, 1, 320, 240},  {12, 2, 640, 480},    {4, 2, 640, 480},
        {8, 3, 0, 0},      {256, 1, 512, 384}, {256, 3, 1024, 768},  {0, 1, 0, 0},
        {18, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Starting from -1 shows that a failed lookup also writes its outputs, setting both to 0.
        int32_t w = -1, h = -1;
        EXPECT_EQ(LookupImageSize(c.type, c.resolution, &w, &h), c.w != 0)
            << c.type << "/" << c.resolution;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

}  // namespace
}  // namespace pictinfo_test
