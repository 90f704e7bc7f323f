// The description of a decoded picture that an image reader hands to an image
// writer, and the bitmap quantities both derive from it.
#ifndef LMR_CONVERT_IMAGE_DESC_H
#define LMR_CONVERT_IMAGE_DESC_H

#include <cstdint>

struct ImageDesc {
    int32_t width;         // pixels per row
    int32_t height;        // number of rows
    int32_t planes;        // colour planes (1 from the JPEG reader)
    int32_t bitsPerPixel;  // 8 (grey) or 24 (red, green, blue) from the JPEG reader
    int32_t xDpi;          // dots per inch, 0 when unknown
    int32_t yDpi;
};

// Largest bitmap we make. The size fields of a bitmap are 32-bit, and the
// positions a writer seeks to in its file are signed 32-bit, so a bitmap of
// 2 GB or more cannot be written correctly and is refused, never cut short.
constexpr uint64_t kMaxBitmapTotalSize = 0x7FFFFFFF;

// The derived quantities, computed in 64 bits so that none of them can wrap.
struct BitmapGeometry {
    uint32_t depth;           // planes x bitsPerPixel
    uint32_t stride;          // bytes per stored row, a multiple of 4
    uint32_t rowBytes;        // bytes of pixel data in a row; the rest is padding
    uint32_t imageSize;       // stride x height
    uint32_t paletteEntries;  // 2^depth up to depth 8, else 0
    uint32_t headerSize;      // 54 + 4 x paletteEntries: where the pixel rows start
    uint32_t totalSize;       // headerSize + imageSize
};

// Fills `geometry` and returns true when `desc` describes a picture whose
// bitmap can be made: positive sizes and depth, total size within
// kMaxBitmapTotalSize. Returns false and leaves `geometry` zeroed otherwise.
bool ComputeBitmapGeometry_b(const ImageDesc& desc, BitmapGeometry* geometry);

// Bytes per row of `width` pixels of `bitsPerPixel`, padded to 4 bytes; 0 when
// the inputs are not positive or the result would not fit 32 bits.
uint32_t RowStride(int64_t width, int64_t bitsPerPixel);

// (dpi x 100000 / 254 + 5) / 10, truncating: 72 dpi gives 2835.
int32_t PixelsPerMetre(int32_t dpi);

#endif  // LMR_CONVERT_IMAGE_DESC_H
