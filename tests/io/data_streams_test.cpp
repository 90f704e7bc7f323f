/*
 * Checks a stream over a memory block and one over a named file through the same open, read,
 * write, rewind and close calls. Reads go through a helper that folds status and count into one
 * int, so the end of the data (0) stays distinct from a failure (-1). The memory tests follow the
 * one position that writes and reads share. The file tests compare what the stream reports with
 * what the disk holds, and end with names around the capacity limit.
 */
#include <gtest/gtest.h>

#include "io/file_data.h"
#include "io/memory_data.h"
#include "io_test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// What a read delivered, or -1 when it failed.
int Delivered(CDataSource& source, void* out, int count) {
    int got = 0;
    return source.Read(out, count, &got).ok() ? got : -1;
}

class FileDataTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running; with an empty path, File would build
    // names directly under the root.
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    TempDir dir;
};

TEST(MemoryDataTest, SharedPositionAndAllOrNothingWrites) {
    CMemoryData data(100);
    ASSERT_EQ(data.GetSize(), 100);
    EXPECT_TRUE(data.OpenWrite().ok());
    std::vector<uint8_t> bytes = Pattern(60);
    EXPECT_TRUE(data.Write(bytes.data(), 60).ok());
    // 60 + 50 = 110 bytes exceed the 100 of the block, so the whole write is refused instead of
    // storing the 40 that fit. The write of 40 below then fills the block exactly.
    EXPECT_FALSE(data.Write(bytes.data(), 50).ok());
    EXPECT_EQ(data.GetPosition(), 60) << "a refused write moved the position";
    EXPECT_TRUE(data.OpenWrite().ok());
    EXPECT_EQ(data.GetPosition(), 60) << "OpenWrite does not rewind";
    EXPECT_TRUE(data.Write(bytes.data(), 40).ok());
    // At position 100 the block is full: zero bytes still succeed, one byte does not.
    EXPECT_TRUE(data.Write(bytes.data(), 0).ok());
    EXPECT_FALSE(data.Write(bytes.data(), 1).ok());
    EXPECT_FALSE(data.Write(bytes.data(), -1).ok());
    EXPECT_TRUE(data.CloseWrite().ok());

    uint8_t out[200];
    EXPECT_TRUE(data.OpenRead().ok());
    // The last write left the position at 100, so getting all 100 bytes shows that closing the
    // write and opening the read brought it back to 0.
    EXPECT_EQ(Delivered(data, out, 200), 100);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 60), bytes);
    EXPECT_EQ(Delivered(data, out, 200), 0);
    EXPECT_TRUE(data.Rewind().ok());
    EXPECT_EQ(Delivered(data, out, 30), 30);
    EXPECT_EQ(Delivered(data, out, -5), -1);
    EXPECT_TRUE(data.CloseRead().ok());
    EXPECT_EQ(data.GetPosition(), 0);
}

TEST(MemoryDataTest, CallersBlockAndEmptyBlocks) {
    uint8_t block[4] = {9, 8, 7, 6};
    {
        CMemoryData data(block, 4);
        uint8_t out[4];
        EXPECT_EQ(Delivered(data, out, 10), 4);
        // The read left the position at 4, the end of the block, where two more bytes would be
        // refused. From 0 they replace 9 and 8 and leave 7 and 6 alone.
        static_cast<void>(data.Rewind());
        EXPECT_TRUE(data.Write("ab", 2).ok());
    }  // the caller's block survives its data stream
    EXPECT_EQ(block[0], 'a');
    EXPECT_EQ(block[3], 6);

    // A zero and a negative size both give an empty block: writes fail, while a read succeeds with
    // 0 bytes, as at the end of data.
    for (int32_t size : {0, -5}) {
        CMemoryData owned(size);
        uint8_t out[1];
        EXPECT_EQ(owned.GetSize(), 0);
        EXPECT_FALSE(owned.Write("a", 1).ok());
        EXPECT_EQ(Delivered(owned, out, 1), 0);
    }
    // A size of 50 claimed for a null block must not lead to a write through the null pointer.
    CMemoryData none(nullptr, 50);
    EXPECT_FALSE(none.Write("a", 1).ok());
}

