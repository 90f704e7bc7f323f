// A fresh folder of the running test's own under /tmp, with small helpers to
// put a file there and read one back; removed with what it holds afterwards
// (read-only entries included).
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

class ScratchFolderTest : public ::testing::Test {
  protected:
    explicit ScratchFolderTest(const char* prefix) : prefix_(prefix) {}
    void SetUp() override {
        std::string pattern = "/tmp/" + prefix_ + "-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        const std::string cmd = "chmod -R u+w '" + dir_ + "' && rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string Path(const char* name) const { return dir_ + "/" + name; }
    void Make(const char* name, const std::string& content) const {
        std::ofstream(Path(name), std::ios::binary) << content;
    }
    std::string Content(const char* name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const char* name) const {
        struct stat st;
        return lstat(Path(name).c_str(), &st) == 0;
    }

    std::string dir_;

  private:
    std::string prefix_;
};
