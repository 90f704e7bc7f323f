// Pictures downloaded from lmr-camsim and sent back through the shared
// library over a real pseudo-terminal, in real time; the emulator saves every
// picture it stores from an upload, which is what the tests compare.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "lumora/globalmem.h"
#include "lumora/lumora.h"
#include "support/camsim_process.h"
#include "support/jpeg_tools.h"
#include "support/test_pictures.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr char kTemporaryName[] = "~~LumoraTmp.###";

// A file that does not exist yet reads as an empty vector, and SavedUpload relies on that while it
// waits.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A picture as libjpeg decodes it, its size first; empty when libjpeg refuses it.
Bytes Pixels(const Bytes& jpeg) {
    test_pictures::Image image;
    if (!test_pictures::libjpeg::Decode(jpeg, &image)) return {};
    // The size leads as two big-endian 16-bit numbers, 640 becoming 2, 128, so that a 640 x 480
    // picture and a 480 x 640 one differ even where their samples agree.
    Bytes out = {static_cast<uint8_t>(image.width >> 8), static_cast<uint8_t>(image.width),
                 static_cast<uint8_t>(image.height >> 8), static_cast<uint8_t>(image.height)};
    out.insert(out.end(), image.px.begin(), image.px.end());
    return out;
}

// lmr-camsim of this build.
class CCamsim : public CCamsimProcess {
  public:
    bool Start(const std::vector<std::string>& options) {
        return CCamsimProcess::Start(LMR_CAMSIM_PATH, options);
    }
};

class UploadEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        original = fs::current_path();
        // mkdtemp replaces the X's in this string in place, so dir can be taken from it only after
        // the call.
        std::string pattern = (fs::temp_directory_path() / "lmr-e2e-upload-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::create_directories(dir / "uploads");
        // The temporary copy of a turned picture lands in the current directory.
        fs::current_path(dir);
        // The emulator gets this same path as --link; the variable and the link both have to be in
        // place before LMR_OpenCamera looks for the port.
        setenv("LMR_COM1", (dir / "com1").c_str(), 1);
        ASSERT_TRUE(camsim.Start({"--samples", "2", "--link", (dir / "com1").string(),
                                  "--save-uploads", (dir / "uploads").string()}));
        ASSERT_EQ(LMR_OpenCamera(1, 0), LMR_OK);
    }
    void TearDown() override {
        // A test that leaves at a failed ASSERT skips its own LMR_CloseCamera, so the camera is
        // closed here, while the emulator still runs at the other end.
        if (LMR_IsCameraOpen() == 1) LMR_CloseCamera();
        camsim.Stop();
        unsetenv("LMR_COM1");
        // The process leaves dir before dir is deleted; the error_code keeps remove_all from
        // throwing out of the teardown.
        fs::current_path(original);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The n-th saved upload, once the emulator has written it whole (its
    // size holds still).
    Bytes SavedUpload(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "upload-%03d.jpg", n);
        const fs::path path = dir / "uploads" / name;
        // Two reads in a row, 50 ms apart, must give the same size other than zero. After ten
        // seconds the last read is returned as it is, perhaps empty or cut short, and the caller's
        // comparison then fails.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        Bytes got;
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Bytes now = ReadFile(path);
            if (!now.empty() && now.size() == got.size()) return now;
            got = std::move(now);
        }
        return got;
    }
    // nSize is filled in before the call. A failed call is recorded but does not stop the test,
    // which then compares whatever info holds.
    static tagPICTUREINFO FileInfo(const char* name) {
        tagPICTUREINFO info{};
        info.nSize = LMR_PICTUREINFO_SIZE;
        EXPECT_EQ(LMR_GetFileInformation(name, &info), LMR_OK) << name;
        return info;
    }

    fs::path original;
    fs::path dir;
    CCamsim camsim;
};

