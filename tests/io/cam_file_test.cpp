/*
 * Pins down how a file object opens, moves, resizes and closes a real file in a temporary
 * directory, and above all how each call fails. Some failures come back as a value (0 from Open
 * and Read, CAMFILE_BAD_POSITION from Seek), others are raised, and callers depend on which is
 * which. The mode test runs a table of open modes against a present or absent file; the others
 * follow one object through a sequence in which each check builds on the position left by the one
 * before.
 */
#include <gtest/gtest.h>

#include "io/cam_file.h"
#include "io_test_support.h"

namespace {

class CamFileTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    TempDir dir;
};

struct ModeCase {
    unsigned mode;
    bool exists;  // the file is there before the open
    bool opens;
    bool canRead;        // a read of the old content delivers bytes
    bool canWrite;       // a write does not raise
    size_t lengthAfter;  // the file's length right after the open
};

// Only the two low bits and 0x1000 count; 0x8000 is ignored.
const ModeCase kModes[] = {
    {0x0000, true, true, true, false, 6},    {0x0000, false, false, false, false, 0},
    {0x0001, true, true, false, true, 6},    {0x0002, true, true, true, true, 6},
    {0x0003, true, true, true, true, 6},     {0x1001, true, true, false, true, 0},
    {0x1001, false, true, false, true, 0},   {0x8000, true, true, true, false, 6},
    {0x9002, true, true, false, true, 0},    {0x9002, false, true, false, true, 0},
    {0x0002, false, false, false, false, 0}, {0x4000, true, true, true, false, 6},
};

// For 0x9002 on the 6-byte file, the create bit empties it, so the length is 0 and the read finds
// nothing although the mode allows reading. 0x0001 keeps the 6 bytes, but its handle can only
// write, so the read gives 0 as well.
TEST_F(CamFileTest, OpenModes) {
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(testing::Message()
                     << "mode 0x" << std::hex << c.mode << " exists " << c.exists);
        std::string name = dir.File("m.bin");
        // The cases share one name, so the file left by the previous case has to go before this
        // one sets its own starting state.
        std::filesystem::remove(name);
        if (c.exists) WriteBytes(name, {1, 2, 3, 4, 5, 6});

        CCamFile file;
        ASSERT_EQ(file.Open(name.c_str(), c.mode, nullptr), c.opens ? 1 : 0);
        EXPECT_EQ(file.IsOpen_b(), c.opens);
        if (!c.opens) {
            EXPECT_FALSE(FileExists(name) && !c.exists) << "a failed open created the file";
            continue;
        }
        EXPECT_EQ(FileLength(name), static_cast<std::intmax_t>(c.lengthAfter));
        uint8_t got[6] = {};
        // A handle without the right to read answers with 0, while one without the right to write
        // raises; hence the two different checks.
        EXPECT_EQ(file.Read(got, 6) > 0, c.canRead);
        file.Seek(0, FILE_BEGIN);
        EXPECT_EQ(!Raises([&] { file.Write("xy", 2); }), c.canWrite);
        file.Close();
    }
}

// Without an open file, zero-length transfers, Flush and Close pass quietly. A real Write,
// GetPosition and SetLength raise, whereas Read and Seek report through their result.
TEST_F(CamFileTest, ClosedObject) {
    CCamFile file;
    uint8_t b[4];
    EXPECT_EQ(file.Read(b, 0), 0u);
    EXPECT_EQ(file.Read(b, 4), 0u);
    EXPECT_FALSE(Raises([&] { file.Write(b, 0); }));
    EXPECT_TRUE(Raises([&] { file.Write(b, 4); }));
    EXPECT_EQ(file.Seek(0, FILE_BEGIN), CAMFILE_BAD_POSITION);
    EXPECT_TRUE(Raises([&] { file.GetPosition(); }));
    EXPECT_TRUE(Raises([&] { file.SetLength(0); }));
    EXPECT_FALSE(Raises([&] { file.Flush(); }));
    EXPECT_FALSE(Raises([&] { file.Close(); }));
    EXPECT_FALSE(Raises([&] { file.Close(); }));
}

TEST_F(CamFileTest, ConstructorOpensOrLeavesClosed) {
    std::string name = dir.File("c.bin");
    CCamFile missing(name.c_str(), CAMFILE_READ);
    // A constructor has no result to return, so IsOpen_b is the way to learn that its open failed.
    EXPECT_FALSE(missing.IsOpen_b());
    EXPECT_TRUE(Raises([&] { missing.Write("a", 1); }));

    {
        CCamFile made(name.c_str(), CAMFILE_CREATE | CAMFILE_WRITE);
        ASSERT_TRUE(made.IsOpen_b());
        made.Write("abc", 3);
    }  // the destructor closes what its Open opened
    EXPECT_EQ(ReadBytes(name), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST_F(CamFileTest, LengthPositionAndSetLength) {
    std::string name = dir.File("l.bin");
    WriteBytes(name, Pattern(100));
    CCamFile file;
    ASSERT_EQ(file.Open(name.c_str(), CAMFILE_READWRITE, nullptr), 1);

    EXPECT_EQ(file.Seek(30, FILE_BEGIN), 30u);
    EXPECT_EQ(file.GetLength(), 100u);
    EXPECT_EQ(file.GetPosition(), 30u) << "GetLength moved the position";
    EXPECT_EQ(file.Seek(-10, FILE_END), 90u);
    EXPECT_EQ(file.Seek(5, FILE_CURRENT), 95u);
    // A target before the start is refused and the position stays 95, which is why the next read
    // finds 5 bytes.
    EXPECT_EQ(file.Seek(-1, FILE_BEGIN), CAMFILE_BAD_POSITION);

    uint8_t b[10];
    EXPECT_EQ(file.Read(b, 10), 5u) << "read across the end";
    EXPECT_EQ(file.Read(b, 10), 0u) << "read at the end";

    // The position was 100 and would lie beyond the new end; it comes back to 40.
    file.SetLength(40);
    EXPECT_EQ(file.GetPosition(), 40u);
    EXPECT_EQ(file.GetLength(), 40u);
    file.SetLength(60);  // grows
    EXPECT_EQ(file.GetLength(), 60u);
    file.Flush();
    file.Close();
    EXPECT_EQ(ReadBytes(name).size(), 60u);
}

// The lock holds between two readers as well, and between two objects of the same process. It ends
// with Close, after which the object that was refused can open the file.
TEST_F(CamFileTest, ExclusiveWhileOpen) {
    std::string name = dir.File("x.bin");
    WriteBytes(name, Pattern(10));
    CCamFile first, second;
    ASSERT_EQ(first.Open(name.c_str(), CAMFILE_READ, nullptr), 1);
    EXPECT_EQ(second.Open(name.c_str(), CAMFILE_READ, nullptr), 0);
    // Create mode normally empties an existing file, so the lock must take effect before the
    // truncation.
    EXPECT_EQ(second.Open(name.c_str(), CAMFILE_CREATE | CAMFILE_WRITE, nullptr), 0);
    EXPECT_EQ(FileLength(name), 10) << "a refused create emptied the file";
    first.Close();
    EXPECT_EQ(second.Open(name.c_str(), CAMFILE_READ, nullptr), 1);
}

TEST_F(CamFileTest, NullOrEmptyNameFailsOpen) {
    CCamFile file;
    // A null name is answered with 0 like other failed opens, not with an exception.
    EXPECT_EQ(file.Open(nullptr, CAMFILE_READ, nullptr), 0);
    EXPECT_EQ(file.Open("", CAMFILE_CREATE | CAMFILE_WRITE, nullptr), 0);
}

}  // namespace
