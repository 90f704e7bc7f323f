// What the camera needs of JPEG: compress a raster through libjpeg, decode a
// picture small for its thumbnail, and walk a file's marker segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lmr::camsim {

struct RgbImage {
    int nWidth = 0;
    int nHeight = 0;
    std::vector<uint8_t> pixels;  // row by row, 3 bytes per pixel
};

// Baseline 4:2:0 (4:4:4 for small rasters), standard tables. With jfif, a
// JFIF 1.02 header with the density in dots per inch; without, the stream
// goes straight from SOI to its tables.
std::vector<uint8_t> CompressRgb(const RgbImage& image, int quality, bool jfif, int dpi);

// Decodes at the smallest libjpeg scale that still gives at least minWidth x
// minHeight; false for data libjpeg refuses.
bool DecompressSmall(const uint8_t* data, size_t size, int minWidth, int minHeight, RgbImage* out,
                     std::string* error);

// Box-filtered resize.
RgbImage Resize(const RgbImage& image, int width, int height);

struct JpegSegment {
    uint8_t marker = 0;
    size_t nOffset = 0;  // of the 0xFF
    size_t nSize = 0;    // marker, length and body
};

// The segments from SOI up to and including the first SOS (whose size
// covers only its header). False when the data is not a JPEG stream that
// reaches a scan.
bool ListSegments(const uint8_t* data, size_t size, std::vector<JpegSegment>* out);

// Width and height of the first frame header.
bool FrameSize(const uint8_t* data, size_t size, int* width, int* height);

// Offset of the EOI at the end of the data (trailing bytes after EOI allowed).
bool EndsWithEoi(const uint8_t* data, size_t size, size_t* eoiOffset);

}  // namespace lmr::camsim
