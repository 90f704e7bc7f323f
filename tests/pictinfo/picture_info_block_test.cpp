/*
 * Checks how a camera's APP12 block is recognised, rewritten for a turned picture and completed
 * with its byte counts. A BlockLayout becomes a segment through MakeSegment, Rewrite runs
 * RewritePictureInfo_b on it, and the positions that call reports go on to
 * FillPictureInfoLengths_v, so the rewrite has to come first. Most checks run on both forms of the
 * block: the variable one, whose user data is as long as its length byte says, and the fixed one
 * with a user area of constant size and a text length field.
 */
#include "pictinfo/picture_info_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "block_fixtures.h"

namespace pictinfo_test {
namespace {

// Positions are offsets from the marker. They start at -1 so that a result never written can be
// told from 0, which the rewrite reports for a field the block does not have.
struct Rewritten {
    bool bOk = false;
    Bytes segment;  // marker first, as long as its length field says
    int picLenPos = -1, thmLenPos = -1, textLenPos = -1, textLenValue = -1;
};

Rewritten Rewrite(const Bytes& in, int code) {
    Rewritten r;
    // The length field is big-endian and counts itself but not the two marker bytes: 0x01 0x2C is
    // 300, for a segment of 302 bytes.
    const unsigned nLength = (in[2] << 8) | in[3];
    // The 0xAA filling keeps bytes the rewrite did not write apart from the 0xFF padding the tests
    // look for.
    Bytes out(nLength + kPictureInfoRewriteSlack, 0xAA);
    r.bOk = RewritePictureInfo_b(in.data(), out.data(), static_cast<unsigned>(out.size()), code,
                                 &r.picLenPos, &r.thmLenPos, &r.textLenPos, &r.textLenValue);
    if (r.bOk) out.resize(2 + ((out[2] << 8) | out[3]));
    r.segment = out;
    return r;
}

// The bytes of the user data after "[user]" and its length byte.
std::string UserText(const Bytes& seg, bool bFixed) {
    const std::string s = AsText(seg);
    const size_t user = s.find("\r\n[user]");
    if (user == std::string::npos) return "<no user>";
    const size_t lengthByte = user + 8;
    const unsigned n = static_cast<uint8_t>(s[lengthByte]);
    if (bFixed) {
        EXPECT_TRUE(n == 0 || n == 0xFF) << n;
        // The fixed area takes 256 bytes including its length byte, however few items it holds, so
        // the end section has one place.
        EXPECT_EQ(s.compare(lengthByte + 256, 9, "\r\n[end]\r\n"), 0);
        return std::string(s.c_str() + lengthByte + 1);  // items end at the first zero
    }
    return s.substr(lengthByte + 1, n);
}

std::string Line(const Bytes& seg, const std::string& key) {
    const std::string s = AsText(seg);
    // The leading CR LF makes the key match at the start of a line only. The 3 added below covers
    // CR, LF and the equals sign.
    const size_t at = s.find("\r\n" + key + "=");
    if (at == std::string::npos) return "<absent>";
    const size_t value = at + 3 + key.size();
    return s.substr(value, s.find('\r', value) - value);
}

// The text length field must hold what follows it up to the NUL after the
// end section, minus 2.
void ExpectTextLength(const Bytes& seg, const std::string& identifier) {
    // The field follows the marker, the segment length, the identifier and its NUL. It has four
    // characters, filled with blanks on the left: with the field at 20 and the closing NUL at 599,
    // 600 - 24 - 2 = 574 is written as a blank and 574.
    const size_t field = 4 + identifier.size() + 1;
    const std::string s = AsText(seg);
    const size_t nul = s.find("[end]\r\n") + 7;
    ASSERT_EQ(seg[nul], 0);
    const std::string expected = std::to_string(nul + 1 - (field + 4) - 2);
    EXPECT_EQ(s.substr(field, 4), std::string(4 - expected.size(), ' ') + expected);
}

struct TurnCase {
    int code;
    std::string userIn;
    std::string sizeOut;
    std::string userOut;
};

class RewriteTurns : public ::testing::TestWithParam<bool> {};

TEST_P(RewriteTurns, SizeRectangleAndRotationFollowTheTurn) {
    const bool bFixed = GetParam();
    // The rectangle is 100x50 at 10,20 in a picture of 640x480. One turn puts it at 480 - 20 - 50
    // = 410 across and 10 down, with its sides swapped. Two turns give 640 - 10 - 100 = 530 and
    // 480 - 20 - 50 = 410, and three give 20 and 530.
    const std::string rect = "OFFSET=10,20;IMAGE=100,50;";
    // The code counts quarter turns and is added to the angle already there, modulo 360: 180 with
    // code 1 becomes 270, and 270 with code 1 becomes 0. ImageSize swaps its sides for codes 1 and
    // 3, whatever the old angle was.
    const TurnCase cases[] = {
        {0, "", "640-480", ""},
        {1, "", "480-640", "ROTATE=90;"},
        {2, "", "640-480", "ROTATE=180;"},
        {3, "", "480-640", "ROTATE=270;"},
        {0, rect, "640-480", "OFFSET=10,20;IMAGE=100,50;"},
        {1, rect, "480-640", "OFFSET=410,10;IMAGE=50,100;ROTATE=90;"},
        {2, rect, "640-480", "OFFSET=530,410;IMAGE=100,50;ROTATE=180;"},
        {3, rect, "480-640", "OFFSET=20,530;IMAGE=50,100;ROTATE=270;"},
        // the new angle 0 is not written
        {1, "ROTATE=270;", "480-640", ""},
        {3, "ROTATE=90;", "480-640", ""},
        {1, "ROTATE=180;", "480-640", "ROTATE=270;"},
        {0, "ROTATE=90;", "640-480", "ROTATE=90;"},
        // OFFSET alone is dropped; unknown items are dropped; first occurrence counts
        {1, "OFFSET=10,20;", "480-640", "ROTATE=90;"},
        {0, "NOTE=x;ROTATE=180;ROTATE=90;", "640-480", "ROTATE=180;"},
        // an unreadable item ends the reading, keeping what came before
        {2, "ROTATE=90;OFFSET=1x;IMAGE=100,50;", "640-480", "ROTATE=270;"},
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " user '" + c.userIn + "'");
        BlockLayout layout;
        layout.bFixed = bFixed;
        layout.userItems = c.userIn;
        const Rewritten r = Rewrite(MakeSegment(layout), c.code);
        ASSERT_TRUE(r.bOk);
        EXPECT_EQ(Line(r.segment, "ImageSize"), c.sizeOut);
        EXPECT_EQ(UserText(r.segment, bFixed), c.userOut);
        // The text starts with CR right after the identifier's NUL; in the fixed form the four
        // characters of the text length come in between.
        EXPECT_EQ(r.segment[4 + layout.identifier.size() + 1 + (bFixed ? 4 : 0)], '\r');
        // Old diagnostic lines gone, empty count fields in their place.
        const std::string s = AsText(r.segment);
        EXPECT_NE(s.find("[diag info]\r\nPicLen=       \r\nThmLen=     \r\n[user]"),
                  std::string::npos);
        EXPECT_EQ(s.find("P#="), std::string::npos);
        EXPECT_EQ(s.compare(r.picLenPos - 7, 7, "PicLen="), 0);
        EXPECT_EQ(s.compare(r.thmLenPos - 7, 7, "ThmLen="), 0);
        // Everything else is kept.
        EXPECT_EQ(Line(r.segment, "Type"), "QA64");
        EXPECT_EQ(Line(r.segment, "TimeDate"), "946684800");
        if (bFixed) {
            EXPECT_EQ(r.textLenPos, static_cast<int>(4 + layout.identifier.size() + 1));
            ExpectTextLength(r.segment, layout.identifier);
            EXPECT_NE(s.find(std::string("[file info]\0\0", 13)), std::string::npos);
        } else {
            EXPECT_EQ(r.textLenPos, 0);
            EXPECT_EQ(r.textLenValue, 0);
            EXPECT_EQ(s.find("[file info]"), std::string::npos);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothForms, RewriteTurns, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fixed" : "Variable"; });

// Moving the rectangle needs the picture's width and height. When no ImageSize line gives them, a
// turn drops OFFSET and IMAGE but still writes the angle, and no ImageSize line is made up.
TEST(RewritePictureInfo, WithoutImageSizeTheRectangleIsKeptOnlyUnturned) {
    BlockLayout layout;
    layout.pictureLines = "Resolution=2\r\n";
    layout.userItems = "OFFSET=10,20;IMAGE=100,50;";
    EXPECT_EQ(UserText(Rewrite(MakeSegment(layout), 0).segment, false),
              "OFFSET=10,20;IMAGE=100,50;");
    for (int code = 1; code <= 3; ++code) {
        const Rewritten r = Rewrite(MakeSegment(layout), code);
        ASSERT_TRUE(r.bOk);
        EXPECT_EQ(UserText(r.segment, false), "ROTATE=" + std::to_string(code * 90) + ";");
        EXPECT_EQ(Line(r.segment, "ImageSize"), "<absent>");
    }
}

TEST(RewritePictureInfo, Failures) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        int code = 1;
    };
    // Returns an edit that also corrects the segment length, so that the rewrite fails because of
    // the changed text and not because of a wrong length. The strings are captured by copy, since
    // the edit runs long after the temporaries passed in here are gone.
    auto replace = [](const std::string& from, const std::string& to) {
        return [=](Bytes& b) {
            std::string s = AsText(b);
            const size_t at = s.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            s.replace(at, from.size(), to);
            b.assign(s.begin(), s.end());
            b[2] = static_cast<uint8_t>((b.size() - 2) >> 8);
            b[3] = static_cast<uint8_t>(b.size() - 2);
        };
    };
    // Each case damages a good block in one respect and must be refused. In the first, 0x0a is the
    // length of the ten characters ROTATE=45; and 45 is no multiple of 90. Section heads have to
    // match exactly, so one blank after [diag info] is enough to fail. The strings with a zero
    // byte inside pass their length, or they would end at it.
    const Case cases[] = {
        {"rotation 45", replace("[user]", std::string("[user]\x0a", 7) + "ROTATE=45;")},
        {"not APP12", [](Bytes& b) { b[1] = 0xED; }},
        {"bad code", [](Bytes&) {}, 4},
        {"no NUL", [](Bytes& b) { std::replace(b.begin() + 4, b.end(), uint8_t{0}, uint8_t{1}); }},
        {"bracket after identifier", replace("\r\n[picture info]", "[picture info]")},
        {"no picture info head", replace("[picture info]", "[picture inf0]")},
        {"no diag line", replace("[diag info]\r\n", "[diag info] \r\n")},
        {"no user line", replace("\r\n[user]", "\r\n[usr]")},
        {"user before diag", replace("[camera info]", "[user]\x01[camera info]")},
        {"width unreadable", replace("ImageSize=640", "ImageSize=" + std::string(31, '6'))},
        {"height unreadable", replace("-480\r\n", std::string("-48\0\r\n", 6))},
        {"size without minus", replace("ImageSize=640-480", "ImageSize=640x480")},
        {"ImageSize after diag",
         [&](Bytes& b) {
             // Two edits move the ImageSize line from the picture section into the diagnostic one,
             // whose old lines the rewrite drops.
             replace("ImageSize=640-480\r\n", "")(b);
             replace("P#=1\r\n", "ImageSize=640-480\r\n")(b);
         }},
        {"length byte missing",
         [](Bytes& b) {
             std::string s = AsText(b);
             b.resize(s.find("[user]") + 6);
             b[2] = static_cast<uint8_t>((b.size() - 2) >> 8);
             b[3] = static_cast<uint8_t>(b.size() - 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes seg = MakeSegment(BlockLayout{});
        c.damage(seg);
        EXPECT_FALSE(Rewrite(seg, c.code).bOk);
    }
    // Null arguments, zero or short capacity; the results are cleared first.
    Bytes seg = MakeSegment(BlockLayout{});
    Bytes out(seg.size() + 400);
    // Any value but 0 will do here; it shows that a refused call clears all four results.
    int a = 7, b = 7, c = 7, d = 7;
    EXPECT_FALSE(RewritePictureInfo_b(nullptr, out.data(), 400, 1, &a, &b, &c, &d));
    EXPECT_FALSE(RewritePictureInfo_b(seg.data(), nullptr, 400, 1, &a, &b, &c, &d));
    EXPECT_FALSE(RewritePictureInfo_b(seg.data(), out.data(), 0, 1, &a, &b, &c, &d));
    const unsigned nLength = static_cast<unsigned>(seg.size() - 2);
    // The smallest capacity accepted is the segment length plus 383, even though this block needs
    // far less room. One byte below that is refused.
    EXPECT_FALSE(RewritePictureInfo_b(seg.data(), out.data(), nLength + 382, 1, &a, &b, &c, &d));
    EXPECT_EQ(a + b + c + d, 0);
    EXPECT_TRUE(RewritePictureInfo_b(seg.data(), out.data(), nLength + 383, 1, &a, &b, &c, &d));
}

// The camera's block is told from other programs' APP12 segments by its
// content. A damaged block still counts as one, so that a turn refuses it
// instead of keeping it unturned.
TEST(IsPictureInfoBlock, TellsTheCameraBlockFromOtherApplicationBlocks) {
    auto segment = [](const std::string& body) {
        Bytes b = {0xFF, 0xEC, 0, 0};
        b.insert(b.end(), body.begin(), body.end());
        b[2] = static_cast<uint8_t>((b.size() - 2) >> 8);
        b[3] = static_cast<uint8_t>(b.size() - 2);
        return b;
    };
    auto damaged = [](const std::string& from, const std::string& to) {
        std::string s = AsText(MakeSegment(BlockLayout{}));
        s.replace(s.find(from), from.size(), to);
        Bytes b(s.begin(), s.end());
        b[2] = static_cast<uint8_t>((b.size() - 2) >> 8);
        b[3] = static_cast<uint8_t>(b.size() - 2);
        return b;
    };
    BlockLayout fixed;
    fixed.bFixed = true;
    Bytes notApp12 = MakeSegment(BlockLayout{});
    notApp12[1] = 0xED;
    // The two damaged blocks get the same edits as in the Failures test, where the rewrite refuses
    // them. A true result therefore means that the block is the camera's, not that it can be
    // rewritten. The settings text shows that an identifier, a NUL and a bracketed head are not
    // enough.
    const struct {
        const char* name;
        Bytes segment;
        bool bBlock;
    } cases[] = {
        {"variable form", MakeSegment(BlockLayout{}), true},
        {"fixed form", MakeSegment(fixed), true},
        {"no diag line", damaged("[diag info]\r\n", "[diag info] \r\n"), true},
        {"read, but not headed as written", damaged("\r\n[picture info]", "[picture info]"), true},
        {"editor block", segment(std::string("Ducky\0\x01\0\x04\0\0\0d\0\0", 15)), false},
        {"other bracketed text", segment(std::string("X\0\r\n[settings]\r\na=1\r\n", 21)), false},
        {"empty body", segment(""), false},
        {"not APP12", notApp12, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPictureInfoBlock_b(c.segment.data()), c.bBlock) << c.name;
    EXPECT_FALSE(IsPictureInfoBlock_b(nullptr));
}

TEST(RewritePictureInfo, ShorterOutputIsPaddedLongerGetsItsLength) {
    BlockLayout layout;
    layout.nPadding = 300;
    Bytes in = MakeSegment(layout);
    Rewritten r = Rewrite(in, 0);
    ASSERT_TRUE(r.bOk);
    ASSERT_EQ(r.segment.size(), in.size());
    const std::string s = AsText(r.segment);
    const size_t textEnd = s.find("[end]\r\n") + 8;
    for (size_t i = textEnd; i < s.size(); ++i) ASSERT_EQ(r.segment[i], 0xFF) << i;

    // Long diagnostic lines dropped: shorter than the input, padded to it.
    layout.nPadding = 0;
    // The old line takes 105 bytes. The two empty count lines that replace it take 16 + 14 = 30
    // and the new ROTATE item 10, so 65 bytes of padding bring the segment back to its old size.
    layout.diagLines = std::string("P#=") + std::string(100, '9') + "\r\n";
    in = MakeSegment(layout);
    r = Rewrite(in, 1);
    ASSERT_TRUE(r.bOk);
    EXPECT_EQ(r.segment.size(), in.size());
    EXPECT_EQ(r.segment.back(), 0xFF);

    // Longer: the variable form by the new ROTATE item, the fixed form by its
    // file-info trailer (its user area has a fixed size).
    for (bool bFixed : {false, true}) {
        layout = BlockLayout{};
        layout.bFixed = bFixed;
        layout.diagLines = "PicLen=1234567\r\nThmLen=12345\r\n";  // as long as its replacement
        in = MakeSegment(layout);
        r = Rewrite(in, 1);
        ASSERT_TRUE(r.bOk);
        // 13 is the length of [file info] with its two zero bytes.
        EXPECT_EQ(r.segment.size(), in.size() + (bFixed ? 13 : std::strlen("ROTATE=90;")));
        EXPECT_NE(r.segment.back(), 0xFF);  // no padding
    }
}

// ---- The fill-in ----

struct Filled {
    Bytes segment;
    Rewritten r;
};

Filled RewriteAndFill(const BlockLayout& layout, int code, int picLen, int thmLen) {
    Filled f;
    f.r = Rewrite(MakeSegment(layout), code);
    EXPECT_TRUE(f.r.bOk);
    f.segment = f.r.segment;
    FillPictureInfoLengths_v(f.segment.data(), f.r.textLenPos, f.r.textLenValue, f.r.picLenPos,
                             picLen, f.r.thmLenPos, thmLen);
    return f;
}

TEST(FillPictureInfoLengths, ShortCountsCloseUpTheFields) {
    for (bool bFixed : {false, true}) {
        SCOPED_TRACE(bFixed ? "fixed" : "variable");
        BlockLayout layout;
        layout.bFixed = bFixed;
        // 123456 leaves one of the seven places for the picture count free, and 4000 one of the
        // five for the thumbnail. The text behind closes up by these two bytes, which turn into
        // padding at the end, so the segment keeps its size.
        const Filled f = RewriteAndFill(layout, 1, 123456, 4000);
        ASSERT_EQ(f.segment.size(), f.r.segment.size());
        const std::string s = AsText(f.segment);
        EXPECT_NE(s.find("\r\nPicLen=123456\r\nThmLen=4000\r\n[user]"), std::string::npos);
        // Everything after the fields moved up by the two blanks removed.
        const std::string before = AsText(f.r.segment);
        const size_t user = before.find("\r\n[user]");
        EXPECT_EQ(s.substr(user - 2, before.size() - user), before.substr(user));
        EXPECT_EQ(f.segment[f.segment.size() - 1], 0xFF);
        EXPECT_EQ(f.segment[f.segment.size() - 2], 0xFF);
        if (bFixed) ExpectTextLength(f.segment, layout.identifier);
    }
}

TEST(FillPictureInfoLengths, LongCountsTakeRoomFromThePaddingOrStayBlank) {
    struct Case {
        const char* name;
        size_t nPadding;
        int picLen, thmLen;
        std::string picOut, thmOut;
    };
    // The fields hold seven and five digits. A longer count needs room from the padding or from
    // unused places of the other field: 1234567890 is three digits too long, 999 frees two places
    // and 99 frees three, so it fits only beside 99. A count that does not fit leaves its field
    // blank rather than cut short, and the other one is still written. Zero is a count, a negative
    // number is not.
    const Case cases[] = {
        {"10 MB with room", 40, 12345678, 4000, "12345678", "4000"},
        {"largest count with room", 40, 2147483647, 99999, "2147483647", "99999"},
        {"no padding, thumbnail frees one", 0, 12345678, 4000, "12345678", "4000"},
        {"no padding, no room", 0, 12345678, 12345, "       ", "12345"},
        {"long thumbnail with room", 40, 1234567, 123456, "1234567", "123456"},
        {"long thumbnail, no room", 0, 1234567, 123456, "1234567", "     "},
        {"picture needs three, two free", 0, 1234567890, 999, "       ", "999"},
        {"picture needs three, three free", 0, 1234567890, 99, "1234567890", "99"},
        {"negative counts are no counts", 40, -1, -5, "       ", "     "},
        {"zero", 40, 0, 0, "0", "0"},
    };
    for (bool bFixed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bFixed ? " fixed" : " variable"));
            BlockLayout layout;
            layout.bFixed = bFixed;
            // Rewritten unturned, the variable form keeps its length exactly
            // and the fixed form grows by its trailer: no padding but the one given.
            layout.diagLines = "PicLen=1234567\r\nThmLen=12345\r\n";
            layout.userItems = "ROTATE=90;";
            layout.nPadding = c.nPadding;
            const Filled f = RewriteAndFill(layout, 0, c.picLen, c.thmLen);
            ASSERT_EQ(f.segment.size(), f.r.segment.size());
            if (c.nPadding == 0) {
                // Padding in the fixture would give the counts room and make the cases without
                // room pass or fail for the wrong reason.
                ASSERT_NE(f.r.segment.back(), 0xFF) << "fixture has padding";
            }
            EXPECT_EQ(Line(f.segment, "PicLen"), c.picOut);
            EXPECT_EQ(Line(f.segment, "ThmLen"), c.thmOut);
            const std::string s = AsText(f.segment);
            EXPECT_NE(s.find("\r\n[user]"), std::string::npos);
            EXPECT_NE(s.find("\r\n[end]\r\n"), std::string::npos);
            if (bFixed) ExpectTextLength(f.segment, layout.identifier);
        }
    }
}

TEST(FillPictureInfoLengths, SkipsFieldsAtZeroAndIgnoresNull) {
    Filled f = RewriteAndFill(BlockLayout{}, 1, 0, 0);
    Bytes seg = f.r.segment;
    // Position 0 means no such field, so the counts 123 and 456 go nowhere and the segment stays
    // as it was. The next call has only the thumbnail position and must leave the picture field
    // blank.
    FillPictureInfoLengths_v(seg.data(), 0, 0, 0, 123, 0, 456);
    EXPECT_EQ(seg, f.r.segment);
    FillPictureInfoLengths_v(seg.data(), 0, 0, 0, 123, f.r.thmLenPos, 456);
    EXPECT_EQ(Line(seg, "PicLen"), "       ");
    EXPECT_EQ(Line(seg, "ThmLen"), "456");
    FillPictureInfoLengths_v(nullptr, 5, 5, 5, 5, 5, 5);
}

}  // namespace
}  // namespace pictinfo_test
