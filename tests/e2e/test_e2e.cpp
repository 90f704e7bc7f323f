// Whole sessions through the shared library against lmr-camsim on a real
// pseudo-terminal, in real time: the camera on COM2, found by the search.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "lumora/cause.h"
#include "lumora/globalmem.h"
#include "lumora/lumora.h"
#include "lumora/tool_options.h"
#include "support/camsim_process.h"
#include "support/download_into.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes BlockBytes(void* block) {
    const size_t size = GlobalSize(block);
    const auto* p = static_cast<const uint8_t*>(GlobalLock(block));
    Bytes out = p ? Bytes(p, p + size) : Bytes();
    GlobalUnlock(block);
    return out;
}

// Runs a program and waits for it; its exit status, or -1.
int RunProgram(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// True when got differs from expected only in ways the camera's packet
// checksum (the 16-bit sum of each packet's data) cannot detect: the same
// length, and every 4096-byte packet with the same sum.
bool ChecksumBlind(const Bytes& got, const Bytes& expected) {
    if (got.size() != expected.size()) return false;
    for (size_t at = 0; at < got.size(); at += 4096) {
        unsigned a = 0, b = 0;
        for (size_t i = at; i < std::min(got.size(), at + 4096); ++i) {
            a += got[i];
            b += expected[i];
        }
        if ((a & 0xFFFF) != (b & 0xFFFF)) return false;
    }
    return true;
}

// lmr-camsim of this build.
class CCamsim : public CCamsimProcess {
  public:
    bool Start(const std::vector<std::string>& options) {
        return CCamsimProcess::Start(LMR_CAMSIM_PATH, options);
    }
};

class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(LMR_BINARY_DIR) / "e2e-files" / info->name();
        fs::remove_all(dir);
        fs::create_directories(dir / "downloads");
        // COM1 leads nowhere; the camera is on COM2.
        setenv("LMR_COM1", (dir / "no-port-here").c_str(), 1);
        setenv("LMR_COM2", (dir / "com2").c_str(), 1);
    }
    void TearDown() override {
        if (LMR_IsCameraOpen() == 1) LMR_CloseCamera();
        camsim.Stop();
        fs::remove_all(dir);
    }
    // The store lmr-camsim will serve, and what it will send for each picture.
    void MakeStore(const std::vector<std::string>& sizeArgs) {
        std::vector<std::string> args = {LMR_CAMERA_STORE_PATH, dir.string()};
        args.insert(args.end(), sizeArgs.begin(), sizeArgs.end());
        ASSERT_EQ(RunProgram(args), 0);
    }
    void StartCamera(const std::vector<std::string>& extra) {
        std::vector<std::string> options = {"--pictures", (dir / "pictures").string(), "--link",
                                            (dir / "com2").string()};
        options.insert(options.end(), extra.begin(), extra.end());
        ASSERT_TRUE(camsim.Start(options));
    }
    Bytes Expected(char kind, int n) const {
        return ReadFile(dir / "expected" / (std::string(1, kind) + std::to_string(n) + ".jpg"));
    }

    fs::path dir;
    CCamsim camsim;
};

