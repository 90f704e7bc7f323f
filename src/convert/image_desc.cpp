/*
 * Works out bitmap sizes in 64 bits and narrows them only after the limits have been checked, so a
 * picture too large is refused rather than wrapped.
 */
#include "convert/image_desc.h"

uint32_t RowStride(int64_t width, int64_t bitsPerPixel) {
    if (width <= 0 || bitsPerPixel <= 0 || width > 0x7FFFFFFF || bitsPerPixel > 0x7FFFFFFF)
        return 0;
    // Rounds up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, rounded to 128, so 16
    // bytes. The limits above keep the product below 2^62.
    const int64_t stride = ((width * bitsPerPixel + 31) & ~int64_t{31}) / 8;
    return stride > 0xFFFFFFFF ? 0 : static_cast<uint32_t>(stride);
}

bool ComputeBitmapGeometry_b(const ImageDesc& desc, BitmapGeometry* geometry) {
    *geometry = BitmapGeometry{};
    if (desc.width <= 0 || desc.height <= 0 || desc.planes <= 0 || desc.bitsPerPixel <= 0)
        return false;
    const int64_t depth = int64_t{desc.planes} * desc.bitsPerPixel;
    if (depth > 64) return false;
    const uint32_t stride = RowStride(desc.width, depth);
    if (stride == 0) return false;
    const uint64_t imageSize = uint64_t{stride} * static_cast<uint64_t>(desc.height);
    const uint32_t palette = depth <= 8 ? (1u << depth) : 0;
    const uint64_t headerSize = 54 + 4 * uint64_t{palette};
    const uint64_t totalSize = headerSize + imageSize;
    if (totalSize > kMaxBitmapTotalSize) return false;

    geometry->depth = static_cast<uint32_t>(depth);
    geometry->stride = stride;
    // Rounded up to whole bytes only: 10 pixels of 1 bit take 2 bytes in a stride of 4.
    geometry->rowBytes = static_cast<uint32_t>((int64_t{desc.width} * depth + 7) / 8);
    geometry->imageSize = static_cast<uint32_t>(imageSize);
    geometry->paletteEntries = palette;
    geometry->headerSize = static_cast<uint32_t>(headerSize);
    geometry->totalSize = static_cast<uint32_t>(totalSize);
    return true;
}

int32_t PixelsPerMetre(int32_t dpi) {
    // For 72 dpi: 28346, plus 5, divided by 10.
    return static_cast<int32_t>((int64_t{dpi} * 100000 / 254 + 5) / 10);
}
