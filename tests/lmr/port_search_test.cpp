// lmr's search for the camera beyond COM1 to COM9, over a folder of device
// files made for the test (a USB adapter's name leading to lmr-camsim's
// terminal), and what a search that finds nothing says.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "lumora/lumora.h"
#include "port_search.h"
#include "support/camsim_process.h"
#include "support/shell_command.h"

namespace {

namespace fs = std::filesystem;

class PortSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(devices / "serial" / "by-id");
        // COM1 to COM9 lead nowhere: the library's own search fails at once.
        for (int n = 1; n <= 9; ++n)
            ::setenv(("LMR_COM" + std::to_string(n)).c_str(),
                     (dir / ("none" + std::to_string(n))).c_str(), 1);
    }
    void TearDown() override {
        if (LMR_IsCameraOpen() == 1) LMR_CloseCamera();
        for (int n = 1; n <= 9; ++n) ::unsetenv(("LMR_COM" + std::to_string(n)).c_str());
        camsim.Stop();
    }
    shell_command::TestFolder folder{"lmr-port-search"};
    const fs::path dir = folder.Path();
    const fs::path devices = dir / "dev";
    CCamsimProcess camsim;
};

TEST_F(PortSearch, ACameraOnAUsbAdapterIsFoundAfterComNine) {
    ASSERT_TRUE(camsim.Start(LMR_CAMSIM_PATH, {"--samples", "1"}));
    fs::create_symlink(camsim.Slave(), devices / "ttyUSB0");
    const lmr_cli::SearchOutcome found = lmr_cli::OpenBySearch(19200, devices.string());
    ASSERT_EQ(found.nResult, LMR_OK) << found.why;
    EXPECT_EQ(found.device, (devices / "ttyUSB0").string());
    EXPECT_EQ(LMR_IsCameraOpen(), 1);
    EXPECT_EQ(LMR_GetNumberPicturesTaken(), 1);
}

TEST_F(PortSearch, AFailedSearchSaysWhatItTriedAndWhatToDo) {
    std::ofstream(devices / "ttyACM0") << "not a port";
    const lmr_cli::SearchOutcome found = lmr_cli::OpenBySearch(19200, devices.string());
    EXPECT_EQ(found.nResult, LMR_ERR_OPEN_FAILED);
    EXPECT_EQ(LMR_IsCameraOpen(), 0);
    for (const std::string& part :
         {"no camera answered on COM1 (" + (dir / "none1").string() + ")",
          "COM9 (" + (dir / "none9").string() + ")", (devices / "ttyACM0").string(),
          std::string("-p"), std::string("lmr camera detect")})
        EXPECT_NE(found.why.find(part), std::string::npos) << part << "\n" << found.why;
}

TEST(PortPermission, TheHintNamesTheGroupThatOwnsTheDevice) {
    const std::string hint = lmr_cli::PermissionHint("/dev/null");
    EXPECT_NE(hint.find("join the group 'root' that owns it"), std::string::npos) << hint;
    EXPECT_EQ(lmr_cli::PermissionHint("/nonexistent/device"), "");
}

}  // namespace