TEST_F(EndToEndTest, AWholeSessionDownloadsEveryPictureAndThumbnailUnchanged) {
    MakeStore({"3"});  // the camera's default pictures, the largest about 1 MB
    StartCamera({});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(LMR_OpenCamera(0, 0), LMR_OK);
    tagCONNECTIONINFO connection{};
    ASSERT_EQ(LMR_GetConnectionInfo(&connection), LMR_OK);
    EXPECT_EQ(connection.nPort, 2);
    EXPECT_EQ(connection.lBaudRate, 230400);

    const int16_t count = LMR_GetNumberPicturesTaken();
    ASSERT_EQ(count, 3);
    size_t bytes = 0;
    for (int16_t n = 1; n <= count; ++n) {
        SCOPED_TRACE(n);
        const Bytes picture = Expected('p', n);
        const Bytes thumbnail = Expected('t', n);
        ASSERT_FALSE(picture.empty());
        const fs::path file = dir / "downloads" / ("p" + std::to_string(n) + ".jpg");
        ASSERT_EQ(LMR_GetPicture_File(n, 0, file.c_str(), nullptr), LMR_OK);
        EXPECT_TRUE(ReadFile(file) == picture);
        const fs::path thumbFile = dir / "downloads" / ("t" + std::to_string(n) + ".jpg");
        ASSERT_EQ(LMR_GetPicture_File(n, 1, thumbFile.c_str(), nullptr), LMR_OK);
        EXPECT_TRUE(ReadFile(thumbFile) == thumbnail);

        void* block = nullptr;
        ASSERT_EQ(LMR_GetPicture_Memory(n, 0, &block, nullptr), LMR_OK);
        EXPECT_TRUE(BlockBytes(block) == picture);
        GlobalFree(block);
        block = nullptr;
        ASSERT_EQ(LMR_GetPicture_Memory(n, 1, &block, nullptr), LMR_OK);
        EXPECT_TRUE(BlockBytes(block) == thumbnail);
        GlobalFree(block);

        tagPICTUREINFO info{};
        info.nSize = LMR_PICTUREINFO_SIZE;
        EXPECT_EQ(LMR_GetPictureInformation(n, &info), LMR_OK);
        EXPECT_GT(info.lWidth, 0);
        bytes += 2 * (picture.size() + thumbnail.size());
    }
    EXPECT_EQ(LMR_CloseCamera(), LMR_OK);
    EXPECT_EQ(LMR_IsCameraOpen(), 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("session: %d pictures, %zu bytes downloaded in %.1f s\n", count, bytes, seconds);
}

// A noisy line on the real terminal, in real time: a picture downloaded as
// downloads go by default and a thumbnail with the verifying reads, each
// unchanged or cleanly failed. The whole mix, with many more downloads and
// several seeds, runs on the virtual clock in the session tests.
TEST_F(EndToEndTest, UnderByteFaultsEveryDownloadIsUnchangedOrCleanlyFailed) {
    MakeStore({"2", "160", "120", "0"});
    // About one byte in ten thousand damaged in each direction, and as many
    // single bits flipped, headers and answers included: a picture's data
    // packet of 4096 bytes comes through whole not quite half the time.
    StartCamera(
        {"--seed", "2024", "--rx-corrupt", "0.0001", "--tx-corrupt", "0.0001", "--flip", "0.0001"});
    int16_t opened = LMR_ERR_OPEN_FAILED;
    for (int i = 0; i < 3 && opened != LMR_OK; ++i) opened = LMR_OpenCamera(0, 0);
    ASSERT_EQ(opened, LMR_OK);

    const struct {
        int16_t n;
        int16_t thumbnail;
        bool toMemory;
        int verify;
    } downloads[] = {{1, 0, false, 0}, {2, 1, true, 1}};
    int succeeded = 0;
    for (const auto& d : downloads) {
        SCOPED_TRACE(std::to_string(d.n) + (d.thumbnail ? " thumbnail" : " picture") +
                     (d.verify ? ", verified" : ""));
        lmr_set_download_verify(d.verify);
        const Bytes expected = Expected(d.thumbnail ? 't' : 'p', d.n);
        const fs::path file =
            dir / "downloads" / ("d" + std::to_string(d.n) + (d.thumbnail ? "t" : "p") + ".jpg");
        Bytes got;
        const int16_t r = download_into::Download(d.n, d.thumbnail, d.toMemory, file, &got);
        if (r == LMR_OK) {
            ++succeeded;
            EXPECT_TRUE(got == expected)
                << "a wrong picture reported as downloaded"
                << (ChecksumBlind(got, expected) ? " (damage the packet sum cannot see)" : "");
        } else {
            EXPECT_EQ(r, LMR_ERR_DOWNLOAD_FAILED);
        }
    }
    lmr_set_download_verify(0);
    // Nothing but finished downloads is left in the folder.
    for (const auto& entry : fs::directory_iterator(dir / "downloads"))
        EXPECT_EQ(entry.path().extension(), ".jpg") << entry.path();
    std::printf("faulty line: %zu downloads, %d identical, %zu failed cleanly\n",
                std::size(downloads), succeeded, std::size(downloads) - succeeded);
    EXPECT_GT(succeeded, 0);
}

}  // namespace

namespace {

// The camera pulled out in the middle of a call: once a progress report
// reaches gPullAt percent, lmr-camsim is ended after gPullDelayMs (its
// terminal closes under the library).
CCamsimProcess* gPulled = nullptr;
int gPullAt = 50;
int gPullDelayMs = 0;
std::thread gPuller;
std::chrono::steady_clock::time_point gPulledAt;
void PullOutAt(int16_t percent) {
    if (gPulled == nullptr || percent < gPullAt) return;
    CCamsimProcess* camera = gPulled;
    gPulled = nullptr;
    gPuller = std::thread([camera]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(gPullDelayMs));
        gPulledAt = std::chrono::steady_clock::now();
        camera->Stop();
    });
}

std::string FailureCause() {
    char text[512] = {};
    lmr_failure_cause(text, sizeof text);
    return text;
}

}  // namespace

// The device behind the port goes away (writes give EIO, poll a hang-up):
// the call ends at once with that cause instead of waiting out the camera's
// time-outs (over thirty seconds for the readiness wait after an upload).
TEST_F(EndToEndTest, APortThatGoesAwayEndsTheCallAtOnceSayingSo) {
    MakeStore({"2"});
    const fs::path picture = dir / "downloads" / "p1.jpg";
    struct Case {
        const char* name;
        int percent;
        int delayMs;
        bool upload;
    } cases[] = {
        // The stream is through and the camera took the store command: it
        // goes while the host waits for the completion byte.
        {"upload, while it is stored", 100, 2500, true},
        {"download", 40, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartCamera({"--completion", "20000"});
        ASSERT_EQ(LMR_OpenCamera(2, 115200), LMR_OK);
        if (c.upload && !fs::exists(picture)) {
            ASSERT_EQ(LMR_GetPicture_File(1, 0, picture.c_str(), nullptr), LMR_OK);
        }
        gPulled = &camsim;
        gPullAt = c.percent;
        gPullDelayMs = c.delayMs;
        const int16_t r = c.upload ? LMR_SetPicture_File(picture.c_str(), PullOutAt)
                                   : LMR_GetPicture_File(2, 0, (dir / "p2.jpg").c_str(), PullOutAt);
        const auto end = std::chrono::steady_clock::now();
        ASSERT_TRUE(gPuller.joinable()) << "the progress never reached " << c.percent << "%";
        gPuller.join();
        const double seconds = std::chrono::duration<double>(end - gPulledAt).count();
        EXPECT_EQ(r, c.upload ? LMR_ERR_NO_RESPONSE : LMR_ERR_DOWNLOAD_FAILED);
        EXPECT_NE(FailureCause().find("the camera's port went away"), std::string::npos)
            << FailureCause();
        EXPECT_LT(seconds, 2.0);  // a silent camera takes 15 to 45 s here
        std::printf("%s: failed %.2f s after the port went away\n", c.name, seconds);
        if (LMR_IsCameraOpen() == 1) LMR_CloseCamera();
    }
}
