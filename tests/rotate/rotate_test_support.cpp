/*
 * Makes test JPEGs by running cjpeg in a scratch directory, turns decoded pictures sample by
 * sample to give the expected result of a rotation, and lists or builds JPEG marker segments. The
 * picture functions work on decoded samples, while the segment functions handle raw bytes without
 * decoding them. The functions keep no state between calls, so their order does not matter.
 */
#include "rotate_test_support.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <jpeglib.h>

namespace rotate_test {

namespace fs = std::filesystem;

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

Bytes MakeJpeg(const std::string& bitmap, const std::string& options) {
    const std::string source = TestImage(bitmap);
    if (!HaveTool("cjpeg") || !FileExists(source)) return {};
    TempDir dir;
    const std::string out = dir.Path("made.jpg");
    if (!RunTool("cjpeg", options + " -outfile " + Quoted(out) + " " + Quoted(source))) return {};
    return ReadFile(out);
}

Image Turn(const Image& src, int code) {
    Image dst;
    dst.channels = src.channels;
    dst.width = code == 2 ? src.width : src.height;
    dst.height = code == 2 ? src.height : src.width;
    dst.px.resize(src.px.size());
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x) {
            int dx, dy;
            if (code == 1) {
                // The right column becomes the top row: with a width of 3, pixel (2, 0) moves to
                // (0, 0).
                dx = y;
                dy = src.width - 1 - x;
            } else if (code == 2) {
                dx = src.width - 1 - x;
                dy = src.height - 1 - y;
            } else {
                // The left column, read bottom up, becomes the top row: with a height of 2, pixel
                // (0, 1) moves to (0, 0).
                dx = src.height - 1 - y;
                dy = x;
            }
            for (int c = 0; c < src.channels; ++c)
                dst.px[(static_cast<size_t>(dy) * dst.width + dx) * dst.channels + c] =
                    static_cast<uint8_t>(src.At(x, y, c));
        }
    }
    return dst;
}

int MaxDifference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels) return -1;
    int worst = 0;
    for (size_t i = 0; i < a.px.size(); ++i) worst = std::max(worst, std::abs(a.px[i] - b.px[i]));
    return worst;
}

std::vector<Segment> Segments(const Bytes& jpeg) {
    std::vector<Segment> list;
    size_t i = 0;
    while (i + 1 < jpeg.size()) {
        if (jpeg[i] != 0xFF) break;
        // start stays at the first 0xFF, so fill bytes before the marker code count as part of the
        // segment.
        size_t start = i;
        while (i < jpeg.size() && jpeg[i] == 0xFF) ++i;
        if (i >= jpeg.size()) break;
        const uint8_t marker = jpeg[i++];
        // SOI, EOI and the restart markers have no length field; reading one would swallow the
        // bytes that follow.
        if (marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7)) {
            list.push_back({marker, start, {0xFF, marker}});
            if (marker == 0xD9) break;
            continue;
        }
        if (i + 2 > jpeg.size()) break;
        // The length counts its own two bytes but not the marker, so i + length is the segment's
        // end.
        const size_t length = (static_cast<size_t>(jpeg[i]) << 8) | jpeg[i + 1];
        if (i + length > jpeg.size()) break;
        Segment s{marker, start,
                  Bytes(jpeg.begin() + static_cast<long>(start),
                        jpeg.begin() + static_cast<long>(i + length))};
        list.push_back(std::move(s));
        i += length;
        // Entropy-coded data follows the SOS header, and it is not made of segments.
        if (marker == 0xDA) break;
    }
    return list;
}

Bytes InsertAfterSoi(const Bytes& jpeg, const Bytes& extra) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

Bytes MakeSegment(uint8_t marker, const Bytes& body) {
    // A 300-byte body gives length 302, stored as 0x01 0x2E.
    Bytes b = {0xFF, marker, static_cast<uint8_t>((body.size() + 2) >> 8),
               static_cast<uint8_t>(body.size() + 2)};
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

}  // namespace rotate_test
