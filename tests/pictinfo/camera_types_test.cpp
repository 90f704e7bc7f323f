/*
 * Checks that GetCameraType maps the start of a type text to a numeric code, case-sensitively and
 * by whole table names: QA64xyz gives 18, while QA6, qa64 and a text with a leading blank give 0.
 */
#include "pictinfo/camera_types.h"

#include <gtest/gtest.h>

#include <string>

TEST(GetCameraType, TableRowsAndPrefixes) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"QA70", 19},    {"QA64", 18},     {"QA64xyz", 18}, {"QA6", 0},   {"QA48", 17},
        {"FUPLOAD", 16}, {"FUPLOAD2", 16}, {"FUPLOA", 0},   {"QA31", 12}, {"QA27", 8},
        {"QA9 ", 4},     {"QA9 rest", 4},  {"QA9", 0},      {"QA9x", 0},  {"QA57", 256},
        {"", 0},         {"qa64", 0},      {" QA64", 0},    {"QA99", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(GetCameraType(c.text), c.expected) << c.text;
    EXPECT_EQ(GetCameraType(nullptr), 0);
}

TEST(GetCameraType, LooksAtTheFirst64CharactersOnly) {
    // A text of 64 characters without a terminator inside them is read no
    // further than that.
    char text[64];
    std::fill(std::begin(text), std::end(text), 'Q');
    // Spells QA48 at the front; the rest stays Q, so no zero ends the array.
    text[1] = 'A', text[2] = '4', text[3] = '8';
    EXPECT_EQ(GetCameraType(text), 17);
}
