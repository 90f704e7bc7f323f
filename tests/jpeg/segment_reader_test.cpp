/*
 * Feeds short byte arrays from memory through a stream and a byte source into the JPEG segment
 * reader and checks what comes back. The marker search, the start-of-image check and the reading
 * and skipping of segments are tried this way. Many checks also look at the stream position,
 * because a call goes on where the one before it stopped. The marker predicates need no stream and
 * are tried on the 256 byte values.
 */
#include "jpeg/segment_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "io/mem_input_stream.h"

using namespace lmr::jpeg;

namespace {

// The stream is given a pointer into data, the source one to the stream and the reader one to the
// source. Members are built in declaration order, so that order has to stay.
struct Walk {
    explicit Walk(std::vector<uint8_t> bytes)
        : data(std::move(bytes)),
          stream(data.data(), static_cast<unsigned>(data.size())),
          source(&stream),
          reader(&source) {}
    std::vector<uint8_t> data;
    CMemInputStream stream;
    CStreamByteSource source;
    CSegmentReader reader;
};

TEST(SegmentReader, MarkersWithTheirFillBytes) {
    struct Case {
        std::vector<uint8_t> bytes;
        unsigned maxFill;
        bool found;
        uint8_t code;
        // 0xFF bytes between the leading 0xFF and the code: FF FF FF DB gives 2.
        unsigned fill;
        int32_t after;  // stream position after the marker
    } cases[] = {
        {{0xFF, 0xE1}, CSegmentReader::kAnyFill, true, 0xE1, 0, 2},
        {{0xFF, 0xFF, 0xFF, 0xDB}, CSegmentReader::kAnyFill, true, 0xDB, 2, 4},
        // Without the 0xFF the byte read in its place is given, and nothing more is read.
        {{0x12, 0xFF, 0xD9}, CSegmentReader::kAnyFill, false, 0x12, 0, 1},
        // A bounded run: the byte after maxFill fill bytes is the code, even 0xFF.
        {{0xFF, 0xFF, 0xFF, 0xC0}, 1, true, 0xFF, 1, 3},
        {{0xFF, 0xFF, 0xC0}, 1, true, 0xC0, 1, 3},
        {{0xFF, 0xFF, 0xC0}, 0, true, 0xFF, 0, 2},
        // The data ends: the streams give 0.
        {{0xFF, 0xFF}, CSegmentReader::kAnyFill, true, 0x00, 1, 2},
        {{}, CSegmentReader::kAnyFill, false, 0x00, 0, 0},
    };
    for (const Case& c : cases) {
        Walk walk(c.bytes);
        const JpegMarker m = walk.reader.NextMarker(c.maxFill);
        SCOPED_TRACE(testing::Message() << "case of " << c.bytes.size() << " bytes, code 0x"
                                        << std::hex << int{c.code});
        EXPECT_EQ(m.bFound, c.found);
        EXPECT_EQ(m.code, c.code);
        EXPECT_EQ(m.nFill, c.fill);
        EXPECT_EQ(walk.stream.Tell(), c.after);
    }
}

TEST(SegmentReader, StartOfImage) {
    EXPECT_TRUE(Walk({0xFF, 0xD8}).reader.ReadStart_b());
    EXPECT_FALSE(Walk({0xFF, 0xD9}).reader.ReadStart_b());
    Walk wrong({0x00, 0xD8});
    EXPECT_FALSE(wrong.reader.ReadStart_b());
    EXPECT_EQ(wrong.stream.Tell(), 1);  // the second byte is not read
}

TEST(SegmentReader, SegmentsWholeShortAndMalformed) {
    // Four lengths in a row, each counting its own two bytes: 5 with three body bytes, 2 with
    // none, 1 which is too small to be valid, and 6 with one of four body bytes present.
    Walk walk({0x00, 0x05, 'a', 'b', 'c', 0x00, 0x02, 0x00, 0x01, 0x00, 0x06, 'x'});
    std::vector<uint8_t> segment;
    ASSERT_EQ(walk.reader.ReadSegment(0xFE, &segment), SegmentRead::kOk);
    // The marker is put in front of the length, so the result is a complete segment.
    EXPECT_EQ(segment, (std::vector<uint8_t>{0xFF, 0xFE, 0x00, 0x05, 'a', 'b', 'c'}));
    ASSERT_EQ(walk.reader.ReadSegment(0xE0, &segment), SegmentRead::kOk);  // an empty body
    EXPECT_EQ(segment.size(), 4u);
    EXPECT_EQ(walk.reader.ReadSegment(0xE0, &segment), SegmentRead::kBadLength);
    // 5 + 2 bytes of the two good segments, then 2 for the bad length.
    EXPECT_EQ(walk.stream.Tell(), 9);  // the length only
    EXPECT_EQ(walk.reader.ReadSegment(0xE0, &segment), SegmentRead::kShort);
}

TEST(SegmentReader, SkipsBodies) {
    Walk walk({0x00, 0x04, 1, 2, 0xFF, 0xD9, 0x00, 0x01});
    EXPECT_TRUE(walk.reader.SkipSegment_b());
    EXPECT_EQ(walk.reader.NextMarker().code, M_EOI);
    EXPECT_FALSE(walk.reader.SkipSegment_b());  // length 1: nothing passed over
    EXPECT_EQ(walk.stream.Tell(), 8);
}

TEST(SegmentReader, MarkerClasses) {
    // The counter is wider than a byte, as a uint8_t would wrap at 255 and never end the loop.
    for (unsigned code = 0; code < 256; ++code) {
        const uint8_t c = static_cast<uint8_t>(code);
        const bool sof =
            code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        EXPECT_EQ(IsFrameMarker(c), sof) << code;
        EXPECT_EQ(IsStandaloneMarker(c), code == 0x01 || (code >= 0xD0 && code <= 0xD9)) << code;
        EXPECT_EQ(IsRestartMarker(c), code >= 0xD0 && code <= 0xD7) << code;
        EXPECT_EQ(IsApplicationMarker(c), code >= 0xE0 && code <= 0xEF) << code;
    }
}

}  // namespace
