/*
 * Runs the functions for file status, removal, renaming and free disk space against real files in
 * a temporary directory. The files are prepared and inspected with the support header's own
 * helpers, so a function under test is not its own witness. Failures are checked for their side
 * effects too: an untouched status record, an unreplaced target, a zeroed total.
 */
#include <gtest/gtest.h>

#include "io/cam_file.h"
#include "io/file_functions.h"
#include "io_test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

class FileFunctionsTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    TempDir dir;
};

TEST_F(FileFunctionsTest, GetFileStatus) {
    std::string plain = dir.File("plain.jpg");
    std::string readOnly = dir.File("ro.jpg");
    std::string empty = dir.File("empty.jpg");
    std::string held = dir.File("held.jpg");
    std::string sub = dir.File("sub");
    WriteBytes(plain, Pattern(1234));
    WriteBytes(readOnly, Pattern(99));
    using std::filesystem::perms;
    // Taking the write right from owner, group and others alike leaves no class of user for whom
    // the file still counts as writable.
    std::filesystem::permissions(readOnly,
                                 perms::owner_write | perms::group_write | perms::others_write,
                                 std::filesystem::perm_options::remove);
    WriteBytes(empty, {});
    WriteBytes(held, Pattern(5));
    std::filesystem::create_directory(sub);
    // Stays open until the test body ends, so the status query meets a file that exists but is
    // held. It closes before the fixture removes the directory.
    CCamFile holder;
    ASSERT_TRUE(holder.Open(held.c_str(), CAMFILE_READ).ok());

    struct StatusCase {
        std::string name;
        int result;
        uint32_t size;
        uint8_t attributes;
    };
    const StatusCase cases[] = {
        {plain, 1, 1234, 0x20},
        {readOnly, 1, 99, 0x21},
        {empty, 1, 0, 0x20},
        {held, 0, 0, 0},  // held open without sharing
        {sub, 0, 0, 0},   // a directory
        {dir.File("missing.jpg"), 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither preset value occurs in the table, so a record that was written to can be told
        // from one left alone.
        CamFileStatus status{0xDEAD, 0xEE};
        EXPECT_EQ(GetFileStatus(c.name.c_str(), &status).ok(), c.result == 1);
        if (c.result == 1) {
            EXPECT_EQ(status.size, c.size);
            EXPECT_EQ(status.attributes, c.attributes);
        } else {
            EXPECT_EQ(status.size, 0xDEADu) << "a failure touched the record";
            EXPECT_EQ(status.attributes, 0xEE);
        }
    }
    EXPECT_FALSE(GetFileStatus(nullptr, nullptr).ok());
}

TEST_F(FileFunctionsTest, RemoveAndRename) {
    // The files differ in length, 10 bytes against 3, so the length of c tells whether the refused
    // rename replaced it.
    std::string a = dir.File("a.jpg"), b = dir.File("b.jpg"), c = dir.File("c.jpg");
    WriteBytes(a, Pattern(10));
    WriteBytes(c, Pattern(3));

    EXPECT_FALSE(RenameFile(a.c_str(), c.c_str()).ok()) << "rename replaced a file";
    EXPECT_EQ(ReadBytes(c).size(), 3u);
    EXPECT_TRUE(RenameFile(a.c_str(), b.c_str()).ok());
    EXPECT_FALSE(FileExists(a));
    EXPECT_EQ(ReadBytes(b), Pattern(10));
    // The source is gone since the rename above; the target name is free, so only the missing
    // source can cause this failure.
    EXPECT_FALSE(RenameFile(a.c_str(), dir.File("d.jpg").c_str()).ok());

    EXPECT_TRUE(RemoveFile(b.c_str()).ok());
    EXPECT_FALSE(FileExists(b));
    EXPECT_FALSE(RemoveFile(b.c_str()).ok());
    EXPECT_FALSE(RemoveFile(nullptr).ok());
}

TEST_F(FileFunctionsTest, GetFreeDiskSpace) {
    unsigned total = 0;
    unsigned free = GetFreeDiskSpace(dir.File("x.jpg").c_str(), &total);
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);
    // The total may be left out with a null pointer. Only zero against nonzero is compared,
    // because other programs can change the free space between the two calls.
    EXPECT_EQ(GetFreeDiskSpace(dir.File("x.jpg").c_str(), nullptr) > 0, free > 0);

    // A name without a directory, or a drive letter and colon without a
    // separator, asks about the current directory's disk.
    unsigned currentTotal = 0, driveTotal = 0, plainTotal = 0;
    GetFreeDiskSpace(".", &currentTotal);  // no '/': the current directory
    GetFreeDiskSpace("C:", &driveTotal);
    GetFreeDiskSpace("picture.jpg", &plainTotal);
    EXPECT_GT(currentTotal, 0u);
    // Totals are compared, not free space, since a disk's total does not move while the test runs.
    EXPECT_EQ(driveTotal, currentTotal);
    EXPECT_EQ(plainTotal, currentTotal);

#ifdef _WIN32
    // Only the drive counts: a missing folder on it gives the drive's figures,
    // and a drive letter that names no drive fails.
    unsigned folderTotal = 0;
    GetFreeDiskSpace(dir.File("no/such/dir/x.jpg").c_str(), &folderTotal);
    EXPECT_EQ(folderTotal, total);
    const DWORD drives = GetLogicalDrives();
    // Bit 0 of the mask stands for A, so Z is bit 25. The search goes down to the first letter
    // with a clear bit and stops at D, which the assertion then has to check itself.
    char letter = 'Z';
    while (letter > 'D' && (drives & (1u << (letter - 'A'))) != 0) --letter;
    ASSERT_EQ(drives & (1u << (letter - 'A')), 0u) << "every drive letter names a drive";
    const std::string missing = std::string(1, letter) + ":\\x.jpg";
#else
    const std::string missing = dir.File("no/such/dir/x.jpg");
#endif
    // The preset 77 shows that a failure sets the total to 0 instead of leaving it as it was.
    total = 77;
    EXPECT_EQ(GetFreeDiskSpace(missing.c_str(), &total), 0u);
    EXPECT_EQ(total, 0u);
}

}  // namespace
