// Helpers of the engine tests: a memory output stream, the engine driven over
// whole pictures, libjpeg as an independent decoder, the JPEG tools as oracles,
// and a small independent writer of baseline streams for hand-made cases.
#pragma once
#include "support/jpeg_tools.h"
#include "support/mem_output_stream.h"
#include "support/test_pictures.h"

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ljt_engine.h"

namespace ljt_test {

using ::CMemOutputStream;
using namespace test_pictures;

using test_pictures::libjpeg::Coefficients;
using test_pictures::libjpeg::Decode;
using test_pictures::libjpeg::ReadCoefficients;

// A file committed in tests/data, by its path there.
std::string DataFile(const std::string& name);
using jpeg_tools::HaveTool;
using jpeg_tools::Quoted;
using jpeg_tools::RunTool;

Image LoadBmp(const std::string& path);
// The w x h area at x0, y0; past the picture's right or bottom edge it
// starts again at the left or top, so that a small bitmap fills a large area.
Image Crop(const Image& img, int x0, int y0, int w, int h);
void WritePpm(const std::string& path, const Image& img);

// Adds a test failure, with what, unless both streams hold the same
// coefficients on the same block grids.
void ExpectSameCoefficients(const Bytes& a, const Bytes& b, const std::string& what = "");

// Pixel-domain form of an opcode: output pixel (x, y) from source pixel.
Image TransformPixels(const Image& src, int opcode);
double Psnr(const Image& a, const Image& b);

// SOI and the table segments of ctx.
void WriteHeader(const LjtContext* ctx, COutputStream* out);
// The engine over a whole picture held in memory: SOI, tables, scan, EOI.
int EngineTransform(const Bytes& jpeg, int opcode, Bytes* out, bool edgeFix = true,
                    bool optimize = false);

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