TEST_F(UploadEndToEnd, ADownloadedPictureComesBackByteIdentical) {
    ASSERT_EQ(LMR_GetNumberPicturesTaken(), 2);
    ASSERT_EQ(LMR_GetPicture_File(1, 0, "pict0001.jpg", nullptr), LMR_OK);
    const Bytes picture = ReadFile("pict0001.jpg");
    ASSERT_GT(picture.size(), 2144u);

    // Only the upload call is timed, not the wait for the saved file; the figure is printed at the
    // end and no check depends on it.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(LMR_SetPicture_File("pict0001.jpg", nullptr), LMR_OK);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(SavedUpload(1) == picture);
    // The two samples the emulator started with, plus the picture just uploaded.
    EXPECT_EQ(LMR_GetNumberPicturesTaken(), 3);
    EXPECT_FALSE(fs::exists(fs::symlink_status(kTemporaryName)));

    // The same bytes from a memory block, which stays the caller's.
    void* block = GlobalAlloc(GMEM_MOVEABLE, picture.size());
    ASSERT_NE(block, nullptr);
    std::copy(picture.begin(), picture.end(), static_cast<uint8_t*>(GlobalLock(block)));
    // The test gives up its own lock first, so that the lock count read after the upload shows
    // only locks the library has left.
    GlobalUnlock(block);
    ASSERT_EQ(LMR_SetPicture_Memory(block, nullptr), LMR_OK);
    EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u);
    // GlobalFree returns null on success, which shows that the handle was still valid and the
    // library had not freed it.
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_TRUE(SavedUpload(2) == picture);
    EXPECT_EQ(LMR_CloseCamera(), LMR_OK);
    std::printf("upload: %zu bytes in %.2f s\n", picture.size(), seconds);
}

TEST_F(UploadEndToEnd, ATurnedPictureArrivesAsTakenAndTheCallersFileKeepsItsTurn) {
    ASSERT_EQ(LMR_GetPicture_File(1, 0, "pict0001.jpg", nullptr), LMR_OK);
    const tagPICTUREINFO taken = FileInfo("pict0001.jpg");
    const Bytes original = Pixels(ReadFile("pict0001.jpg"));
    ASSERT_FALSE(original.empty());
    // The library's quarter turn is counter-clockwise: jpegtran's 270.
    ASSERT_TRUE(jpeg_tools::RunTool("jpegtran", "-rotate 270 -outfile peer.jpg pict0001.jpg"))
        << "jpegtran (libjpeg-turbo-progs)";
    // The turn rewrites pict0001.jpg itself, so jpegtran has to make peer.jpg from it before this
    // call.
    ASSERT_EQ(LMR_RotateFile("pict0001.jpg", nullptr, 90, nullptr), LMR_OK);
    const Bytes turned = ReadFile("pict0001.jpg");
    EXPECT_TRUE(Pixels(turned) == Pixels(ReadFile("peer.jpg"))) << "not jpegtran's turn";

    ASSERT_EQ(LMR_SetPicture_File("pict0001.jpg", nullptr), LMR_OK);
    const Bytes saved = SavedUpload(1);
    ASSERT_FALSE(saved.empty());
    {
        // The inner scope closes the stream, which writes out its buffer before FileInfo opens
        // saved.jpg.
        std::ofstream out("saved.jpg", std::ios::binary);
        out.write(reinterpret_cast<const char*>(saved.data()),
                  static_cast<std::streamsize>(saved.size()));
    }
    // Turned back losslessly: the camera has the picture it took.
    EXPECT_TRUE(Pixels(saved) == original) << "the camera got other pixels than it sent";
    const tagPICTUREINFO back = FileInfo("saved.jpg");
    EXPECT_EQ(back.nRotation, 0);
    EXPECT_EQ(back.lWidth, taken.lWidth);
    EXPECT_EQ(back.lHeight, taken.lHeight);
    const tagPICTUREINFO kept = FileInfo("pict0001.jpg");
    EXPECT_EQ(kept.nRotation, 90);
    // A quarter turn swaps the sides, so the turned file is as wide as the picture taken was high.
    EXPECT_EQ(kept.lWidth, taken.lHeight);
    // Compared byte for byte, not by pixels: the upload may not even rewrite the caller's file
    // with equal content.
    EXPECT_TRUE(ReadFile("pict0001.jpg") == turned);
    EXPECT_FALSE(fs::exists(fs::symlink_status(kTemporaryName)));
    EXPECT_EQ(LMR_CloseCamera(), LMR_OK);
}

}  // namespace
