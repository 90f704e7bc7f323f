// Pictures as the camera stores them (JFIF header, JFXX thumbnail, picture-
// information block): the block follows every turn and describes the new file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "camsim/sample_pictures.h"
#include "lumora/lumora.h"
#include "rotate_test_support.h"

namespace {

using namespace rotate_test;
using lmr::camsim::InfoForm;

// Builds 640 by 480 camera pictures, turns them with LMR_RotateFile and checks the result as
// segments, as block text and as decoded pixels. A test writes the built bytes to a temporary
// directory, turns the file and reads it back; Segments splits it, and BlockText and Value pick
// single items out of the block. The parameterized tests turn in place, so each turn starts from
// the file the one before it left. The later tests use separate output files and cover a plain
// copy and APP12 segments of other programs.
Bytes CameraPicture(InfoForm form, const std::string& userItems) {
    lmr::camsim::SamplePictureSpec spec;
    spec.nWidth = 640;
    spec.nHeight = 480;
    spec.eForm = form;
    spec.info.sUserItems = userItems;
    return lmr::camsim::MakeSamplePicture(spec).picture;
}

// Returns the first match, or null. The pointer refers into the caller's vector, which must
// outlive it. The tag is compared with bytes 4 to 7, behind the two marker bytes and the two
// length bytes, and the size test keeps that range inside the segment.
const Segment* Find(const std::vector<Segment>& segments, uint8_t marker,
                    const char* tag = nullptr) {
    for (const Segment& s : segments) {
        if (s.marker != marker) continue;
        if (tag == nullptr ||
            (s.bytes.size() > 8 && std::string(s.bytes.begin() + 4, s.bytes.begin() + 8) == tag))
            return &s;
    }
    return nullptr;
}

std::string BlockText(const Bytes& jpeg) {
    // The vector needs a name here because Find returns a pointer into it. The text returned below
    // still includes the marker and length bytes, and is empty when there is no APP12 segment.
    auto segments = Segments(jpeg);
    const Segment* block = Find(segments, 0xEC);
    return block ? std::string(block->bytes.begin(), block->bytes.end()) : std::string();
}

// The value after "key=" up to the CR, or the user item up to its ';'.
std::string Value(const std::string& text, const std::string& key, char end = '\r') {
    size_t at = text.find(key + "=");
    if (at == std::string::npos) return "<none>";
    at += key.size() + 1;
    // With end ';' the text "OFFSET=10,20;" gives "10,20". If the end character is missing, find
    // returns npos and the value runs to the end of the text.
    return text.substr(at, text.find(end, at) - at);
}

// The start of the range that PicLen counts. Without a DQT segment it gives 0, the start of the
// file.
size_t FirstDqt(const Bytes& jpeg) {
    for (const Segment& s : Segments(jpeg))
        if (s.marker == 0xDB) return s.offset;
    return 0;
}

struct FormCase {
    const char* name;
    InfoForm form;
};

class CameraPictureTurn : public ::testing::TestWithParam<FormCase> {};

TEST_P(CameraPictureTurn, BlockFollowsTheTurnAndCountsTheNewFile) {
    TempDir dir;
    const Bytes original = CameraPicture(GetParam().form, "OFFSET=10,20;IMAGE=100,50;");
    ASSERT_FALSE(original.empty());
    const std::string pic = dir.Path("pic.jpg");
    WriteFile(pic, original);
    tagPICTUREINFO before = {};
    before.nSize = LMR_PICTUREINFO_SIZE;
    ASSERT_EQ(LMR_GetFileInformation(pic.c_str(), &before), LMR_OK);
    ASSERT_EQ(before.lWidth, 640);

    // Rotations add up modulo 360: 90, then 360 = 0, then 270, then 450 = 90. The 100 by 50 image
    // at 10,20 moves with the page: after 90 degrees x = 480 - 20 - 50 = 410 and y = 10; after 270
    // degrees x = 20 and y = 640 - 10 - 100 = 530. The last half turn takes 20,530 to 480 - 20 -
    // 50 = 410 and 640 - 530 - 100 = 10.
    struct Step {
        int degrees;
        long width, height;
        int rotation;
        const char* offset;  // OFFSET item after the turn
    } steps[] = {{90, 480, 640, 90, "410,10"},
                 {270, 640, 480, 0, "10,20"},
                 {270, 480, 640, 270, "20,530"},
                 {180, 480, 640, 90, "410,10"}};
    for (const Step& step : steps) {
        // The null output name turns the file in place, so the degrees count from its present
        // state, not from the original.
        ASSERT_EQ(LMR_RotateFile(pic.c_str(), nullptr, static_cast<int16_t>(step.degrees), nullptr),
                  LMR_OK);
        const Bytes turned = ReadFile(pic);
        tagPICTUREINFO info = {};
        info.nSize = LMR_PICTUREINFO_SIZE;
        ASSERT_EQ(LMR_GetFileInformation(pic.c_str(), &info), LMR_OK);
        EXPECT_EQ(info.lWidth, step.width) << step.degrees;
        EXPECT_EQ(info.lHeight, step.height) << step.degrees;
        EXPECT_EQ(info.nRotation, step.rotation) << step.degrees;

        const std::string text = BlockText(turned);
        EXPECT_EQ(Value(text, "ImageSize"),
                  std::to_string(step.width) + "-" + std::to_string(step.height));
        EXPECT_EQ(Value(text, "OFFSET", ';'), step.offset) << step.degrees;
        // The counts describe this file: first DQT to the end of EOI, and
        // the thumbnail from after its SOI to the end of its segment.
        EXPECT_EQ(Value(text, "PicLen"), std::to_string(turned.size() - FirstDqt(turned)));
        auto segments = Segments(turned);
        const Segment* jfxx = Find(segments, 0xE0, "JFXX");
        ASSERT_NE(jfxx, nullptr);
        // The segment's length field leaves out the two marker bytes, hence the 2 added here.
        EXPECT_EQ(jfxx->bytes.size(), lmr::camsim::kJfxxSegmentLength + 2u);
        // The 12 bytes are the marker (2), the length (2), "JFXX" with its zero (5), the extension
        // code (1) and the thumbnail's own SOI (2). Decoding below starts at 10 because it needs
        // that SOI.
        EXPECT_EQ(Value(text, "ThmLen"), std::to_string(jfxx->bytes.size() - 12));
        // The thumbnail turned with the picture.
        Image thumb;
        ASSERT_TRUE(Decode(Bytes(jfxx->bytes.begin() + 10, jfxx->bytes.end()), &thumb));
        // The thumbnail is 80 by 60 while the picture lies at 640 by 480, and 60 by 80 when it
        // stands.
        EXPECT_EQ(thumb.width, step.width == 640 ? 80 : 60);
        EXPECT_EQ(thumb.height, step.width == 640 ? 60 : 80);
    }
}

TEST_P(CameraPictureTurn, FourQuarterTurnsGiveThePictureBack) {
    TempDir dir;
    const Bytes original = CameraPicture(GetParam().form, "");
    const std::string pic = dir.Path("pic.jpg");
    WriteFile(pic, original);
    tagPICTUREINFO before = {};
    before.nSize = LMR_PICTUREINFO_SIZE;
    ASSERT_EQ(LMR_GetFileInformation(pic.c_str(), &before), LMR_OK);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(LMR_RotateFile(pic.c_str(), nullptr, 90, nullptr), LMR_OK);

    const Bytes back = ReadFile(pic);
    Image a, b;
    ASSERT_TRUE(Decode(original, &a));
    ASSERT_TRUE(Decode(back, &b));
    // No tolerance is allowed: the turns rearrange coefficients without coding them anew, and 640
    // and 480 are multiples of 16, so no partial blocks arise at the edges.
    EXPECT_EQ(MaxDifference(a, b), 0);
    tagPICTUREINFO after = {};
    after.nSize = LMR_PICTUREINFO_SIZE;
    ASSERT_EQ(LMR_GetFileInformation(pic.c_str(), &after), LMR_OK);
    EXPECT_EQ(after.lWidth, before.lWidth);
    EXPECT_EQ(after.lHeight, before.lHeight);
    EXPECT_EQ(after.nRotation, before.nRotation);
    EXPECT_EQ(after.lTimeDate, before.lTimeDate);
    EXPECT_EQ(after.nThumbWidth, before.nThumbWidth);
    EXPECT_EQ(after.nThumbHeight, before.nThumbHeight);
    EXPECT_EQ(after.nXDpi, before.nXDpi);
    EXPECT_EQ(after.nYDpi, before.nYDpi);
    EXPECT_STREQ(after.szID, before.szID);
    const std::string was = BlockText(original), now = BlockText(back);
    // The camera pads its counts with blanks; the rewrite writes them bare.
    auto trimmed = [](std::string v) { return v.erase(0, v.find_first_not_of(' ')); };
    for (const char* key : {"ImageSize", "PicLen", "ThmLen", "TimeDate", "Type", "Serial#"})
        EXPECT_EQ(Value(now, key), trimmed(Value(was, key))) << key;
    // Back at zero the ROTATE item is gone altogether, rather than left as ROTATE=0.
    EXPECT_EQ(Value(now, "ROTATE", ';'), "<none>");
    // The counts lose their padding, yet the block must not shrink.
    EXPECT_EQ(now.size(), was.size()) << "the block keeps its length";
    // Only the picture's own bytes may differ from the original; the
    // coefficients came back, so the whole main picture is the same.
    EXPECT_EQ(Bytes(back.begin() + static_cast<long>(FirstDqt(back)), back.end()),
              Bytes(original.begin() + static_cast<long>(FirstDqt(original)), original.end()));
}

// The lambda names each run after its form, so a failure shows Fixed or Variable instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Forms, CameraPictureTurn,
                         ::testing::Values(FormCase{"Fixed", InfoForm::kFixed},
                                           FormCase{"Variable", InfoForm::kVariable}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CameraPictureTurnCopy, ZeroDegreesCopiesTheBlockUnchanged) {
    TempDir dir;
    // The block already holds a rotation, so a copy that reset or recalculated the item would show
    // up.
    const Bytes original = CameraPicture(InfoForm::kFixed, "ROTATE=90;");
    WriteFile(dir.Path("pic.jpg"), original);
    ASSERT_EQ(LMR_RotateFile(dir.Path("pic.jpg").c_str(), dir.Path("copy.jpg").c_str(), 0, nullptr),
              LMR_OK);
    EXPECT_EQ(BlockText(ReadFile(dir.Path("copy.jpg"))), BlockText(original));
}

// Image editors keep blocks of their own in APP12 segments: such a segment is
// not the camera's block and goes into the turned file byte for byte.
Bytes EditorBlock(const char* kind) {
    const std::string name = kind;
    Bytes body(name.begin(), name.end());
    if (name == "Ducky") {
        body.insert(body.end(), {0, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00});
    } else {
        // Text with brackets and line ends, but not the camera's.
        const std::string text =
            "\r\n[settings]\r\nlevel=3\r\n[user]\x05"
            "abcde\r\n";
        // A zero byte ends the name, as it does in the Ducky branch. The literal above is split
        // after \x05 because a hex escape takes in every hex digit that follows, and a to e are
        // hex digits.
        body.push_back(0);
        body.insert(body.end(), text.begin(), text.end());
    }
    return MakeSegment(0xEC, body);
}

TEST(OtherApplicationBlock, IsCarriedThroughAndThePictureTurns) {
    const Bytes plain = AlignedPicture();
    REQUIRE_PICTURE(plain);
    TempDir dir;
    WriteFile(dir.Path("plain.jpg"), plain);
    ASSERT_EQ(LMR_RotateFile(dir.Path("plain.jpg").c_str(), dir.Path("plain-90.jpg").c_str(), 90,
                             nullptr),
              LMR_OK);
    // Serves as the reference: putting the segment into this turned file must give exactly what
    // turning the file with the segment gives.
    const Bytes plainTurned = ReadFile(dir.Path("plain-90.jpg"));
    for (const char* kind : {"Ducky", "bracketed text"}) {
        const Bytes segment = EditorBlock(kind);
        const Bytes input = InsertAfterSoi(plain, segment);
        WriteFile(dir.Path("in.jpg"), input);
        // Removes the result of the previous kind, so that a call that wrote nothing could not
        // pass on an old file.
        std::remove(dir.Path("out.jpg").c_str());
        ASSERT_EQ(
            LMR_RotateFile(dir.Path("in.jpg").c_str(), dir.Path("out.jpg").c_str(), 90, nullptr),
            LMR_OK)
            << kind;
        // The same file as without the segment, the segment kept in its place.
        EXPECT_EQ(ReadFile(dir.Path("out.jpg")), InsertAfterSoi(plainTurned, segment)) << kind;
        EXPECT_EQ(ReadFile(dir.Path("in.jpg")), input) << kind;
    }
}

TEST(OtherApplicationBlock, BesideTheCameraBlockOnlyTheCameraBlockIsRewritten) {
    const Bytes camera = CameraPicture(InfoForm::kFixed, "");
    ASSERT_FALSE(camera.empty());
    const Bytes editor = EditorBlock("Ducky");
    TempDir dir;
    // The editor's segment goes in front of the camera's, so code that simply took the first APP12
    // segment would rewrite the wrong one. For the same reason the blocks are collected by hand
    // below: BlockText would return the editor's.
    WriteFile(dir.Path("in.jpg"), InsertAfterSoi(camera, editor));
    ASSERT_EQ(LMR_RotateFile(dir.Path("in.jpg").c_str(), dir.Path("out.jpg").c_str(), 90, nullptr),
              LMR_OK);
    std::vector<Bytes> blocks;
    for (const Segment& s : Segments(ReadFile(dir.Path("out.jpg"))))
        if (s.marker == 0xEC) blocks.push_back(s.bytes);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], editor);
    const std::string text(blocks[1].begin(), blocks[1].end());
    EXPECT_EQ(Value(text, "ImageSize"), "480-640");
    // The original had no ROTATE item, so the turn has to add one.
    EXPECT_EQ(Value(text, "ROTATE", ';'), "90");
}

}  // namespace
