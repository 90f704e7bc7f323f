// Pictures for the conversion tests, made at test time with cjpeg in a
// temporary folder, and the few file helpers the tests share.
#pragma once
#include "support/jpeg_tools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace convert_test {

namespace fs = std::filesystem;

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (!in || ec) return {};
    std::vector<uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}

inline uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

using jpeg_tools::HaveTool;
using jpeg_tools::Quoted;
using jpeg_tools::RunTool;

// A new private folder in the system's temporary folder; empty on failure.
inline fs::path MakeTempDir(const std::string& prefix) {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return {};
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path dir = base / (prefix + std::to_string(seed()));
        if (fs::create_directory(dir, ec)) return dir;
    }
    return {};
}

// A colour picture with structure in every channel, so that a swapped or
// shifted channel or row shows.
inline void WritePpm(const fs::path& path, int width, int height, bool grey = false) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << (grey ? "P5\n" : "P6\n") << width << ' ' << height << "\n255\n";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t r = uint8_t(x * 255 / (width > 1 ? width - 1 : 1));
            const uint8_t g = uint8_t(y * 255 / (height > 1 ? height - 1 : 1));
            const uint8_t b = uint8_t(((x / 16 + y / 16) & 1) ? 200 : 40);
            if (grey) {
                out.put(char((r + g + b) / 3));
            } else {
                out.put(char(r));
                out.put(char(g));
                out.put(char(b));
            }
        }
    }
}

// A temporary folder for one test, removed afterwards.
class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(HaveTool("cjpeg")) << "cjpeg (libjpeg-turbo-progs) is not installed";
        dir = MakeTempDir("lmr-convert-");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        if (!dir.empty()) {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    }

    fs::path Path(const std::string& name) const { return dir / name; }
    static std::string S(const fs::path& p) { return p.string(); }

    // cjpeg of a generated picture; `options` are cjpeg's own.
    fs::path MakeJpeg(const std::string& name, int width, int height,
                      const std::string& options = "", bool grey = false) {
        const fs::path ppm = Path(name + (grey ? ".pgm" : ".ppm"));
        WritePpm(ppm, width, height, grey);
        const fs::path jpg = Path(name);
        EXPECT_TRUE(RunTool("cjpeg", options + " -outfile " + Quoted(jpg) + " " + Quoted(ppm)));
        fs::remove(ppm);
        return jpg;
    }

    fs::path dir;
};

}  // namespace convert_test
