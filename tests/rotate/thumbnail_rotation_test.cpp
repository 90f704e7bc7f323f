// The APP0 thumbnail handlers on hand-made segments: raster rules, segment
// checks, and JPEG thumbnails through the engine with and without a fixed
// segment length.
#include "rotate/thumbnail_rotation.h"

#include <gtest/gtest.h>

#include "camsim/jpeg_codec.h"
#include "camsim/sample_pictures.h"
#include "rotate_test_support.h"

namespace {

using rotate_test::Bytes;
using rotate_test::CMemOutputStream;

// Offsets in the finished segment, which the tests index directly: X density at 12, Y density at
// 14, width at 16, height at 17, raster from 18. shortBy cuts bytes off the raster while w and h
// stay as given, so the length field is consistent with the body but the raster is too small for
// its stated size.
Bytes JfifSegment(unsigned xDensity, unsigned yDensity, unsigned w, unsigned h, const Bytes& pixels,
                  int shortBy = 0) {
    Bytes body = {'J', 'F', 'I', 'F', 0, 1, 2, 1};
    body.insert(body.end(), {static_cast<uint8_t>(xDensity >> 8), static_cast<uint8_t>(xDensity),
                             static_cast<uint8_t>(yDensity >> 8), static_cast<uint8_t>(yDensity),
                             static_cast<uint8_t>(w), static_cast<uint8_t>(h)});
    body.insert(body.end(), pixels.begin(), pixels.end() - shortBy);
    return rotate_test::MakeSegment(0xE0, body);
}

// The identifier stands at offset 4, the extension code at 9 and the thumbnail data from 10 on.
Bytes JfxxSegment(uint8_t extension, const Bytes& data, size_t padTo = 0) {
    Bytes body = {'J', 'F', 'X', 'X', 0, extension};
    body.insert(body.end(), data.begin(), data.end());
    // The 4 bytes taken off are marker and length field: padTo 2002 gives a body of 1998 bytes and
    // a length field of 2000. Data that is already longer is never cut.
    if (padTo > body.size() + 4) body.resize(padTo - 4, 0xFF);  // padTo: marker to end
    return rotate_test::MakeSegment(0xE0, body);
}

// The big-endian length field, which leaves out the two marker bytes: the whole segment is this
// value plus 2.
unsigned LengthOf(const Bytes& segment) {
    return (static_cast<unsigned>(segment[2]) << 8) | segment[3];
}

// Rotation code 1 (counter-clockwise), 2 or 3 (clockwise).
CRotation TurnOf(int code) {
    return *CRotation::FromDegrees(code * 90);
}

// What a handler made of a segment: turned, too short, or not turned.
enum Outcome { kTurned, kShort, kNotTurned };

// Tells the two kinds of failure apart by the wording of the reason, so a change to that phrase in
// the handlers turns kShort into kNotTurned here.
Outcome OutcomeOf(const lmr::Status& status) {
    if (status.ok()) return kTurned;
    return status.reason().find("shorter than its thumbnail") != std::string::npos ? kShort
                                                                                   : kNotTurned;
}

// The segment is taken by value because the handler gets a writable pointer; the caller's copy
// stays intact for comparison. out receives whatever was written, even when the turn failed.
Outcome RotateJfif(Bytes segment, int code, Bytes* out) {
    CMemOutputStream stream;
    const lmr::Status result =
        RotateJfifThumbnail_i(segment.data(), LengthOf(segment), TurnOf(code), &stream);
    *out = stream.data;
    return OutcomeOf(result);
}

// Works like RotateJfif, but hands thumbLen straight through, so a test can preset it and see
// whether the handler touched it.
Outcome RotateJfxx(Bytes segment, int code, Bytes* out, int32_t* thumbLen) {
    CMemOutputStream stream;
    const lmr::Status result =
        RotateJfxxThumbnail_i(segment.data(), LengthOf(segment), TurnOf(code), &stream, thumbLen);
    *out = stream.data;
    return OutcomeOf(result);
}

const Bytes kA = {1, 2, 3}, kB = {4, 5, 6};

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(JfifThumbnail, WithoutThumbnailAQuarterTurnOnlyExchangesTheDensities) {
    Bytes in = JfifSegment(72, 300, 0, 0, {});
    Bytes out;
    ASSERT_EQ(RotateJfif(in, 1, &out), kTurned);
    Bytes expected = in;
    // Both bytes of each density move together: 72 and 300 are 00 48 01 2C before the turn and 01
    // 2C 00 48 after it.
    std::swap(expected[12], expected[14]);
    std::swap(expected[13], expected[15]);
    EXPECT_EQ(out, expected);
    // A half turn keeps the axes, so the segment must come back byte for byte.
    ASSERT_EQ(RotateJfif(in, 2, &out), kTurned);
    EXPECT_EQ(out, in);
}

TEST(JfifThumbnail, TwoPixelRasterFollowsEachTurn) {
    struct Case {
        int code;
        unsigned w, h;
        Bytes pixels;
    } cases[] = {
        {1, 1, 2, Cat({kB, kA})},  // counter-clockwise: B above A
        {3, 1, 2, Cat({kA, kB})},  // clockwise: A above B
        {2, 2, 1, Cat({kB, kA})},
    };
    for (const Case& c : cases) {
        Bytes out;
        // The source is the same for every case: A on the left, B on the right, 2 wide and 1 high.
        ASSERT_EQ(RotateJfif(JfifSegment(1, 1, 2, 1, Cat({kA, kB})), c.code, &out), kTurned);
        EXPECT_EQ(out, JfifSegment(1, 1, c.w, c.h, c.pixels)) << "code " << c.code;
    }
}

TEST(JfifThumbnail, ThreeByTwoClockwiseStartsWithTheLeftColumnBottomUp) {
    // Pixel (x, y) holds the bytes x, y, 9.
    Bytes pixels;
    for (uint8_t y = 0; y < 2; ++y)
        for (uint8_t x = 0; x < 3; ++x) pixels.insert(pixels.end(), {x, y, 9});
    Bytes out;
    ASSERT_EQ(RotateJfif(JfifSegment(1, 1, 3, 2, pixels), 3, &out), kTurned);
    // The sides are exchanged, and the first output row is pixel (0, 1) followed by pixel (0, 0).
    EXPECT_EQ(out[16], 2);
    EXPECT_EQ(out[17], 3);
    EXPECT_EQ(Bytes(out.begin() + 18, out.begin() + 24), Bytes({0, 1, 9, 0, 0, 9}));
}

TEST(JfifThumbnail, SegmentShorterThanItsRasterIsRefused) {
    Bytes out;
    // Two RGB pixels need 6 bytes, and shortBy leaves 5.
    EXPECT_EQ(RotateJfif(JfifSegment(1, 1, 2, 1, Cat({kA, kB}), 1), 1, &out), kShort);
    // So short that the size bytes themselves are missing.
    Bytes stub = rotate_test::MakeSegment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2});
    EXPECT_EQ(RotateJfif(stub, 1, &out), kShort);
}

