// Helpers of the rotate-file tests: files in a scratch directory, pictures
// made with cjpeg from the test bitmaps, libjpeg as the independent decoder,
// a marker-segment lister, and a growable memory output stream.
#pragma once
#include "support/jpeg_tools.h"
#include "support/mem_output_stream.h"
#include "support/test_pictures.h"

#include <cstdint>
#include <string>
#include <vector>

#include "io/byte_streams.h"

namespace rotate_test {

using ::CMemOutputStream;
using namespace test_pictures;

// True also for a link that leads nowhere.
bool FileExists(const std::string& path);
using jpeg_tools::HaveTool;
using jpeg_tools::Quoted;
using jpeg_tools::RunTool;

// cjpeg of a test bitmap with extra options (for example "-sample 2x2 -restart 3");
// empty when cjpeg or the bitmap is missing.
Bytes MakeJpeg(const std::string& bitmap, const std::string& options);

// libjpeg's decode; damaged data it warns about fails: what a turn writes
// must be clean.
inline bool Decode(const Bytes& jpeg, Image* out) {
    namespace libjpeg = test_pictures::libjpeg;
    return libjpeg::Decode(jpeg, out, false, libjpeg::Warnings::Fail);
}
// Source pixel (x, y) moved as a counter-clockwise (code 1), half (2) or
// clockwise (3) turn moves it.
Image Turn(const Image& src, int code);
// Largest difference of any sample; -1 when the sizes differ.
int MaxDifference(const Image& a, const Image& b);

struct Segment {
    uint8_t marker;
    size_t offset;  // of the 0xFF
    Bytes bytes;    // the whole segment, marker first (just the marker for SOI/EOI/SOS)
};
// Segments from SOI up to and including SOS.
std::vector<Segment> Segments(const Bytes& jpeg);
// jpeg with extra inserted right after SOI.
Bytes InsertAfterSoi(const Bytes& jpeg, const Bytes& extra);
// An APPn or COM segment with the given body.
Bytes MakeSegment(uint8_t marker, const Bytes& body);

// 192 x 144: whole 16 x 16 MCUs, so every turn stays in the coefficients.
inline Bytes AlignedPicture() {
    return MakeJpeg("nightshot_iso_100.bmp", "-quality 85");
}

}  // namespace rotate_test

#define REQUIRE_PICTURE(bytes)                                                                \
    do {                                                                                      \
        if ((bytes).empty())                                                                  \
            GTEST_FAIL()                                                                      \
                << "cjpeg (on Windows, in LMR_JPEG_TOOLS_DIR) or the test bitmap is missing"; \
    } while (0)
