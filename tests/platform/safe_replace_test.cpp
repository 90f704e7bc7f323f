// The safe replace as the interface offers it: a new file that vanishes
// unless kept, names taken and freed, the replace that keeps the old file's
// mode, and what a name is found to stand for.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/safe_replace.h"
#include "platform/scratch_folder.h"

namespace {

namespace platform = lmr::platform;

// Each test works in a scratch folder of its own, so the short names below cannot clash between
// tests. MakeNew runs the whole create, write and finish sequence.
class SafeReplaceTest : public ScratchFolderTest {
  protected:
    SafeReplaceTest() : ScratchFolderTest("lmr-replace") {}
    // A finished new file under `name` holding `content`.
    void MakeNew(const char* name, const std::string& content) const {
        platform::FileHandle file;
        ASSERT_TRUE(platform::NewFileCreate(Path(name).c_str(), &file));
        ASSERT_TRUE(
            platform::FileWrite(file, content.data(), static_cast<std::uint32_t>(content.size())));
        // Finishing is what keeps the file under its name. A failed ASSERT leaves only this
        // helper, and the calling test runs on.
        ASSERT_TRUE(platform::NewFileFinish(file, Path(name).c_str()));
    }
};

TEST_F(SafeReplaceTest, ANewFileVanishesUnlessKeptAndNeverTakesATakenName) {
    platform::FileHandle file;
    ASSERT_TRUE(platform::NewFileCreate(Path("new").c_str(), &file));
    ASSERT_TRUE(platform::FileWrite(file, "abc", 3));
    platform::NewFileDiscard(file);
    EXPECT_FALSE(Exists("new"));

    MakeNew("new", "abc");
    EXPECT_EQ(Content("new"), "abc");

    // The failed create must leave the handle empty and the three bytes already under that name
    // untouched.
    const lmr::Status taken = platform::NewFileCreate(Path("new").c_str(), &file);
    EXPECT_FALSE(taken);
    EXPECT_TRUE(platform::IsNameTaken(taken)) << taken.Describe();
    EXPECT_FALSE(file);
    EXPECT_EQ(Content("new"), "abc");
}

TEST_F(SafeReplaceTest, AMoveReplacesOnlyWhenAskedAndTheReplaceKeepsTheOldMode) {
    Make("old", "old");
    // Set explicitly so that the mode is known: a file made by ofstream gets 0666 less the umask,
    // for example 0644 with a umask of 022.
    ASSERT_EQ(chmod(Path("old").c_str(), 0640), 0);
    MakeNew("new", "new");

    // With false as the last argument a taken name is an error, and the source stays in place for
    // the replace below.
    const lmr::Status moved = platform::FileMove(Path("new").c_str(), Path("old").c_str(), false);
    EXPECT_TRUE(platform::IsNameTaken(moved)) << moved.Describe();
    EXPECT_EQ(Content("old"), "old");

    // Starts as true, so that false afterwards shows the call set it.
    bool gone = true;
    ASSERT_TRUE(platform::FileReplace(Path("old").c_str(), Path("new").c_str(), &gone));
    EXPECT_FALSE(gone);
    EXPECT_EQ(Content("old"), "new");
    EXPECT_FALSE(Exists("new"));
    struct stat st;
    ASSERT_EQ(stat(Path("old").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A target removed meanwhile is told apart: the name is free again.
    MakeNew("new", "newer");
    const lmr::Status replaced =
        platform::FileReplace(Path("missing").c_str(), Path("new").c_str(), &gone);
    EXPECT_FALSE(replaced);
    EXPECT_TRUE(gone);
    // This works only because the failed replace left the new file where it was.
    ASSERT_TRUE(platform::FileMove(Path("new").c_str(), Path("missing").c_str(), false));
    EXPECT_EQ(Content("missing"), "newer");
}

TEST_F(SafeReplaceTest, WhatANameStandsFor) {
    Make("file", "data");
    ASSERT_EQ(mkdir(Path("dir").c_str(), 0755), 0);
    ASSERT_EQ(symlink(Path("file").c_str(), Path("link").c_str()), 0);

    platform::NameFacts name;
    ASSERT_TRUE(platform::LookUpName(Path("free").c_str(), &name));
    EXPECT_FALSE(name.bTaken);
    // A missing parent folder is reported as a failure, not as a free name, since no file could be
    // created there.
    const lmr::Status noFolder = platform::LookUpName(Path("none/free").c_str(), &name);
    EXPECT_FALSE(noFolder);
    EXPECT_EQ(noFolder.reason(), "the folder does not exist");
    ASSERT_TRUE(platform::LookUpName(Path("dir").c_str(), &name));
    EXPECT_TRUE(name.bTaken && name.bDirectory);
    ASSERT_TRUE(platform::LookUpName("/dev/null", &name));
    EXPECT_TRUE(name.bTaken && name.bSpecial && !name.bDirectory);

    platform::FileFacts file;
    ASSERT_TRUE(platform::LookIntoFile(Path("link").c_str(), &file));
    EXPECT_EQ(file.kind, platform::FileKind::Disk);
    // A symbolic link does not add to the hard link count, so the file still has 1.
    EXPECT_EQ(file.nLinks, 1u);
    char real[4096];
    // The expected path is resolved too, in case a part of the scratch folder's own path is a
    // link.
    ASSERT_NE(realpath(Path("file").c_str(), real), nullptr);
    EXPECT_EQ(file.strFinalPath, real);  // where the link leads
    ASSERT_TRUE(platform::LookIntoFile("/dev/null", &file));
    EXPECT_EQ(file.kind, platform::FileKind::Stream);
    // The same struct is used again after successful looks, so bOpened must come back false from
    // the failed one.
    EXPECT_FALSE(platform::LookIntoFile(Path("free").c_str(), &file));
    EXPECT_FALSE(file.bOpened);
}

}  // namespace
