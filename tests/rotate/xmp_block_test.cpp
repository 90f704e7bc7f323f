// The XMP block's orientation and sizes under a turn, in both of the forms a
// packet may give them, with the packet's padding taking up what the numbers
// gain or lose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rotate/xmp_block.h"

namespace {

// The identifier is 28 characters plus a zero byte. With marker and length field before it, the
// packet starts at offset 33, where PacketOf cuts.
std::vector<uint8_t> XmpSegment(const std::string& packet) {
    std::string body = std::string("http://ns.adobe.com/xap/1.0/", 28) + '\0' + packet;
    std::vector<uint8_t> s = {0xFF, 0xE1, static_cast<uint8_t>((body.size() + 2) >> 8),
                              static_cast<uint8_t>(body.size() + 2)};
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

std::string PacketOf(const std::vector<uint8_t>& segment) {
    return std::string(segment.begin() + 33, segment.end());
}

TEST(XmpBlock, OrientationAndSizesFollowTheTurn) {
    const std::string end = "<?xpacket end='w'?>";
    // sizes holds the picture's width and height before the turn, then after it. A packet that
    // states the old size gets the new one: 100 x 50 becomes 48 x 96, and the character saved goes
    // to the padding, four spaces becoming five. A packet with another size has its two numbers
    // exchanged, as 1000 x 9 becomes 9 x 1000.
    const struct {
        const char* name;
        std::string packet;
        ExifPictureSizes sizes;
        std::string turned;  // the packet after a quarter turn
    } cases[] = {
        {"attributes, the picture's own size",
         "<rdf:Description tiff:Orientation=\"6\" tiff:ImageWidth='100' tiff:ImageLength = \"50\"/>"
         "    " +
             end,
         {100, 50, 48, 96},
         "<rdf:Description tiff:Orientation=\"1\" tiff:ImageWidth='48' tiff:ImageLength = \"96\"/>"
         "     " +
             end},
        {"elements, another size: exchanged",
         "<exif:PixelXDimension>1000</exif:PixelXDimension><exif:PixelYDimension>9"
         "</exif:PixelYDimension><tiff:Orientation>8</tiff:Orientation>" +
             end,
         {640, 480, 480, 640},
         "<exif:PixelXDimension>9</exif:PixelXDimension><exif:PixelYDimension>1000"
         "</exif:PixelYDimension><tiff:Orientation>1</tiff:Orientation>" +
             end},
        {"no padding: the block grows",
         "<x tiff:Orientation='3' exif:PixelXDimension='99' exif:PixelYDimension='10'/>",
         {99, 10, 10, 100},
         "<x tiff:Orientation='1' exif:PixelXDimension='10' exif:PixelYDimension='100'/>"},
        {"names inside longer names are not read",
         "<x my:tiff:Orientation='3' xtiff:Orientation='3'/>",
         {1, 1, 1, 1},
         "<x my:tiff:Orientation='3' xtiff:Orientation='3'/>"},
    };
    const CRotation quarter = *CRotation::FromDegrees(90);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> segment = XmpSegment(c.packet);
        ASSERT_TRUE(IsXmpSegment_b(segment.data(), segment.size()));
        RewriteXmpSegment(&segment, quarter, c.sizes);
        EXPECT_EQ(PacketOf(segment), c.turned);
        // Without padding the block has to grow: 99 x 10 becoming 10 x 100 adds one byte.
        EXPECT_EQ(segment.size(), XmpSegment(c.turned).size());
        // The length field must follow such growth; it leaves out the marker, hence the 2.
        EXPECT_EQ((segment[2] << 8 | segment[3]) + 2u, segment.size());
        // Only the last case still contains a 3, inside longer names, so no orientation is found
        // and the result is 0; the others read back as 1.
        EXPECT_EQ(XmpOrientation_i(segment.data(), segment.size()),
                  c.turned.find("Orientation='3'") != std::string::npos ? 0 : 1);
    }
}

}  // namespace
