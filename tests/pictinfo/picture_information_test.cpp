/*
 * Checks the record that LMR_GetFileInformation fills from a picture file and that
 * GetPictureInfoFromMemory fills from a buffer. The pictures are put together from JPEG segments
 * whose text lines hold known values; for the file call the fixture writes them to a directory of
 * its own and hands over the path. Records for the file call start out filled with 0x5A, so that a
 * field which was left alone can be told from one that was set.
 */
#include "pictinfo/picture_information.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "block_fixtures.h"
#include "lumora/lumora.h"

namespace pictinfo_test {
namespace {

namespace fs = std::filesystem;

class FileInformation : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test name in the path keeps the directories of this fixture's tests apart, so that
        // one test's TearDown does not remove another's files.
        dir_ =
            fs::temp_directory_path() /
            ("lmr_pictinfo_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& name, const Bytes& bytes) {
        const fs::path path = dir_ / name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // a caller can open the path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        return path.string();
    }

    static tagPICTUREINFO Sentinel(int16_t nSize) {
        tagPICTUREINFO info;
        // An untouched 16-bit field then reads 0x5A5A and a 32-bit one 0x5A5A5A5A; nSize is set
        // afterwards because the fill covers it too.
        std::memset(&info, 0x5A, sizeof info);
        info.nSize = nSize;
        return info;
    }

    fs::path dir_;
};

Bytes CameraPicture() {
    BlockLayout layout;
    layout.bFixed = true;
    layout.pictureLines =
        "TimeDate=946684800\r\nShutter=250\r\nFlash=2\r\nResolution=2\r\nProtect=1\r\n"
        "ImageSize=1280-960\r\nColorMode=3\r\nMacro=1\r\n";
    layout.cameraLines = "Type=QA64\r\nID=PICTURE-0007\r\n";
    layout.userItems = "ROTATE=180;";
    // The JFIF density is 72 but the test expects 300, so a resolution taken from the JFIF header
    // would be noticed.
    return MakeJpeg({MakeJfif(72, 72), MakeSegment(layout), MakeTablesAndFrame(1280, 960)});
}

TEST_F(FileInformation, FillsTheRecordAndRotationOnlyForTheFullSize) {
    const std::string path = Write("a.jpg", CameraPicture());
    for (int16_t nSize : {int16_t{72}, int16_t{0}, int16_t{70}}) {
        SCOPED_TRACE(nSize);
        tagPICTUREINFO info = Sentinel(nSize);
        ASSERT_EQ(LMR_GetFileInformation(path.c_str(), &info), LMR_OK);
        EXPECT_EQ(info.nSize, nSize);
        EXPECT_EQ(info.lTimeDate, 946684800);
        EXPECT_EQ(info.lShutter, 250);
        EXPECT_EQ(info.nFlash, 2);
        EXPECT_EQ(info.nMacro, 1);
        EXPECT_EQ(info.nProtect, 1);
        EXPECT_EQ(info.nColorMode, 3);
        EXPECT_STREQ(info.szID, "PICTURE-0007");
        // The sentinel bytes behind the terminator must be gone too, up to the end of the array.
        for (size_t i = std::strlen("PICTURE-0007"); i < sizeof info.szID; ++i)
            ASSERT_EQ(info.szID[i], '\0') << i;
        EXPECT_EQ(info.lWidth, 1280);
        EXPECT_EQ(info.lHeight, 960);
        EXPECT_EQ(info.nXDpi, 300);
        EXPECT_EQ(info.nYDpi, 300);
        EXPECT_EQ(info.nThumbWidth, 80);  // the JFIF density stops the lookahead
        EXPECT_EQ(info.nThumbHeight, 60);
        if (nSize == LMR_PICTUREINFO_SIZE)
            EXPECT_EQ(info.nRotation, 180);
        else
            EXPECT_EQ(info.nRotation, 0x5A5A);
    }
}

TEST_F(FileInformation, Failures) {
    tagPICTUREINFO info = Sentinel(72);
    const std::string good = Write("good.jpg", CameraPicture());
    EXPECT_EQ(LMR_GetFileInformation((dir_ / "missing.jpg").string().c_str(), &info),
              LMR_ERR_FILE_INFO);
    EXPECT_EQ(LMR_GetFileInformation(nullptr, &info), LMR_ERR_FILE_INFO);
    EXPECT_EQ(LMR_GetFileInformation(dir_.string().c_str(), &info), LMR_ERR_FILE_INFO);
    // A JPEG without the information segment: the file opens, but there is nothing to fill the
    // record from.
    const std::string plain =
        Write("plain.jpg", MakeJpeg({MakeJfif(72, 72), MakeTablesAndFrame(16, 16)}));
    EXPECT_EQ(LMR_GetFileInformation(plain.c_str(), &info), LMR_ERR_FILE_INFO);
    // The null record is noticed only after a good parse.
    EXPECT_EQ(LMR_GetFileInformation(plain.c_str(), nullptr), LMR_ERR_FILE_INFO);
    EXPECT_EQ(LMR_GetFileInformation(good.c_str(), nullptr), LMR_ERR_BAD_STRUCT);
    EXPECT_EQ(info.lWidth, 0x5A5A5A5A);  // failures leave the record alone

    const std::string real = std::string(LMR_TESTIMAGES_DIR) + "/testorig.jpg";
    // Without this check a missing file would give the same LMR_ERR_FILE_INFO and pass for a real
    // picture without information.
    ASSERT_TRUE(fs::exists(real)) << real << " is absent";
    EXPECT_EQ(LMR_GetFileInformation(real.c_str(), &info), LMR_ERR_FILE_INFO);
}

TEST(PictureInfoFromMemory, ParsesAThumbnailBlock) {
    BlockLayout layout;
    layout.pictureLines = "Resolution=1\r\n";
    layout.cameraLines = "Type=QA48\r\nID=T1\r\n";
    layout.userItems = "ROTATE=90;";
    const Bytes thumb = MakeJpeg({MakeSegment(layout), MakeTablesAndFrame(60, 80)});
    tagPICTUREINFO info{};
    info.nSize = 72;
    ASSERT_EQ(GetPictureInfoFromMemory(thumb.data(), thumb.size(), &info), LMR_OK);
    // No ImageSize line is given; the expected size is eight times the frame, 60 * 8 = 480 and 80
    // * 8 = 640.
    EXPECT_EQ(info.lWidth, 480);
    EXPECT_EQ(info.lHeight, 640);
    EXPECT_EQ(info.nThumbWidth, 60);  // from the thumbnail's own frame
    EXPECT_EQ(info.nThumbHeight, 80);
    EXPECT_EQ(info.nXDpi, 150);
    EXPECT_EQ(info.nRotation, 90);
    EXPECT_STREQ(info.szID, "T1");

    EXPECT_EQ(GetPictureInfoFromMemory(thumb.data(), 100, &info), LMR_ERR_PICTURE_INFO);
    EXPECT_EQ(GetPictureInfoFromMemory(nullptr, 0, &info), LMR_ERR_PICTURE_INFO);
    EXPECT_EQ(GetPictureInfoFromMemory(thumb.data(), thumb.size(), nullptr), LMR_ERR_BAD_STRUCT);
}

}  // namespace
}  // namespace pictinfo_test
