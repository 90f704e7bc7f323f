// Files and pictures for the tests that turn pictures (engine, rotate):
// whole files in and out, the test images, a scratch folder, and libjpeg as
// the independent decoder of what the library writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_pictures {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);
// A file of the build's test data (LMR_TESTIMAGES_DIR).
std::string TestImage(const std::string& name);

// A fresh folder in the system's temporary folder, removed with its contents
// (read-only ones too) by the destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Dir() const { return dir_; }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // Names in the folder, sorted.
    std::vector<std::string> List() const;

  private:
    std::string dir_;
};

// A raster, three channels unless said otherwise.
struct Image {
    int width = 0, height = 0, channels = 3;
    std::vector<uint8_t> px;
    int At(int x, int y, int c) const {
        return px[(static_cast<size_t>(y) * width + x) * channels + c];
    }
};

// libjpeg, the independent decoder (a namespace of its own, so that callers
// may wrap it under the same names).
namespace libjpeg {

// Whether a decode with warnings (damaged data that libjpeg goes past) counts.
enum class Warnings { Allowed, Fail };

// Decodes with libjpeg (the accurate integer transform); grey pictures give
// one channel, and asGrey decodes only Y. False when libjpeg refuses the data,
// or warned about it and `warnings` is Fail.
bool Decode(const Bytes& jpeg, Image* out, bool asGrey = false,
            Warnings warnings = Warnings::Allowed);

// Quantised coefficients of every component, block rows of blockWidth blocks,
// natural order; also each component's size in blocks.
struct Coefficients {
    std::vector<std::vector<int16_t>> comp;
    std::vector<int> blocksWide, blocksHigh;
};
bool ReadCoefficients(const Bytes& jpeg, Coefficients* out);

}  // namespace libjpeg
}  // namespace test_pictures
