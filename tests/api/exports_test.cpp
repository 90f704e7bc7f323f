// What the interface-level functions of the shared library answer without a
// camera, called the way a host program linked against it calls them.
#include <gtest/gtest.h>

#include "lumora/lumora.h"

// Calls the exports of the library with no camera attached and compares the answers with fixed
// codes or with the answers of the same function under its other name. The exports take no handle,
// so the tests share one connection state, and the not-open answers hold only while no call has
// opened a camera. The record sizes come from a function built by the C compiler, which makes a
// layout difference between C and C++ visible here.
extern "C" int lmr_c_record_sizes(int which);

namespace {

// Arguments 0 to 2 give the sizes of the connection, camera and picture records; 3 falls to the
// default case, the offset of the camera record's nSetting71. Offset 90 in a record of 92 bytes
// leaves two bytes from there to the end.
TEST(Exports, RecordLayoutsMatchInC) {
    EXPECT_EQ(lmr_c_record_sizes(0), 8);
    EXPECT_EQ(lmr_c_record_sizes(1), 92);
    EXPECT_EQ(lmr_c_record_sizes(2), 72);
    EXPECT_EQ(lmr_c_record_sizes(3), 90);
}

TEST(Exports, ApiVersion) {
    int16_t major = 7, minor = 7;
    EXPECT_EQ(LMR_GetAPIVersion(&major, &minor), LMR_OK);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 20);
    // 7 is a marker that differs from the real answer 1.20, so the last two checks show that a
    // refused call leaves the other, valid pointer's target unwritten.
    major = minor = 7;
    EXPECT_EQ(LMR_GetAPIVersion(nullptr, &minor), LMR_ERR_NULL_ARGUMENT);
    EXPECT_EQ(LMR_GetAPIVersion(&major, nullptr), LMR_ERR_NULL_ARGUMENT);
    EXPECT_EQ(major, 7);
    EXPECT_EQ(minor, 7);
}

TEST(Exports, Internal1AnswersOneWithAnyArguments) {
    EXPECT_EQ(LMR_Internal1(0, 0, 0, 0), LMR_OK);
    EXPECT_EQ(LMR_Internal1(-1, 0x7FFFFFFF, -5, 42), LMR_OK);
    EXPECT_EQ(LMR_IsCameraOpen(), 0);
}

TEST(Exports, CameraFunctionsWithoutConnectionGiveNotOpen) {
    // An open camera would make the calls below act on it, erasing included, so the test stops
    // here if there is one.
    ASSERT_EQ(LMR_IsCameraOpen(), 0);
    tagCONNECTIONINFO conn{};
    tagCAMERAINFO cam{};
    cam.nSize = 92;
    // nSize stays 0 in this record, and the not-open code is still the expected answer.
    tagPICTUREINFO pict{};
    char name[] = "never-written.jpg";
    void* block = nullptr;
    const int16_t results[] = {
        LMR_CloseCamera(),
        LMR_GetConnectionInfo(&conn),
        LMR_GetCameraInfo(&cam),
        LMR_SetCameraInfo(&cam),
        LMR_GetNumberPicturesTaken(),
        LMR_GetNumberPicturesRemaining(),
        LMR_TakePicture(0),
        LMR_ErasePicture(1),
        LMR_EraseAllPictures(),
        LMR_ProtectPicture(1, 1),
        LMR_SetLCDMode(0),
        LMR_GetPicture_File(1, 0, name, nullptr),
        LMR_GetPicture_Memory(1, 0, &block, nullptr),
        LMR_GetPictureInformation(1, &pict),
    };
    for (int16_t rc : results) EXPECT_EQ(rc, LMR_ERR_NOT_OPEN);
    EXPECT_EQ(block, nullptr);
    // Null pointers are refused before the connection is looked at.
    EXPECT_EQ(LMR_GetPicture_File(1, 0, nullptr, nullptr), LMR_ERR_NULL_ARGUMENT);
    EXPECT_EQ(LMR_GetPicture_Memory(1, 0, nullptr, nullptr), LMR_ERR_NULL_ARGUMENT);
    EXPECT_EQ(LMR_SetPicture_Memory(nullptr, nullptr), LMR_ERR_NULL_ARGUMENT);
}

// Each alias returns what its prefixed function returns.
TEST(Exports, AliasesForwardToThePrefixedFunctions) {
    // Only equality is checked here; the version numbers themselves are pinned in ApiVersion.
    int16_t a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(GetAPIVersion(&a, &b), LMR_GetAPIVersion(&c, &d));
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, d);
    EXPECT_EQ(GetAPIVersion(nullptr, &b), LMR_GetAPIVersion(nullptr, &d));
    EXPECT_EQ(IsCameraOpen(), LMR_IsCameraOpen());
    // The order in which the two arguments are evaluated is unspecified, so a comparison like this
    // works only when the first call does not change the answer of the second.
    EXPECT_EQ(CloseCamera(), LMR_CloseCamera());
    EXPECT_EQ(OpenCamera(-1, 0), LMR_OpenCamera(-1, 0));
    EXPECT_EQ(TakePicture(0), LMR_TakePicture(0));
    EXPECT_EQ(ErasePicture(1), LMR_ErasePicture(1));
    EXPECT_EQ(EraseAllPictures(), LMR_EraseAllPictures());
    EXPECT_EQ(ProtectPicture(1, 0), LMR_ProtectPicture(1, 0));
    EXPECT_EQ(GetNumberPicturesTaken(), LMR_GetNumberPicturesTaken());
    EXPECT_EQ(GetNumberPicturesRemaining(), LMR_GetNumberPicturesRemaining());
    tagCONNECTIONINFO conn{};
    EXPECT_EQ(GetConnectionInfo(&conn), LMR_GetConnectionInfo(&conn));
    tagCAMERAINFO cam{};
    cam.nSize = 92;
    EXPECT_EQ(GetCameraInfo(&cam), LMR_GetCameraInfo(&cam));
    EXPECT_EQ(SetCameraInfo(&cam), LMR_SetCameraInfo(&cam));
    tagPICTUREINFO pict{};
    pict.nSize = 72;
    EXPECT_EQ(GetPictureInformation(1, &pict), LMR_GetPictureInformation(1, &pict));
    EXPECT_EQ(GetFileInformation("/nonexistent/picture.jpg", &pict),
              LMR_GetFileInformation("/nonexistent/picture.jpg", &pict));
    EXPECT_EQ(GetPicture_File(1, 0, nullptr, nullptr), LMR_GetPicture_File(1, 0, nullptr, nullptr));
    EXPECT_EQ(GetPicture_Memory(1, 0, nullptr, nullptr),
              LMR_GetPicture_Memory(1, 0, nullptr, nullptr));
    EXPECT_EQ(SetPicture_File("/nonexistent/picture.jpg", nullptr),
              LMR_SetPicture_File("/nonexistent/picture.jpg", nullptr));
    EXPECT_EQ(SetPicture_Memory(nullptr, nullptr), LMR_SetPicture_Memory(nullptr, nullptr));
    EXPECT_EQ(Convert_File("/nonexistent/a.jpg", "/nonexistent/a.bmp", nullptr),
              LMR_Convert_File("/nonexistent/a.jpg", "/nonexistent/a.bmp", nullptr));
    void* out = nullptr;
    EXPECT_EQ(Convert_Memory(nullptr, &out, nullptr), LMR_Convert_Memory(nullptr, &out, nullptr));
}

}  // namespace
