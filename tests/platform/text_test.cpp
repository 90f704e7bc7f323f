// wsprintfA and lstrlenA.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "platform/win32.h"

namespace {

// Checks wsprintfA's formatting, its length limit and lstrlenA. Each case pairs the expected text
// with a callable that formats into the buffer it is given, so one loop can run calls with quite
// different argument lists. The loop checks the text and the returned length.
struct FormatCase {
    const char* szExpected;
    std::function<int(char*)> format;
};

// The lambda captures nothing, so the format and its arguments must be constants or literals, not
// locals of the test.
#define CASE(expected, ...)                                             \
    FormatCase {                                                        \
        expected, [](char* out) { return wsprintfA(out, __VA_ARGS__); } \
    }

TEST(WsprintfA, FormatsLikeWin32) {
    // In "%5.3d" the precision acts first: 5 becomes 005, then the width pads it to five
    // characters. "%hd %hu" keep 16 bits, so 65535 prints as -1 and 65541 as 5.
    const FormatCase cases[] = {
        CASE("42", "%d", 42),
        CASE("-42", "%i", -42),
        CASE("   7", "%4d", 7),
        CASE("7   |", "%-4d|", 7),
        CASE("-007", "%04d", -7),
        CASE("12345", "%4d", 12345),
        CASE("  005", "%5.3d", 5),
        CASE("-2147483648", "%d", INT_MIN),
        CASE("4294967295", "%u", 0xFFFFFFFFu),
        CASE("ff FF 0xff", "%x %X %#x", 255, 255, 255),
        CASE("0000BEEF", "%08lX", static_cast<DWORD>(0xBEEF)),
        CASE("-123 3000000000", "%ld %lu", static_cast<LONG>(-123),
             static_cast<DWORD>(3000000000u)),
        CASE("-1 5", "%hd %hu", 65535, 65536 + 5),
        CASE("A|  B", "%c|%3c", 'A', 'B'),
        CASE("abc|   ab|ab   |ab", "%s|%5s|%-5s|%.2s", "abc", "ab", "ab", "abcdef"),
        CASE("100%", "%d%%", 100),
        CASE("(null)", "%s", static_cast<const char*>(nullptr)),
        CASE("  42", "%*d", 4, 42),
        CASE("OFFSET=1,2;IMAGE=640,480;ROTATE=90;", "OFFSET=%d,%d;IMAGE=%d,%d;ROTATE=%ld;", 1, 2,
             640, 480, static_cast<LONG>(90)),
        CASE("  96", "%4d", 96),
    };
    for (const FormatCase& c : cases) {
        char out[1100];
        // The filler exposes a missing terminator: the comparison would run on into the X bytes.
        memset(out, 'X', sizeof out);
        const int n = c.format(out);
        EXPECT_STREQ(out, c.szExpected);
        EXPECT_EQ(n, static_cast<int>(strlen(c.szExpected))) << c.szExpected;
    }
}

TEST(WsprintfA, StopsAt1023CharactersAndTerminates) {
    const std::string longText(5000, 'a');
    char out[1100];
    memset(out, 'X', sizeof out);
    EXPECT_EQ(wsprintfA(out, "%s", longText.c_str()), 1023);
    EXPECT_EQ(strlen(out), 1023u);
    EXPECT_EQ(out[1024], 'X');  // nothing written past the terminator

    // The limit also holds for literal text in the format, not just for an inserted argument.
    const std::string longFormat(2000, 'b');
    memset(out, 'X', sizeof out);
    EXPECT_EQ(wsprintfA(out, longFormat.c_str()), 1023);
    EXPECT_EQ(out[1023], '\0');
}

TEST(LstrlenA, CountsAndAcceptsNull) {
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(lstrlenA(""), 0);
    EXPECT_EQ(lstrlenA("[file info]"), 11);
}

}  // namespace
