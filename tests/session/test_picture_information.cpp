// The picture information of pictures in the camera: read from their
// thumbnails, it reports what the camera wrote into each block.
#include <cstring>

#include "lumora/cause.h"
#include "session_fixture.h"

namespace session {
namespace {

using lmr::camsim::InfoForm;
using lmr::camsim::PictureInfoFields;
using lmr::camsim::SamplePictureSpec;

// One picture as the camera stores it and as the call must report it. SetUp turns an entry into a
// stored picture and the tests compare the reported record with the same entry, so a value changed
// in Blocks moves both sides together.
struct Written {
    PictureInfoFields info;
    int nWidth, nHeight;
    InfoForm eForm;
    // Expected result only: SetUp does not pass it on. The angle reaches the camera as text in
    // sUserItems, so the two have to be kept in agreement by hand.
    int16_t nRotation;
};

// Index i becomes picture i + 1, because SetUp adds the entries in this order. The test that asks
// for picture 3 directly relies on it.
std::vector<Written> Blocks() {
    std::vector<Written> out(3);
    out[0].info.lTimeDate = 1000000000;
    out[0].info.lShutter = 60;
    out[0].info.nFlash = 1;
    out[0].info.nProtect = 1;
    out[0].info.sID = "first";
    out[0].nWidth = 320;
    out[0].nHeight = 240;
    out[0].eForm = InfoForm::kFixed;
    out[0].nRotation = 0;

    out[1].info.lTimeDate = 1100000000;
    out[1].info.lShutter = 250;
    out[1].info.nMacro = 1;
    out[1].info.nColorMode = 2;
    out[1].info.sID = "the second picture of the day";
    out[1].nWidth = 640;
    out[1].nHeight = 480;
    out[1].eForm = InfoForm::kVariable;
    out[1].nRotation = 0;

    out[2].info.lTimeDate = 1200000000;
    out[2].info.lShutter = 1000;
    out[2].info.sID = "turned";
    out[2].info.sUserItems = "ROTATE=90;";
    out[2].nWidth = 240;
    out[2].nHeight = 320;
    out[2].eForm = InfoForm::kFixed;
    out[2].nRotation = 90;
    return out;
}

class PictureInformationTest : public SessionTest {
  protected:
    void SetUp() override {
        CPictureStore store;
        for (const Written& w : Blocks()) {
            SamplePictureSpec spec;
            spec.nWidth = w.nWidth;
            spec.nHeight = w.nHeight;
            spec.eForm = w.eForm;
            spec.info = w.info;
            // Blocks leaves the size out of info, so it is filled in here; the block and the
            // picture then state the same size.
            spec.info.lWidth = w.nWidth;
            spec.info.lHeight = w.nHeight;
            auto made = lmr::camsim::MakeSamplePicture(spec);
            lmr::camsim::StoredPicture stored;
            stored.picture = std::move(made.picture);
            stored.thumbnail = std::move(made.thumbnail);
            store.Add(std::move(stored));
        }
        StartOpen(CameraConfig(), std::move(store));
    }
};

TEST_F(PictureInformationTest, EveryPictureReportsItsBlock) {
    const std::vector<Written> blocks = Blocks();
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const Written& w = blocks[i];
        // Cleared on each pass so that the packet counts below cover one call; otherwise the
        // second pass would find two thumbnail reads.
        rig->port.ClearLog();
        tagPICTUREINFO info;
        // A field the call leaves unwritten keeps its 0x5A bytes and cannot pass for a zero. nSize
        // has to be set after this fill, or it would be overwritten.
        std::memset(&info, 0x5A, sizeof info);
        info.nSize = LMR_PICTUREINFO_SIZE;
        ASSERT_EQ(LMR_GetPictureInformation(static_cast<int16_t>(i + 1), &info), LMR_OK);
        EXPECT_EQ(info.nSize, LMR_PICTUREINFO_SIZE);
        EXPECT_EQ(info.lTimeDate, w.info.lTimeDate);
        EXPECT_EQ(info.lShutter, w.info.lShutter);
        EXPECT_EQ(info.nFlash, w.info.nFlash);
        EXPECT_EQ(info.nMacro, w.info.nMacro);
        EXPECT_EQ(info.nProtect, w.info.nProtect);
        EXPECT_EQ(info.nColorMode, w.info.nColorMode);
        // All 32 bytes are compared, not just the text: "first" must be followed by 27 zero bytes,
        // and the 29 characters of the second ID by 3. An ID longer than 32 would make the
        // subtraction wrap.
        EXPECT_EQ(std::string(info.szID, sizeof info.szID),
                  w.info.sID + std::string(32 - w.info.sID.size(), '\0'));
        EXPECT_EQ(info.lWidth, w.nWidth);
        EXPECT_EQ(info.lHeight, w.nHeight);
        int tw = 0, th = 0;
        // The expected size comes from the simulator's own rule for the type QA64, so these checks
        // fit a camera of that type.
        lmr::camsim::ThumbnailSizeFor("QA64", w.nWidth, w.nHeight, &tw, &th);
        EXPECT_EQ(info.nThumbWidth, tw);
        EXPECT_EQ(info.nThumbHeight, th);
        EXPECT_EQ(info.nXDpi, lmr::camsim::DpiFor("QA64", w.info.lResolution));
        EXPECT_EQ(info.nYDpi, info.nXDpi);
        EXPECT_EQ(info.nRotation, w.nRotation);
        // Only the thumbnail is read, after a wait for readiness instead of
        // the readiness read of register 1.
        EXPECT_EQ(CountPackets(ReadObject(15)), 1);
        EXPECT_EQ(CountPackets(ReadObject(14)), 0);
        EXPECT_EQ(CountPackets(ReadLong(1)), 0);
        ASSERT_FALSE(Packets().empty());
        EXPECT_EQ(Packets().front(), ReadLong(18));
    }
}

// With nSize 0 the rotation must not be written. Picture 3 is the one turned by 90, so a stray
// write would replace 1234, while the shutter value shows that the rest of the record was filled.
TEST_F(PictureInformationTest, WithoutTheLongFormTheRotationIsLeftAlone) {
    tagPICTUREINFO info;
    std::memset(&info, 0, sizeof info);
    info.nRotation = 1234;
    ASSERT_EQ(LMR_GetPictureInformation(3, &info), LMR_OK);
    EXPECT_EQ(info.nSize, 0);
    EXPECT_EQ(info.nRotation, 1234);
    EXPECT_EQ(info.lShutter, 1000);
}

// The steps share one session and one log, so their order counts: the thumbnail reads stand at 0
// after the two bad numbers and at 1 after the null record.
TEST_F(PictureInformationTest, Refusals) {
    tagPICTUREINFO info{};
    info.nSize = LMR_PICTUREINFO_SIZE;
    EXPECT_EQ(LMR_GetPictureInformation(0, &info), LMR_ERR_BAD_PICTURE);
    EXPECT_EQ(LMR_GetPictureInformation(4, &info), LMR_ERR_BAD_PICTURE);
    EXPECT_EQ(CountPackets(ReadObject(15)), 0);
    // The null record is found only after the thumbnail was read.
    EXPECT_EQ(LMR_GetPictureInformation(1, nullptr), LMR_ERR_BAD_STRUCT);
    EXPECT_EQ(CountPackets(ReadObject(15)), 1);
    SilenceCommand(4, 15);
    EXPECT_EQ(LMR_GetPictureInformation(1, &info), LMR_ERR_BAD_PICTURE);
    SilenceCommand(1, 10);
    EXPECT_EQ(LMR_GetPictureInformation(1, &info), LMR_ERR_COUNT_FAILED);
}

// A size that no thumbnail has is refused with the size in the reason, not
// taken for a missing picture; nothing is read for it.
TEST_F(PictureInformationTest, AThumbnailSizeThatCannotBeTrueIsRefusedWithTheSize) {
    // The session that SetUp opened has to end before one with another configuration starts.
    TearDown();
    CameraConfig config;
    config.forcedRegisters[13] = -1;  // 0xFFFFFFFF
    Start(config);
    ASSERT_EQ(LMR_OpenCamera(1, 0), LMR_OK);
    rig->port.ClearLog();
    tagPICTUREINFO info{};
    info.nSize = LMR_PICTUREINFO_SIZE;
    EXPECT_EQ(LMR_GetPictureInformation(1, &info), LMR_ERR_BAD_PICTURE);
    char cause[256] = {};
    lmr_failure_cause(cause, sizeof cause);
    // 4294967295 is the forced -1 taken as an unsigned 32-bit number.
    EXPECT_STREQ(cause,
                 "picture 1: the camera reported a thumbnail size of 4294967295 bytes, which no "
                 "thumbnail has");
    EXPECT_EQ(CountPackets(ReadObject(15)), 0);
}

TEST_F(PictureInformationTest, ACameraThatIsNeverReadyGivesNoResponse) {
    tagPICTUREINFO info{};
    SilenceCommand(1, 18, 20);  // the ready register goes unanswered
    const uint64_t start = rig->NowMicros();
    EXPECT_EQ(LMR_GetPictureInformation(1, &info), LMR_ERR_NO_RESPONSE);
    // 30 seconds in microseconds on the rig's clock.
    EXPECT_GE(rig->NowMicros() - start, 30000000u);
}

TEST_F(PictureInformationTest, AThumbnailWithoutABlockCannotBeParsed) {
    // Find points into the running camera's store, so the thumbnail changes after the session was
    // opened. The comment segment's length of 2 counts its own two bytes, which leaves it no
    // content.
    lmr::camsim::StoredPicture* p = rig->model.Store().Find(2);
    // Only the thumbnail's SOI and an empty comment: no picture information.
    p->thumbnail = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x02, 0xFF, 0xD9};
    tagPICTUREINFO info{};
    EXPECT_EQ(LMR_GetPictureInformation(2, &info), LMR_ERR_PICTURE_INFO);
}

}  // namespace
}  // namespace session
