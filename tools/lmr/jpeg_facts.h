// What any JPEG file says about itself, beside the camera's own block: its
// frame (size, components, coding), and the basics of its EXIF (read with
// libexif), XMP and IPTC blocks: when it was taken, by which camera, its
// size and orientation. XMP and IPTC are read from their segments directly:
// libexif reads EXIF only.
#pragma once
#include <string>

namespace lmr_cli {

struct MetadataBasics {
    bool bPresent = false;
    std::string date;  // ISO 8601 as the block gives it, without a time zone
    std::string make, model;
    int nWidth = 0, nHeight = 0;
    int nOrientation = 0;        // 1..8, 0 when not given
    std::string creator, title;  // XMP and IPTC
};

struct JpegFacts {
    int nWidth = 0, nHeight = 0, nComponents = 0;
    std::string coding;  // "baseline", "extended", "progressive", "lossless", "arithmetic ..."
    MetadataBasics exif, xmp, iptc;
    bool bExifRead = true;  // false where lmr was built without libexif
};

// False with the reason ("not a JPEG file", the system's words) when `path`
// holds no JPEG stream.
bool ReadJpegFacts(const std::string& path, JpegFacts& out, std::string& why);

// What an EXIF orientation means: "6 (shown turned 90 degrees clockwise)".
std::string OrientationText(int orientation);

// "2010-01-01T09:00:00" as seconds since the epoch read as local time; false
// for a text that is no such date.
bool LocalTimeOf(const std::string& isoDate, long long& when);

}  // namespace lmr_cli
