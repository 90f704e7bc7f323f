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
    bool canWrite;       // a write succeeds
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

TEST_F(CamFileTest, OpenModes) {
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(testing::Message()
                     << "mode 0x" << std::hex << c.mode << " exists " << c.exists);
        std::string name = dir.File("m.bin");
        std::filesystem::remove(name);
        if (c.exists) WriteBytes(name, {1, 2, 3, 4, 5, 6});

        CCamFile file;
        ASSERT_EQ(file.Open(name.c_str(), c.mode).ok(), c.opens);
        EXPECT_EQ(file.IsOpen_b(), c.opens);
        if (!c.opens) {
            EXPECT_FALSE(FileExists(name) && !c.exists) << "a failed open created the file";
            continue;
        }
        EXPECT_EQ(FileLength(name), static_cast<std::intmax_t>(c.lengthAfter));
        uint8_t got[6] = {};
        unsigned n = 0;
        EXPECT_EQ(file.Read(got, 6, &n).ok(), (c.mode & 0x3u) != CAMFILE_WRITE);
        EXPECT_EQ(n > 0, c.canRead);
        EXPECT_TRUE(file.Seek(0, CAMFILE_BEGIN, nullptr).ok());
        EXPECT_EQ(file.Write("xy", 2).ok(), c.canWrite);
        EXPECT_TRUE(file.Close().ok());
    }
}

TEST_F(CamFileTest, ClosedObject) {
    CCamFile file;
    uint8_t b[4];
    unsigned n = 7, position = 7;
    EXPECT_TRUE(file.Read(b, 0, &n).ok());
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(file.Read(b, 4, &n).ok());
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(file.Write(b, 0).ok());
    EXPECT_FALSE(file.Write(b, 4).ok());
    EXPECT_FALSE(file.Seek(0, CAMFILE_BEGIN, &position).ok());
    EXPECT_FALSE(file.GetPosition(&position).ok());
    EXPECT_FALSE(file.SetLength(0).ok());
    EXPECT_TRUE(file.Flush().ok());
    EXPECT_TRUE(file.Close().ok());
    EXPECT_TRUE(file.Close().ok());
}

// A failure names the file and carries the system's error.
TEST_F(CamFileTest, FailuresCarryTheirCause) {
    const std::string name = dir.File("missing.bin");
    CCamFile file;
    const lmr::Status opened = file.Open(name.c_str(), CAMFILE_READ);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.fault(), lmr::Fault::Os);
    EXPECT_EQ(opened.where(), name);
    // ENOENT and ERROR_FILE_NOT_FOUND are both 2.
    EXPECT_EQ(opened.osError(), 2u) << opened.Describe();

    WriteBytes(name, Pattern(4));
    ASSERT_TRUE(file.Open(name.c_str(), CAMFILE_READ).ok());
    const lmr::Status wrote = file.Write("ab", 2);  // opened for reading only
    EXPECT_EQ(wrote.fault(), lmr::Fault::Os);
    EXPECT_EQ(wrote.where(), name);
    EXPECT_NE(wrote.osError(), 0u);
}

TEST_F(CamFileTest, ConstructorOpensOrLeavesClosed) {
    std::string name = dir.File("c.bin");
    CCamFile missing(name.c_str(), CAMFILE_READ);
    EXPECT_FALSE(missing.IsOpen_b());
    EXPECT_FALSE(missing.Write("a", 1).ok());

    {
        CCamFile made(name.c_str(), CAMFILE_CREATE | CAMFILE_WRITE);
        ASSERT_TRUE(made.IsOpen_b());
        EXPECT_TRUE(made.Write("abc", 3).ok());
    }  // the destructor closes what its Open opened
    EXPECT_EQ(ReadBytes(name), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST_F(CamFileTest, LengthPositionAndSetLength) {
    std::string name = dir.File("l.bin");
    WriteBytes(name, Pattern(100));
    CCamFile file;
    ASSERT_TRUE(file.Open(name.c_str(), CAMFILE_READWRITE).ok());

    auto seek = [&file](int32_t offset, unsigned origin) {
        unsigned position = 0;
        return file.Seek(offset, origin, &position).ok() ? position : 0xFFFFFFFFu;
    };
    auto length = [&file] {
        unsigned n = 0;
        EXPECT_TRUE(file.GetLength(&n).ok());
        return n;
    };
    auto position = [&file] {
        unsigned n = 0;
        EXPECT_TRUE(file.GetPosition(&n).ok());
        return n;
    };
    EXPECT_EQ(seek(30, CAMFILE_BEGIN), 30u);
    EXPECT_EQ(length(), 100u);
    EXPECT_EQ(position(), 30u) << "GetLength moved the position";
    EXPECT_EQ(seek(-10, CAMFILE_END), 90u);
    EXPECT_EQ(seek(5, CAMFILE_CURRENT), 95u);
    EXPECT_EQ(seek(-1, CAMFILE_BEGIN), 0xFFFFFFFFu);

    uint8_t b[10];
    unsigned n = 0;
    EXPECT_TRUE(file.Read(b, 10, &n).ok());
    EXPECT_EQ(n, 5u) << "read across the end";
    EXPECT_TRUE(file.Read(b, 10, &n).ok());
    EXPECT_EQ(n, 0u) << "read at the end";

    EXPECT_TRUE(file.SetLength(40).ok());
    EXPECT_EQ(position(), 40u);
    EXPECT_EQ(length(), 40u);
    EXPECT_TRUE(file.SetLength(60).ok());  // grows
    EXPECT_EQ(length(), 60u);
    EXPECT_TRUE(file.Flush().ok());
    EXPECT_TRUE(file.Close().ok());
    EXPECT_EQ(ReadBytes(name).size(), 60u);
}

TEST_F(CamFileTest, ExclusiveWhileOpen) {
    std::string name = dir.File("x.bin");
    WriteBytes(name, Pattern(10));
    CCamFile first, second;
    ASSERT_TRUE(first.Open(name.c_str(), CAMFILE_READ).ok());
    EXPECT_FALSE(second.Open(name.c_str(), CAMFILE_READ).ok());
    EXPECT_FALSE(second.Open(name.c_str(), CAMFILE_CREATE | CAMFILE_WRITE).ok());
    EXPECT_EQ(FileLength(name), 10) << "a refused create emptied the file";
    EXPECT_TRUE(first.Close().ok());
    EXPECT_TRUE(second.Open(name.c_str(), CAMFILE_READ).ok());
}

TEST_F(CamFileTest, NullOrEmptyNameFailsOpen) {
    CCamFile file;
    EXPECT_FALSE(file.Open(nullptr, CAMFILE_READ).ok());
    EXPECT_FALSE(file.Open("", CAMFILE_CREATE | CAMFILE_WRITE).ok());
}

}  // namespace
