// Files: dispositions, sharing, positions, attributes, delete, rename, disk space.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "support/platform_shims/fault_injection.h"
#include "platform/file_writeback.h"
#include "platform/os_error.h"
#include "platform/scratch_folder.h"
#include "platform/status.h"
#include "platform/win32.h"

namespace {

// Each test gets a scratch folder from the base class, whose Path, Make, Content and Exists take
// names within it. The files are thus reached both through the Win32-style calls under test and
// through helpers beside them.
class FilesTest : public ScratchFolderTest {
  protected:
    FilesTest() : ScratchFolderTest("lmr-files") {}
    // Faults are injected through free functions and belong to no handle, so they are cleared
    // here, before the folder is removed and the next test starts.
    void TearDown() override {
        lmr::platform::ClearFaults();
        ScratchFolderTest::TearDown();
    }
    // Opens a name within the scratch folder. The caller closes the handle; while it is open with
    // share mode 0, other opens, deletes and moves of the file are refused.
    HANDLE Open(const char* name, DWORD access, DWORD share, DWORD creation) const {
        return CreateFileA(Path(name).c_str(), access, share, nullptr, creation,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

// Runs each creation mode with and without an existing file and checks the handle, the error code
// and what is left on disk. The codes 0 and 6 lie just outside the valid range of 1 to 5 and must
// leave the file as it was.
TEST_F(FilesTest, CreationDispositions) {
    struct {
        DWORD nCreation;
        bool bExists;
        bool bOpens;
        // This is also checked on success: CREATE_ALWAYS and OPEN_ALWAYS open an existing file and
        // still report ERROR_ALREADY_EXISTS.
        DWORD nError;                // GetLastError after the call
        const char* szContentAfter;  // null: no file afterwards
    } const cases[] = {
        {CREATE_NEW, false, true, NO_ERROR, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, NO_ERROR, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, true, NO_ERROR, "old"},
        {OPEN_ALWAYS, false, true, NO_ERROR, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, true, true, NO_ERROR, ""},
        {0, true, false, ERROR_INVALID_PARAMETER, "old"},
        {6, true, false, ERROR_INVALID_PARAMETER, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "creation " << c.nCreation << " exists " << c.bExists);
        // Removes what the row before left. It may fail when there is no file, which does not
        // matter.
        unlink(Path("f").c_str());
        if (c.bExists) Make("f", "old");
        HANDLE h = Open("f", GENERIC_READ | GENERIC_WRITE, 0, c.nCreation);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.bOpens);
        // Nothing resets the error between the rows, so a successful open has to set NO_ERROR
        // itself, as in the third row after the ERROR_FILE_EXISTS of the second.
        EXPECT_EQ(GetLastError(), c.nError);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        // An empty string means an empty file must exist, while null means there must be none.
        if (c.szContentAfter) {
            EXPECT_EQ(Content("f"), c.szContentAfter);
        } else {
            EXPECT_FALSE(Exists("f"));
        }
    }
}

// A missing folder on the way is told apart from a missing file, even when the mode would create
// the file. A directory is refused with ERROR_ACCESS_DENIED, also for plain reading.
TEST_F(FilesTest, MissingDirectoryAndDirectories) {
    EXPECT_EQ(Open("nodir/f", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Open("nodir/f", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    mkdir(Path("sub").c_str(), 0755);
    for (DWORD creation : {OPEN_EXISTING, CREATE_ALWAYS, OPEN_ALWAYS}) {
        EXPECT_EQ(Open("sub", GENERIC_READ, 0, creation), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
}

TEST_F(FilesTest, ReadWriteSeekAndLength) {
    HANDLE h = Open("f", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u);
    // The write left the position at 10, and 4 back from the end is 6, so the read below gets the
    // last four digits.
    EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 6u);
    char buf[16] = {};
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "6789");
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // at the end: TRUE with 0
    EXPECT_EQ(n, 0u);

    // Before the start: fails, position unchanged.
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u);
    // 3 is one past FILE_END and names no starting point.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, 3), INVALID_SET_FILE_POINTER);

    // Beyond 4 GiB only with the high part.
    LONG high = 1;
    // The target is 4294967296 + 5. The low half is returned and the high half comes back through
    // the pointer.
    EXPECT_EQ(SetFilePointer(h, 5, &high, FILE_BEGIN), 5u);
    EXPECT_EQ(high, 1);
    // A low half may have the same bits as INVALID_SET_FILE_POINTER, so with a high part the
    // caller needs the error code to tell success from failure.
    EXPECT_EQ(GetLastError(), NO_ERROR);
    // 4294967301 + 2147483647 is 6442450948, which does not fit in 32 bits, and there is no
    // pointer to take the high half.
    EXPECT_EQ(SetFilePointer(h, 0x7FFFFFFF, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);

    // SetEndOfFile cuts at the current position, so this seek decides the new length. The earlier
    // seek past 4 GiB wrote nothing and did not make the file longer.
    EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
    EXPECT_TRUE(SetEndOfFile(h));
    // Starts at a value other than 0 so that the check below proves it was written.
    DWORD sizeHigh = 99;
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 4u);
    EXPECT_EQ(sizeHigh, 0u);
    EXPECT_TRUE(FlushFileBuffers(h));
    // Writing no bytes succeeds and leaves the length at 4.
    EXPECT_TRUE(WriteFile(h, "", 0, &n, nullptr));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(Content("f"), "0123");

    // The old value of h is used on purpose: a closed handle must be refused by each of these
    // calls, not reach some other file.
    EXPECT_FALSE(CloseHandle(h));  // closed already
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
}

// A file written behind (its pages sent to the disk as they fill) holds
// exactly what was written, wherever the writes went: rows from the last up,
// as a bitmap is written, a header over pages sent long before, and a tail
// written in order, each past several steps of the writeback. A handle that
// is no open file is left alone.
TEST_F(FilesTest, WritingBehindKeepsEveryByteWhereverItLands) {
    HANDLE h = Open("f", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    lmr::platform::WriteBehind(lmr::platform::FileHandle{h});
    constexpr DWORD kRow = 100003;  // no write ends on a page boundary
    constexpr DWORD kRows = 48;
    // Mirrors in memory what the file should hold, 48 * 100003 = 4800144 bytes before the tail is
    // added.
    std::string expected(kRow * kRows, '\0');
    DWORD n = 0;
    // Counts from 47 down to 0; testing before the decrement keeps the unsigned row from wrapping.
    // The first write lands at 4700141 in an empty file, so all before it is a gap that the later
    // rows fill.
    for (DWORD row = kRows; row-- > 0;) {
        const std::string bytes(kRow, static_cast<char>('A' + row % 26));
        ASSERT_EQ(SetFilePointer(h, static_cast<LONG>(row * kRow), nullptr, FILE_BEGIN),
                  row * kRow);
        ASSERT_TRUE(WriteFile(h, bytes.data(), kRow, &n, nullptr));
        expected.replace(row * kRow, kRow, bytes);
    }
    // Overwrites bytes 2 to 7 of row 0, in the middle of data already written.
    ASSERT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
    ASSERT_TRUE(WriteFile(h, "header", 6, &n, nullptr));
    expected.replace(2, 6, "header");
    // The tail adds 40 * 65536 = 2621440 bytes after the rows, which makes 7421584 in all.
    ASSERT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), kRow * kRows);
    for (int piece = 0; piece < 40; ++piece) {
        const std::string bytes(65536, static_cast<char>('a' + piece % 26));
        ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
        expected += bytes;
    }
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
    // Compares inside EXPECT_TRUE so that a failure does not print both texts of over 7 million
    // bytes.
    EXPECT_TRUE(Content("f") == expected) << "the file differs from what was written";

    lmr::platform::WriteBehind(lmr::platform::FileHandle{h});  // closed
    lmr::platform::WriteBehind(lmr::platform::FileHandle{INVALID_HANDLE_VALUE});
    lmr::platform::WriteBehind(lmr::platform::FileHandle{});
}

// A handle does only what it was opened for: one for reading can neither write nor change the
// length, and one for writing cannot read.
TEST_F(FilesTest, AccessIsEnforced) {
    Make("f", "data");
    HANDLE r = Open("f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    // Not 0 at first, so the check below shows that a refused write also resets the count.
    DWORD n = 7;
    EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(SetEndOfFile(r));
    // Closed before the next open, which asks for write access that FILE_SHARE_READ does not
    // grant.
    CloseHandle(r);
    HANDLE w = Open("f", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    char c;
    EXPECT_FALSE(ReadFile(w, &c, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(w);
    EXPECT_EQ(Content("f"), "data");
}

TEST_F(FilesTest, ShareModeZeroIsExclusive) {
    Make("f", "keep");
    HANDLE first = Open("f", GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // Whatever share mode the second open offers, the first handle's 0 decides. Modes that would
    // empty the file are included to show that the refusal comes before any change.
    struct {
        DWORD nShare;
        DWORD nCreation;
    } const others[] = {{0, OPEN_EXISTING},
                        {FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING},
                        {0, CREATE_ALWAYS},
                        {FILE_SHARE_READ, TRUNCATE_EXISTING},
                        {0, OPEN_ALWAYS}};
    for (const auto& o : others) {
        EXPECT_EQ(Open("f", GENERIC_READ | GENERIC_WRITE, o.nShare, o.nCreation),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    EXPECT_EQ(Content("f"), "keep");  // locked before any truncation
    CloseHandle(first);

    HANDLE shared1 = Open("f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    HANDLE shared2 = Open("f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(shared1, INVALID_HANDLE_VALUE);
    EXPECT_NE(shared2, INVALID_HANDLE_VALUE);
    // Two readers that share reading may coexist, but a third that wants the file for itself is
    // refused as long as they are open.
    EXPECT_EQ(Open("f", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    CloseHandle(shared1);
    CloseHandle(shared2);
    // Succeeds only when both readers have given up their share, so a lock left behind by
    // CloseHandle would show here.
    HANDLE again = Open("f", GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST_F(FilesTest, NewFilesAreNeverCreatedThroughALink) {
    // The link points to a file that does not exist yet, so following it while creating would make
    // the file at the link's target.
    ASSERT_EQ(symlink(Path("victim").c_str(), Path("link").c_str()), 0);
    for (DWORD creation : {CREATE_NEW, CREATE_ALWAYS, OPEN_ALWAYS}) {
        EXPECT_EQ(Open("link", GENERIC_WRITE, 0, creation), INVALID_HANDLE_VALUE);
        EXPECT_FALSE(Exists("victim"));
    }
    // An existing file is still reached through a link.
    Make("victim", "v");
    HANDLE h = Open("link", GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

// The attributes are derived from the file's kind and mode: a plain file is ARCHIVE, and one
// without write permission is READONLY as well.
TEST_F(FilesTest, Attributes) {
    mkdir(Path("sub").c_str(), 0755);
    Make("f", "x");
    Make("ro", "x");
    chmod(Path("ro").c_str(), 0444);
    EXPECT_EQ(GetFileAttributesA(Path("sub").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA(Path("f").c_str()), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributesA(Path("ro").c_str()),
              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(GetFileAttributesA(Path("missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA(Path("nodir/x").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    EXPECT_TRUE(SetFileAttributesA(Path("f").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesA(Path("f").c_str()) & FILE_ATTRIBUTE_READONLY,
              FILE_ATTRIBUTE_READONLY);
    // NORMAL takes the read-only mark away, and the file then reads as ARCHIVE again, not as
    // NORMAL.
    EXPECT_TRUE(SetFileAttributesA(Path("f").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA(Path("f").c_str()), FILE_ATTRIBUTE_ARCHIVE);
}

// POSIX unlink looks at the folder's permissions and not the file's, and it removes open files
// too. The refusals for "ro" and "open" therefore have to come from DeleteFileA itself.
TEST_F(FilesTest, DeleteFile) {
    Make("f", "x");
    Make("ro", "x");
    chmod(Path("ro").c_str(), 0444);
    Make("open", "x");
    mkdir(Path("sub").c_str(), 0755);
    HANDLE h = Open("open", GENERIC_READ, 0, OPEN_EXISTING);

    // The order matters: the first row deletes "f" and the second finds it gone.
    struct {
        const char* szName;
        BOOL bResult;
        DWORD nError;
        bool bExistsAfter;
    } const cases[] = {
        {"f", TRUE, NO_ERROR, false},
        {"f", FALSE, ERROR_FILE_NOT_FOUND, false},
        {"ro", FALSE, ERROR_ACCESS_DENIED, true},
        {"sub", FALSE, ERROR_ACCESS_DENIED, true},
        {"open", FALSE, ERROR_SHARING_VIOLATION, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        // Cleared for each row so that the code checked below cannot stem from the row before.
        SetLastError(NO_ERROR);
        EXPECT_EQ(DeleteFileA(Path(c.szName).c_str()), c.bResult);
        EXPECT_EQ(GetLastError(), c.nError);
        EXPECT_EQ(Exists(c.szName), c.bExistsAfter);
    }
    CloseHandle(h);
    // Once the handle is closed the same delete works, so it was the open handle that blocked it.
    EXPECT_TRUE(DeleteFileA(Path("open").c_str()));
}

// A plain POSIX rename would silently replace the target, so the refusal has to be made
// explicitly, and both files must keep their content.
TEST_F(FilesTest, MoveNeverReplacesUnlessAsked) {
    Make("a", "A");
    Make("b", "B");
    EXPECT_FALSE(MoveFileA(Path("a").c_str(), Path("b").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Content("a"), "A");
    EXPECT_EQ(Content("b"), "B");

    EXPECT_TRUE(MoveFileA(Path("a").c_str(), Path("c").c_str()));
    EXPECT_FALSE(Exists("a"));
    EXPECT_EQ(Content("c"), "A");
    EXPECT_FALSE(MoveFileA(Path("a").c_str(), Path("d").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // "c" holds what was "a", so after the replacement "b" contains "A".
    EXPECT_TRUE(MoveFileExA(Path("c").c_str(), Path("b").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(Exists("c"));
    EXPECT_EQ(Content("b"), "A");

    // A read-only or open target is not replaced; an open source is not moved.
    Make("e", "E");
    Make("ro", "R");
    chmod(Path("ro").c_str(), 0444);
    EXPECT_FALSE(MoveFileExA(Path("e").c_str(), Path("ro").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Holds "b" open for the next two moves, where it is first the target and then the source.
    HANDLE h = Open("b", GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_FALSE(MoveFileExA(Path("e").c_str(), Path("b").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileA(Path("b").c_str(), Path("g").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(h);
    EXPECT_EQ(Content("e"), "E");
    EXPECT_EQ(Content("ro"), "R");
    // A move put off until a restart is not supported and is refused as a bad parameter.
    EXPECT_FALSE(MoveFileExA(Path("e").c_str(), Path("x").c_str(), MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(FilesTest, DiskFreeSpace) {
    DWORD perCluster = 0, sector = 0, freeClusters = 0, total = 0;
    ASSERT_TRUE(GetDiskFreeSpaceA(dir_.c_str(), &perCluster, &sector, &freeClusters, &total));
    struct statvfs vfs;
    ASSERT_EQ(statvfs(dir_.c_str(), &vfs), 0);
    // The cluster size, sectors times bytes per sector, must equal the fragment size, the unit in
    // which statvfs counts blocks.
    EXPECT_EQ(static_cast<uint64_t>(perCluster) * sector, vfs.f_frsize);
    EXPECT_GT(total, 0u);
    EXPECT_LE(freeClusters, total);
    // A null path stands for the current directory.
    EXPECT_TRUE(GetDiskFreeSpaceA(nullptr, &perCluster, &sector, &freeClusters, &total));
    EXPECT_FALSE(
        GetDiskFreeSpaceA(Path("missing").c_str(), &perCluster, &sector, &freeClusters, &total));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FilesTest, InjectedFaults) {
    HANDLE h = Open("f", GENERIC_WRITE, 0, CREATE_ALWAYS);
    DWORD n = 0;
    // The number picks the call that fails: "abc" passes, "def" fails with nothing written, and
    // "ghi" passes again, so the fault strikes once.
    lmr::platform::InjectFault(lmr::platform::FaultCall::WriteFile, 2, ERROR_WRITE_FAULT);
    EXPECT_TRUE(WriteFile(h, "abc", 3, &n, nullptr));
    EXPECT_FALSE(WriteFile(h, "def", 3, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(WriteFile(h, "ghi", 3, &n, nullptr));

    // The 5 bytes count from here, not from the start of the file. The next write stores "01234",
    // then fails and reports n as 5, so a caller can see a partial write.
    lmr::platform::InjectDiskFullAfter(5);
    EXPECT_FALSE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(n, 5u);
    // Unlike the single fault above, a full disk stays full for later writes.
    EXPECT_FALSE(WriteFile(h, "z", 1, &n, nullptr));
    EXPECT_EQ(n, 0u);
    CloseHandle(h);
    // "abc" and "ghi" from the first part plus the five bytes that still fitted; "def" and "z"
    // left no trace.
    EXPECT_EQ(Content("f"), "abcghi01234");
}

}  // namespace

namespace {

// A write stopped by the process's file-size limit (ulimit -f) says so, and
// the limit, instead of calling the disk full. In a child: the limit is the
// whole process's.
void WriteBeyondTheLimit(const std::string& path) {
    signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    // Both the soft and the hard limit are 4096 bytes, and an ordinary process cannot raise a hard
    // limit again. The block of 8192 bytes is twice that.
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string block(8192, 'x');
    DWORD n = 0;
    const BOOL ok = WriteFile(h, block.data(), 8192, &n, nullptr);
    // Read right after the write, before another call can change it.
    const DWORD error = GetLastError();
    const std::string text = lmr::Status::Os(lmr::LastOsError(), "cannot write", "big").Describe();
    // The parent matches its pattern against the child's stderr, and the text also helps when the
    // check fails.
    std::fprintf(stderr, "%s\n", text.c_str());
    const bool right =
        !ok && error == ERROR_FILE_TOO_LARGE &&
        text.find("file too large (this process may write files of at most 4096 bytes") !=
            std::string::npos;
    // Ends the child with the verdict as its exit code, since the parent sees no variable of the
    // child.
    std::exit(right ? 0 : 1);
}

TEST(FileSizeLimit, AWriteBeyondTheLimitSaysFileTooLarge) {
    char pattern[] = "/tmp/lmr-fsize-XXXXXX";
    // This test has no fixture, so it makes a folder of its own and removes it at the end.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/big";
    // Passes only if the child exits with 0 and its stderr contains the phrase. The parent's own
    // file-size limit stays as it was.
    EXPECT_EXIT(WriteBeyondTheLimit(path), ::testing::ExitedWithCode(0), "file too large");
    // Done by the parent, as the child exits without removing the file it made.
    std::string cmd = std::string("rm -rf '") + pattern + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
