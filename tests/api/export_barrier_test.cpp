// No exception crosses an export: with one allocation after another made to
// fail, each picture export answers its normal result or a failure code, and
// when the barrier caught the failure, the code the export gives for it and
// "out of memory" as the cause.
//
// The program replaces the global allocation functions
// (support/allocation_faults.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <string>

#include "lumora/cause.h"
#include "lumora/globalmem.h"
#include "lumora/lumora.h"
#include "support/allocation_faults.h"
#include "support/jpeg_tools.h"

namespace {

namespace fs = std::filesystem;
using jpeg_tools::Quoted;
using jpeg_tools::RunTool;

std::string Cause() {
    char text[256];
    lmr_failure_cause(text, sizeof text);
    return text;
}

class ExportBarrier : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("lmr-barrier-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // 192 x 144: whole MCUs, so that it turns.
        picture = (dir / "picture.jpg").string();
        ASSERT_TRUE(RunTool("cjpeg",
                            "-quality 85 -outfile " + Quoted(picture) + " " +
                                Quoted(std::string(LMR_TESTIMAGES_DIR) + "/nightshot_iso_100.bmp")))
            << "cjpeg (libjpeg-turbo-progs) is not installed";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs `call` with each allocation in turn made to fail, until a run
    // makes no more allocations than the failing one. `barrierCode` is the
    // export's code for a failure the barrier caught, or 0 for a call whose
    // work handles its own failures (then only the codes are checked).
    void EveryAllocationFails(const char* name, int16_t barrierCode,
                              const std::function<int16_t()>& call) {
        SCOPED_TRACE(name);
        const int16_t normal = call();
        // A call that succeeded leaves no cause; one that fails as it should
        // keeps its own.
        const std::string normalCause = Cause();
        if (normal == LMR_OK) {
            EXPECT_EQ(normalCause, "");
        }
        int caught = 0;
        long n = 0;
        for (;; ++n) {
            allocation_faults::FailAllocationAt(n);
            int16_t rc = 0;
            bool escaped = false;
            try {
                rc = call();
            } catch (...) {
                escaped = true;
            }
            allocation_faults::Disarm();
            ASSERT_FALSE(escaped) << "an exception crossed the export at allocation " << n;
            if (allocation_faults::AllocationsSinceArmed() <= n) {
                EXPECT_EQ(rc, normal) << "no allocation failed, the result is the normal one";
                break;
            }
            EXPECT_TRUE(rc == normal || rc < 0) << "allocation " << n << " gave " << rc;
            if (rc == barrierCode && Cause() == "out of memory") ++caught;
        }
        EXPECT_GT(n, 0) << "the call allocated nothing";
        if (barrierCode != 0) {
            EXPECT_GT(caught, 0) << "no failed allocation reached the barrier";
        }
        // The next call that works clears the cause again.
        EXPECT_EQ(call(), normal);
        EXPECT_EQ(Cause(), normalCause);
    }

    fs::path dir;
    std::string picture;
};

TEST_F(ExportBarrier, PictureInformationOfAFile) {
    EveryAllocationFails("LMR_GetFileInformation", LMR_ERR_FILE_INFO, [&] {
        tagPICTUREINFO info{};
        info.nSize = LMR_PICTUREINFO_SIZE;
        return LMR_GetFileInformation(picture.c_str(), &info);
    });
}

TEST_F(ExportBarrier, ConversionToABitmapFile) {
    const std::string target = (dir / "picture.bmp").string();
    EveryAllocationFails("LMR_Convert_File", LMR_ERR_CONVERT_FAILED, [&] {
        const int16_t rc = LMR_Convert_File(picture.c_str(), target.c_str(), nullptr);
        std::remove(target.c_str());
        return rc;
    });
}

// The conversion answers a failed allocation with its own codes. The
// bitmap's block is the caller's only when it succeeded: every failure leaves
// the caller's pointer null and the source unlocked (and, under the leak
// checker, no block behind).
TEST_F(ExportBarrier, ConversionToAMemoryBlock) {
    std::ifstream in(picture, std::ios::binary);
    const std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HGLOBAL source = GlobalAlloc(GMEM_MOVEABLE, jpeg.size());
    ASSERT_NE(source, nullptr);
    std::memcpy(GlobalLock(source), jpeg.data(), jpeg.size());
    GlobalUnlock(source);
    EveryAllocationFails("LMR_Convert_Memory", 0, [&] {
        void* bitmap = nullptr;
        const int16_t rc = LMR_Convert_Memory(source, &bitmap, nullptr);
        if (rc == LMR_OK) {
            EXPECT_NE(bitmap, nullptr);
            GlobalFree(bitmap);
        } else {
            EXPECT_EQ(bitmap, nullptr) << "a failed conversion handed out a block (" << rc << ")";
        }
        EXPECT_EQ(GlobalFlags(source) & GMEM_LOCKCOUNT, 0u) << "the source stayed locked";
        return rc;
    });
    GlobalFree(source);
}

// The rotation answers a failed allocation with its own codes; what matters
// here is that none escapes, and that no failure leaves the source locked
// (an open whose handle could not be made once kept its descriptor, and with
// it the file's lock, for the life of the process).
TEST_F(ExportBarrier, RotationIntoANewFile) {
    const std::string target = (dir / "turned.jpg").string();
    EveryAllocationFails("LMR_RotateFile", 0, [&] {
        const int16_t rc = LMR_RotateFile(picture.c_str(), target.c_str(), 90, nullptr);
        std::remove(target.c_str());
        return rc;
    });
}

}  // namespace