TEST(JfxxThumbnail, PaletteAndRgbRastersTurn) {
    Bytes palette(768);
    // The values wrap at 256, so the table runs 0 to 255 three times and a shifted or reordered
    // palette would show.
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i);
    Bytes out;
    int32_t thumbLen = 77;
    ASSERT_EQ(
        RotateJfxx(JfxxSegment(JFXX_PALETTE, Cat({{2, 1}, palette, {10, 20}})), 1, &out, &thumbLen),
        kTurned);
    // Only the two index bytes trade places; the palette between size and raster must stay as it
    // was.
    EXPECT_EQ(out, JfxxSegment(JFXX_PALETTE, Cat({{1, 2}, palette, {20, 10}})));
    EXPECT_EQ(thumbLen, 77) << "only a JPEG thumbnail sets the count";

    ASSERT_EQ(RotateJfxx(JfxxSegment(JFXX_RGB, Cat({{2, 1}, kA, kB})), 3, &out, &thumbLen),
              kTurned);
    // Clockwise puts A above B, so the pixel bytes keep their order and only the size bytes
    // change.
    EXPECT_EQ(out, JfxxSegment(JFXX_RGB, Cat({{1, 2}, kA, kB})));
}

TEST(JfxxThumbnail, BadSegmentsAreRefused) {
    Bytes out;
    int32_t thumbLen = 0;
    // An unknown extension code is refused as such, not reported as a short segment.
    EXPECT_EQ(RotateJfxx(JfxxSegment(0x12, {1, 1, 0}), 1, &out, &thumbLen), kNotTurned);
    EXPECT_EQ(RotateJfxx(JfxxSegment(JFXX_RGB, Cat({{2, 1}, kA, {4, 5}})), 1, &out, &thumbLen),
              kShort);
    // Three data bytes cannot hold the 768-byte palette, let alone the index after it.
    EXPECT_EQ(RotateJfxx(JfxxSegment(JFXX_PALETTE, {1, 1, 0}), 1, &out, &thumbLen), kShort);
    EXPECT_EQ(RotateJfxx(JfxxSegment(JFXX_RGB, {}), 1, &out, &thumbLen), kShort);
    // A JPEG thumbnail the engine cannot read fails the turn, with the
    // engine's reason.
    const Bytes unreadable = JfxxSegment(JFXX_JPEG, {0xFF, 0xD8, 0xFF, 0x12});
    EXPECT_EQ(RotateJfxx(unreadable, 1, &out, &thumbLen), kNotTurned);
    {
        // The handler is called directly here because OutcomeOf reduces the status to an outcome
        // and loses the text.
        Bytes work = unreadable;
        CMemOutputStream stream;
        EXPECT_EQ(RotateJfxxThumbnail_i(work.data(), LengthOf(work), TurnOf(1), &stream, &thumbLen)
                      .reason(),
                  "the JFXX thumbnail cannot be turned (the picture data ends early: the file "
                  "ends inside the headers)");
    }
    // None of the refused segments above may set the count.
    EXPECT_EQ(thumbLen, 0);
}