TEST_F(FileDataTest, ReadAndWrite) {
    std::string name = dir.File("pic.jpg");
    CFileData data(name.c_str());
    EXPECT_FALSE(data.OpenRead().ok()) << "missing file";

    // The old content is longer than the 300 bytes written next, so any remainder of it would show
    // in the size. Salt 7 also makes the new bytes start at 7 instead of 0.
    WriteBytes(name, Pattern(500));
    ASSERT_TRUE(data.OpenWrite().ok());
    EXPECT_EQ(FileLength(name), 0) << "OpenWrite empties an existing file";
    std::vector<uint8_t> bytes = Pattern(300, 7);
    EXPECT_TRUE(data.Write(bytes.data(), 300).ok());
    EXPECT_TRUE(data.Write(bytes.data(), 0).ok());
    EXPECT_TRUE(data.CloseWrite().ok());
    EXPECT_TRUE(data.CloseWrite().ok()) << "closing twice";

    ASSERT_TRUE(data.OpenRead().ok());
    EXPECT_EQ(data.GetSize(), 300);
    uint8_t out[400];
    EXPECT_EQ(Delivered(data, out, 400), 300);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 300), bytes);
    EXPECT_EQ(Delivered(data, out, 400), 0);
    EXPECT_TRUE(data.Rewind().ok());
    EXPECT_EQ(Delivered(data, out, 10), 10);
    EXPECT_EQ(out[0], bytes[0]);
    EXPECT_FALSE(data.Write(out, 10).ok()) << "a file opened for reading takes no bytes";
    EXPECT_TRUE(data.CloseRead().ok());

    EXPECT_EQ(data.GetSize(), 0) << "closed";
    EXPECT_FALSE(data.Rewind().ok()) << "closed";
    EXPECT_EQ(Delivered(data, out, 10), -1) << "a closed file's read fails: it is not the end";
}

TEST_F(FileDataTest, AbortKeepsPartialFile) {
    std::string name = dir.File("partial.jpg");
    CFileData data(name.c_str());
    ASSERT_TRUE(data.OpenWrite().ok());
    EXPECT_TRUE(data.Write("abcd", 4).ok());
    data.AbortWrite();
    // Aborting must leave the four bytes on disk and the file readable by others, though
    // CloseWrite was not called.
    EXPECT_EQ(ReadBytes(name), (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
}

TEST_F(FileDataTest, OpenWriteInMissingDirectoryFails) {
    CFileData data(dir.File("none/pic.jpg").c_str());
    const lmr::Status opened = data.OpenWrite();
    EXPECT_EQ(opened.fault(), lmr::Fault::Os);
    EXPECT_NE(opened.osError(), 0u) << "the system's reason";
    EXPECT_FALSE(data.Write("a", 1).ok());
}

// A name that does not fit is never cut to another file's name.
TEST_F(FileDataTest, LongNames) {
#ifdef _WIN32
    // The system's ANSI file calls take names below MAX_PATH and directories
    // below MAX_PATH - 12, short of the capacity: the longest name they take
    // opens, and no file can bear a cut name, so longer names are only refused.
    const size_t longest = MAX_PATH - 1, dirLimit = MAX_PATH - 13;
    const bool cutNamesFile = false;
#else
    // The capacity counts the terminating null, so the longest name has one character less. A
    // directory shorter than dirLimit has at most kNameCapacity - 3 characters; with the slash
    // that leaves at least one 'f' inside the cut.
    const size_t longest = CFileData::kNameCapacity - 1, dirLimit = CFileData::kNameCapacity - 2;
    const bool cutNamesFile = true;
#endif
    // Nested directories keep every component within the system's limit; the file
    // lies in the deepest one that ends before the cut, so the cut names a file too.
    std::vector<std::string> dirs{dir.path()};
    // 101 is the slash plus the 100 letters of the next component.
    while (dirs.back().size() + 101 < dirLimit) {
        dirs.push_back(dirs.back() + "/" + std::string(100, 'd'));
        ASSERT_TRUE(std::filesystem::create_directory(dirs.back()));
    }
    struct NameCase {
        size_t length;
        bool opens;
    };
    const NameCase cases[] = {{longest, true}, {CFileData::kNameCapacity, false}, {600, false}};
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.length);
        std::string name = dirs.back() + "/";
        const bool cutIsFile = !c.opens && cutNamesFile;
        if (c.opens || cutIsFile) {
            // The lengths are unsigned: a directory longer than the wanted name would wrap to a
            // huge value, which this check also catches.
            ASSERT_LT(c.length - name.size(), 256u);
        }
        name += std::string(c.length - name.size(), 'f');
        std::string cut = name.substr(0, CFileData::kNameCapacity - 1);
        if (cutIsFile) WriteBytes(cut, {1, 2, 3});

        CFileData data(name.c_str());
        EXPECT_EQ(data.OpenWrite().ok(), c.opens);
        static_cast<void>(data.CloseWrite());
        // A stream that cut the name would succeed here by opening the planted file, and its
        // OpenWrite would already have emptied the three bytes checked below.
        EXPECT_EQ(data.OpenRead().ok(), c.opens);
        static_cast<void>(data.CloseRead());
        EXPECT_EQ(FileExists(name), c.opens);
        if (cutIsFile) {
            EXPECT_EQ(ReadBytes(cut).size(), 3u) << "the cut name was opened";
        }
    }
    CFileData null(nullptr);
    EXPECT_FALSE(null.OpenRead().ok());
    EXPECT_FALSE(null.OpenWrite().ok());
}

}  // namespace
