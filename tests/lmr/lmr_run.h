// lmr run as a user runs it, through the shell, and lmr camera against
// lmr-camsim on a pseudo-terminal named by its path (--port PATH).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/camsim_process.h"
#include "support/shell_command.h"

namespace lmr_run {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out, err;
};

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs lmr with `args` (shell words) in `dir`; stdout and stderr apart.
inline Result Lmr(const std::string& args, const fs::path& dir) {
    const fs::path err = dir / "stderr.txt";
    const std::string cmd =
        "cd '" + dir.string() + "' && '" + LMR_CLI_PATH + "' " + args + " 2>'" + err.string() + "'";
    const shell_command::Output run = shell_command::Run(cmd);
    return Result{run.status, run.out, ReadFile(err)};
}

// The text is one JSON document in UTF-8 (Python's parser says so).
inline bool ValidJson(const std::string& text, const fs::path& dir) {
    const fs::path f = dir / "out.json";
    std::ofstream(f, std::ios::binary) << text;
    const std::string cmd =
        "python3 -c 'import json,sys; json.load(open(sys.argv[1], encoding=\"utf-8\"))' '" +
        f.string() + "'";
    return std::system(cmd.c_str()) == 0;
}

class CameraTest : public ::testing::Test {
  protected:
    void TearDown() override { camsim.Stop(); }
    void StartCamera(std::vector<std::string> options = {"--samples", "4"}) {
        options.push_back("--link");
        options.push_back((dir / "camera").string());
        ASSERT_TRUE(camsim.Start(LMR_CAMSIM_PATH, options));
        port = "-p '" + (dir / "camera").string() + "'";
    }
    Result Camera(const std::string& args) { return Lmr("camera " + port + " " + args, dir); }
    shell_command::TestFolder folder{"lmr-camera"};
    const fs::path dir = folder.Path();
    CCamsimProcess camsim;
    std::string port;
};

}  // namespace lmr_run
