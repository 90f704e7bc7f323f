// The XMP block of a picture file: an APP1 segment that begins with the XMP
// namespace name and a NUL, then the packet (XML text). A turn rewrites what
// the turn changes, as in the EXIF block: the orientation (tiff:Orientation)
// and the picture's size (tiff:ImageWidth and tiff:ImageLength,
// exif:PixelXDimension and exif:PixelYDimension), each as an attribute or an
// element; every other byte of the packet stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rotate/exif_block.h"
#include "rotate/rotation.h"

// segment: the whole segment, marker first.
bool IsXmpSegment_b(const uint8_t* segment, size_t size);

// The packet's tiff:Orientation, 0 when it holds no readable one.
int XmpOrientation_i(const uint8_t* segment, size_t size);

// Rewrites an XMP segment for a picture whose stored samples were mapped by
// `turn`: orientation 1, the sizes following the picture. A number that gains
// or loses digits takes them from the packet's padding where it has some,
// else the segment changes its length.
void RewriteXmpSegment(std::vector<uint8_t>* segment, const CRotation& turn,
                       const ExifPictureSizes& sizes);
