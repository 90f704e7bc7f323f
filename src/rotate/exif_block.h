// The EXIF block of a picture file: an APP1 segment that begins "Exif", two
// NUL bytes, and a TIFF structure (little- or big-endian) whose first
// directory holds the Orientation tag and whose second describes the JPEG
// thumbnail. A turn rewrites only what the turn changes, in place: the
// Orientation tags, the picture size tags and the thumbnail with its length.
// Every other byte, maker notes included, stays where and as it was.
//
// Our own reader and writer rather than libexif's: libexif rebuilds the whole
// block on saving, which moves and may rewrite maker notes whose offsets only
// their camera knows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/status.h"
#include "rotate/rotation.h"

// segment: the whole segment, marker first.
bool IsExifSegment_b(const uint8_t* segment, size_t size);

// The Orientation tag of the first directory, 1..8 as stored (any other value
// as stored, up to 65535); 0 when the block holds no readable one.
int ExifOrientation_i(const uint8_t* segment, size_t size);

struct ExifPictureSizes {
    int32_t nSourceWidth = 0, nSourceHeight = 0;  // the picture before the turn
    int32_t nWidth = 0, nHeight = 0;              // after it

    // A recorded pixel size after the turn: the new size where it gave the
    // old one, else exchanged by a quarter turn.
    void Follow_v(const CRotation& turn, uint32_t* x, uint32_t* y) const;
};

// Rewrites an EXIF segment for a picture whose stored samples were mapped by
// `turn`: Orientation 1 (the picture now stands as it is meant to be seen),
// the pixel size tags following the picture, the JPEG thumbnail mapped the
// same way. The segment may change its length only when the thumbnail ends
// the block. A block whose structure cannot be read is left as it is.
lmr::Status RewriteExifSegment(std::vector<uint8_t>* segment, const CRotation& turn,
                               const ExifPictureSizes& sizes);
