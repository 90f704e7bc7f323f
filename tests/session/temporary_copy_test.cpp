// The temporary copy of a turned picture: made only as a new file of its
// own, never through whatever stands under its name, and gone on every way
// out once it was begun.
#include "upload_fixture.h"

namespace upload {
namespace {

class TemporaryCopy : public UploadTest {
  protected:
    // A picture whose block says it was turned by 90 on the computer.
    void OpenWithTurnedFile() {
        OpenWith({MakeCameraPicture()});
        WriteWholeFile("turned.jpg", MakeCameraPicture("QA64", 640, 480, "ROTATE=90;", 9).picture);
        rig->port.ClearLog();
    }
    // Either the upload went through, with the copy turned back, or it
    // failed without storing anything; the copy's name is free afterwards.
    void ExpectCleanEnd(int16_t rc) {
        if (rc == LMR_OK) {
            ASSERT_EQ(StoreCount(), 2u);
            EXPECT_EQ(RecordedRotation(StoredPicture(2)), 0);
        } else {
            EXPECT_LT(rc, 0);
            EXPECT_EQ(StoreCount(), 1u);
        }
        EXPECT_FALSE(NameExists(kTemporaryName));
    }
};

// Symbolic links can be planted only where the system makes them for anyone.
#if !defined(_WIN32)
TEST_F(TemporaryCopy, ALinkPlantedUnderTheNameIsNotFollowed) {
    OpenWithTurnedFile();
    const std::string victim = (dir / "precious.txt").string();
    const Bytes kept = {'k', 'e', 'e', 'p', ' ', 'm', 'e'};
    WriteWholeFile(victim, kept);
    fs::create_symlink(victim, kTemporaryName);

    const int16_t rc = LMR_SetPicture_File("turned.jpg", nullptr);
    EXPECT_TRUE(ReadWholeFile(victim) == kept);
    EXPECT_FALSE(fs::is_symlink(victim));
    ExpectCleanEnd(rc);
    EXPECT_EQ(rc, LMR_OK);  // a stale name is cleared and the copy made anew
}

TEST_F(TemporaryCopy, ADanglingLinkCreatesNothingWhereItPoints) {
    OpenWithTurnedFile();
    const fs::path target = dir / "nowhere" / ".." / "planted.jpg";
    fs::create_directory(dir / "nowhere");
    fs::create_symlink(target, kTemporaryName);

    const int16_t rc = LMR_SetPicture_File("turned.jpg", nullptr);
    EXPECT_FALSE(fs::exists(dir / "planted.jpg"));
    ExpectCleanEnd(rc);
    EXPECT_EQ(rc, LMR_OK);  // the link is removed, not followed, and the copy made anew
    EXPECT_EQ(StoreCount(), 2u);
}
#endif

TEST_F(TemporaryCopy, AStaleCopyFromAnEarlierUploadIsReplaced) {
    OpenWithTurnedFile();
    WriteWholeFile(kTemporaryName, Bytes(5000, 0xAA));
    ExpectCleanEnd(LMR_SetPicture_File("turned.jpg", nullptr));
    EXPECT_EQ(StoreCount(), 2u);
}

TEST_F(TemporaryCopy, AFailedTurnIsReportedAndLeavesNoCopy) {
    OpenWith({MakeCameraPicture()});
    // Coded data with bytes left over before its end is damaged and cannot
    // be turned; the picture is still a camera picture.
    Bytes picture = MakeCameraPicture("QA64", 640, 480, "ROTATE=270;", 11).picture;
    ASSERT_EQ(picture[picture.size() - 2], 0xFF);
    ASSERT_EQ(picture[picture.size() - 1], 0xD9);
    picture.insert(picture.end() - 2, {0x12, 0x34});
    WriteWholeFile("odd.jpg", picture);
    HGLOBAL block = BlockWith(picture);
    rig->port.ClearLog();

    EXPECT_EQ(LMR_SetPicture_File("odd.jpg", nullptr), LMR_ERR_ROTATE_FAILED);
    EXPECT_FALSE(NameExists(kTemporaryName));
    EXPECT_EQ(LMR_SetPicture_Memory(block, nullptr), LMR_ERR_ROTATE_FAILED);
    EXPECT_FALSE(NameExists(kTemporaryName));
    EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u);
    EXPECT_EQ(GlobalFree(block), nullptr);

    ExpectNothingSent();
    EXPECT_EQ(FindWrite(ReadLong(18)), -1);  // no readiness wait after a failed turn
    EXPECT_TRUE(ReadWholeFile("odd.jpg") == picture);
    EXPECT_EQ(StoreCount(), 1u);
}

}  // namespace
}  // namespace upload