TEST(RasterRotation, RefusesWhatItCannotTurn) {
    uint8_t px[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(RotateRgbPixels_b(nullptr, 6, 2, 1, 1));
    EXPECT_FALSE(RotateRgbPixels_b(px, 5, 2, 1, 1));
    EXPECT_FALSE(RotateRgbPixels_b(px, 6, 2, 1, 0));
    EXPECT_FALSE(RotateIndexedPixels_b(px, 6, 2, 1, 4));
    // The available count is a 16-bit quantity.
    EXPECT_FALSE(RotateIndexedPixels_b(px, 0x10000 + 1, 2, 1, 1));
    EXPECT_TRUE(RotateIndexedPixels_b(px, 2, 2, 1, 2));
    // The reversed pair also shows that the refused calls above left these two bytes alone.
    EXPECT_EQ(px[0], 2);
    EXPECT_EQ(px[1], 1);
}

// A camera-like JPEG thumbnail without JFIF header.
Bytes ThumbnailJpeg(int width, int height, int noise) {
    auto scene = lmr::camsim::MakeScene(width, height, 7, noise);
    return lmr::camsim::CompressRgb(scene, 75, false, 72);
}

struct JpegCase {
    const char* name;
    int width, height, noise;
    size_t segmentLength;  // 0: exactly the stream's size
    // Whether the turned segment must have the same length field as the source; otherwise it may
    // differ.
    bool keepsLength;
};

class JfxxJpegThumbnail : public ::testing::TestWithParam<JpegCase> {};

TEST_P(JfxxJpegThumbnail, TurnsThroughTheEngine) {
    const JpegCase& c = GetParam();
    Bytes jpeg = ThumbnailJpeg(c.width, c.height, c.noise);
    ASSERT_FALSE(jpeg.empty());
    // The 8 bytes are the length field itself (2), the identifier with its zero (5) and the
    // extension code (1).
    const size_t length = c.segmentLength != 0 ? c.segmentLength : jpeg.size() + 8;
    ASSERT_GE(length, jpeg.size() + 8) << "thumbnail too large for the case";
    // padTo counts the marker too, hence 2 more than the length field.
    Bytes segment = JfxxSegment(JFXX_JPEG, jpeg, length + 2);
    ASSERT_EQ(LengthOf(segment), length);

    for (int code = 1; code <= 3; ++code) {
        CMemOutputStream stream;
        stream.data.assign(5, 0xAA);  // the segment does not start at 0
        ASSERT_EQ(stream.StreamSeek(5, STREAM_SEEK_SET), 0);
        int32_t thumbLen = 0;
        // Each turn starts from a fresh copy, since the handler may write into its input.
        Bytes work = segment;
        ASSERT_TRUE(RotateJfxxThumbnail_i(work.data(), static_cast<unsigned>(length), TurnOf(code),
                                          &stream, &thumbLen)
                        .ok())
            << "code " << code;
        // A fitted scan may have been written longer first: what counts ends at
        // the stream position, where the next segment will be written.
        Bytes out(stream.data.begin() + 5, stream.data.begin() + stream.Tell());
        // Ten bytes up to the extension code plus the thumbnail's SOI; the slices below rely on
        // them.
        ASSERT_GE(out.size(), 12u);
        const unsigned outLength = LengthOf(out);
        EXPECT_EQ(out.size(), outLength + 2u);
        if (c.keepsLength) {
            EXPECT_EQ(outLength, length);
        }
        EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 10),
                  Bytes(segment.begin() + 4, segment.begin() + 10));
        // From just after the thumbnail's SOI to the end of the segment.
        EXPECT_EQ(thumbLen, static_cast<int32_t>(out.size() - 12));

        Bytes turnedJpeg(out.begin() + 10, out.end());
        rotate_test::Image original, turned;
        ASSERT_TRUE(rotate_test::Decode(jpeg, &original));
        ASSERT_TRUE(rotate_test::Decode(turnedJpeg, &turned)) << "code " << code;
        // The expected picture is made from decoded samples, independently of the engine's own way
        // of turning.
        rotate_test::Image expected = rotate_test::Turn(original, code);
        ASSERT_EQ(turned.width, expected.width);
        ASSERT_EQ(turned.height, expected.height);
        // Edge blocks go through the sample domain, and a fitted scan drops
        // small coefficients: close, not equal.
        double sum = 0;
        // Averages the absolute difference over all samples, so a few strongly changed ones do not
        // fail the case.
        for (size_t i = 0; i < turned.px.size(); ++i)
            sum += std::abs(static_cast<int>(turned.px[i]) - expected.px[i]);
        EXPECT_LT(sum / turned.px.size(), 6.0) << "code " << code;
        // Only tables and scan are carried: no APPn or COM inside.
        for (const auto& s : rotate_test::Segments(turnedJpeg)) {
            EXPECT_FALSE(s.marker >= 0xE0 && s.marker <= 0xFE) << std::hex << int(s.marker);
        }
    }
}

