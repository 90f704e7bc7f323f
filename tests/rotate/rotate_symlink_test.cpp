// LMR_RotateFile and symbolic links: a target that leads to the source, and
// links planted under the temporary name of an in-place turn.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lumora/lumora.h"
#include "rotate_test_support.h"

namespace {

using namespace rotate_test;
namespace fs = std::filesystem;

TEST(RotateFileLinks, TheSourceThroughASymbolicLinkIsRefused) {
    TempDir dir;
    const Bytes picture = AlignedPicture();
    REQUIRE_PICTURE(picture);
    const std::string pic = dir.Path("pic.jpg");
    WriteFile(pic, picture);
    std::error_code ec;
    fs::create_symlink(pic, dir.Path("soft.jpg"), ec);
    ASSERT_FALSE(ec) << ec.message();
    for (int degrees : {0, 90}) {
        EXPECT_EQ(LMR_RotateFile(pic.c_str(), dir.Path("soft.jpg").c_str(),
                                 static_cast<int16_t>(degrees), nullptr),
                  LMR_ERR_ROTATE_TARGET);
        EXPECT_EQ(ReadFile(pic), picture);
    }
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"pic.jpg", "soft.jpg"}));
}

TEST(RotateFileLinks, PlantedTemporaryNamesAreNeverFollowed) {
    TempDir dir;
    const Bytes picture = AlignedPicture();
    REQUIRE_PICTURE(picture);
    const std::string pic = dir.Path("pic.jpg");
    const std::string temp = dir.Path(".pic.jpg.lmr~");
    const std::string victim = dir.Path("victim.txt");
    WriteFile(pic, picture);
    WriteFile(victim, {'k', 'e', 'e', 'p'});

    // A link planted under the temporary name, to a file and to nowhere.
    for (const std::string& to : {victim, dir.Path("missing")}) {
        std::error_code ec;
        fs::create_symlink(to, temp, ec);
        ASSERT_FALSE(ec) << ec.message();
        ASSERT_EQ(LMR_RotateFile(pic.c_str(), nullptr, 90, nullptr), LMR_OK) << to;
        EXPECT_EQ(ReadFile(victim), Bytes({'k', 'e', 'e', 'p'}));
        EXPECT_FALSE(FileExists(temp));
        EXPECT_FALSE(FileExists(dir.Path("missing")));
    }
    // Four turns in all: the picture is back.
    for (int turn = 2; turn < 4; ++turn)
        ASSERT_EQ(LMR_RotateFile(pic.c_str(), nullptr, 90, nullptr), LMR_OK) << turn;
    Image a, b;
    ASSERT_TRUE(Decode(picture, &a));
    ASSERT_TRUE(Decode(ReadFile(pic), &b));
    EXPECT_EQ(MaxDifference(a, b), 0);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"pic.jpg", "victim.txt"}));
}

}  // namespace
