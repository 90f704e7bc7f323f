// The thumbnails of the JFIF file format carried in APP0 segments, turned with
// the picture: RGB rasters of JFIF segments, palette and RGB rasters and JPEG
// streams of JFXX extension segments.
//
// The handlers get the whole segment as read (marker, length L, body: L + 2
// bytes) and the rotation that the picture's samples undergo (any but the
// identity), and write the turned segment to output. A segment shorter than the
// thumbnail it declares is Corrupt; a thumbnail that cannot be turned (an
// unknown extension, the engine's refusal with its reason) Unsupported.
#pragma once

#include <cstdint>
#include <string>

#include "io/byte_streams.h"
#include "platform/status.h"
#include "rotate/rotation.h"

// JFXX extension codes.
enum : uint8_t {
    JFXX_JPEG = 0x10,
    JFXX_PALETTE = 0x11,
    JFXX_RGB = 0x13,
};

// A JPEG thumbnail in a segment of one of these lengths keeps the length: the
// turned stream is fitted into it and padded with 0xFF.
inline constexpr unsigned kFixedThumbnailSegment = 3978;
inline constexpr unsigned kFixedThumbnailSegmentFrom = 4026;

lmr::Status RotateJfifThumbnail_i(uint8_t* segment, unsigned length, const CRotation& turn,
                                  COutputStream* output);

// Whether the JFXX segment's extension code is one of the three above; a
// segment of another extension holds nothing the library can turn. True
// for a segment too short to have a code (the handler refuses it).
bool JfxxExtensionKnown_b(const uint8_t* segment, unsigned length);

// Whether a JFXX segment's JPEG thumbnail can be decoded at all; false with
// the engine's reason in *why (a stand-in or damaged thumbnail, which a turn
// carries unchanged). True for every other form.
bool JfxxThumbnailDecodes_b(const uint8_t* segment, unsigned length, std::string* why);

// thumbLen receives the byte count from just after the thumbnail's SOI to the
// end of the segment for a JPEG thumbnail (0 after a failure); other forms
// leave it alone.
lmr::Status RotateJfxxThumbnail_i(uint8_t* segment, unsigned length, const CRotation& turn,
                                  COutputStream* output, int32_t* thumbLen);

// Turn a w x h raster in place (3 bytes or 1 byte per pixel, row by row) by
// code 1 (counter-clockwise), 2 or 3 (clockwise). False when data is null,
// when fewer bytes are available than the raster needs, or for a code outside
// 1 to 3.
bool RotateRgbPixels_b(uint8_t* data, unsigned available, unsigned w, unsigned h, int code);
bool RotateIndexedPixels_b(uint8_t* data, unsigned available, unsigned w, unsigned h, int code);

// Maps a w x h raster of pixelBytes-byte pixels in place by turn; the result
// has h columns and w rows when the turn exchanges the axes.
bool TransformPixels_b(uint8_t* data, unsigned available, unsigned w, unsigned h,
                       const CRotation& turn, unsigned pixelBytes);