// FixedExactFit passes 0, so its segment has no padding after the stream, yet the length must
// still be kept in every turn.
INSTANTIATE_TEST_SUITE_P(Lengths, JfxxJpegThumbnail,
                         ::testing::Values(JpegCase{"Fixed3978", 80, 60, 0,
                                                    lmr::camsim::kJfxxSegmentLength, true},
                                           JpegCase{"Free2000", 80, 60, 0, 2000, false},
                                           JpegCase{"FixedExactFit", 160, 120, 30, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JfxxJpegThumbnailSegments, EmbeddedApplicationSegmentsAreDropped) {
    Bytes jpeg = rotate_test::InsertAfterSoi(ThumbnailJpeg(80, 60, 0),
                                             rotate_test::MakeSegment(0xFE, {'h', 'i'}));
    Bytes segment = JfxxSegment(JFXX_JPEG, jpeg, lmr::camsim::kJfxxSegmentLength + 2);
    Bytes out;
    int32_t thumbLen = 0;
    ASSERT_EQ(RotateJfxx(segment, 2, &out, &thumbLen), kTurned);
    // The thumbnail starts at offset 10. Segments stops at SOS, so neither scan data nor padding
    // can be mistaken for a comment marker.
    for (const auto& s : rotate_test::Segments(Bytes(out.begin() + 10, out.end()))) {
        EXPECT_NE(s.marker, 0xFE);
    }
}

}  // namespace
