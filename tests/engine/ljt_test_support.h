// Helpers of the engine tests: a memory output stream, the engine driven over
// whole pictures, libjpeg as an independent decoder, the JPEG tools as oracles,
// and a small independent writer of baseline streams for hand-made cases.
#pragma once
#include "support/jpeg_tools.h"
#include "support/mem_output_stream.h"

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ljt_engine.h"

namespace ljt_test {

using ::CMemOutputStream;

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);
std::string TestImage(const std::string& name);
// A file committed in tests/data, by its path there.
std::string DataFile(const std::string& name);
using jpeg_tools::HaveTool;
using jpeg_tools::Quoted;
using jpeg_tools::RunTool;

// A fresh folder in the system's temporary folder, removed by the destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};

// An RGB raster.
struct Image {
    int width = 0, height = 0, channels = 3;
    std::vector<uint8_t> px;
    uint8_t At(int x, int y, int c) const {
        return px[(static_cast<size_t>(y) * width + x) * channels + c];
    }
};

Image LoadBmp(const std::string& path);
Image Crop(const Image& img, int x0, int y0, int w, int h);
void WritePpm(const std::string& path, const Image& img);

// Decodes with libjpeg; grey pictures give one channel. asGrey decodes only Y.
bool Decode(const Bytes& jpeg, Image* out, bool asGrey = false);
// Quantised coefficients of every component, block rows of blockWidth blocks,
// natural order; also each component's width in blocks.
struct Coefficients {
    std::vector<std::vector<int16_t>> comp;
    std::vector<int> blocksWide, blocksHigh;
};
bool ReadCoefficients(const Bytes& jpeg, Coefficients* out);
// Adds a test failure, with what, unless both streams hold the same
// coefficients on the same block grids.
void ExpectSameCoefficients(const Bytes& a, const Bytes& b, const std::string& what = "");

// Pixel-domain form of an opcode: output pixel (x, y) from source pixel.
Image TransformPixels(const Image& src, int opcode);
double Psnr(const Image& a, const Image& b);

// SOI and the table segments of ctx.
void WriteHeader(const LjtContext* ctx, COutputStream* out);
// The engine over a whole picture held in memory: SOI, tables, scan, EOI.
int EngineTransform(const Bytes& jpeg, int opcode, Bytes* out, bool edgeFix = true);

// Offset of the first byte after the SOS header, and of the EOI (or end).
bool ScanData(const Bytes& jpeg, size_t* begin, size_t* end);

// Hand-made baseline streams with the usual luminance tables.
struct HandBlock {
    int dc = 0;                           // absolute DC value
    std::vector<std::pair<int, int>> ac;  // (zig-zag position, value), ascending
    bool forceZrlEnd = false;             // end with a ZRL instead of EOB
};
struct HandStream {
    int width = 8, height = 8;
    int components = 1;  // 1 or 3
    int hY = 1, vY = 1;  // luma sampling
    int restartInterval = 0;
    std::vector<int> rstNumbers;    // marker numbers to use; default 0,1,2...
    std::vector<HandBlock> blocks;  // in coding order
    Bytes Build(std::vector<int64_t>* mcuBitStarts = nullptr) const;
};

}  // namespace ljt_test
