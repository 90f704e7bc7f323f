#include <gtest/gtest.h>

#include <cstring>

#include "io/cam_mem_file.h"
#include "io_test_support.h"

namespace {

// Counts block operations and can refuse allocations.
class CountingMemFile : public CCamMemFile {
  public:
    using CCamMemFile::CCamMemFile;
    ~CountingMemFile() override { static_cast<void>(Close()); }

    void* AllocBlock(unsigned size) override {
        // Counted before the refusal, so a count of 0 proves that no allocation was even tried.
        ++allocs;
        return failAlloc ? nullptr : CCamMemFile::AllocBlock(size);
    }
    void* ReallocBlock(void* block, unsigned size) override {
        ++reallocs;
        return failAlloc ? nullptr : CCamMemFile::ReallocBlock(block, size);
    }
    void FreeBlock(void* block) override {
        ++frees;
        CCamMemFile::FreeBlock(block);
    }
    unsigned FileSize() const { return fileSize; }

    bool failAlloc = false;
    int allocs = 0, reallocs = 0, frees = 0;
};

// A fixed 10-byte buffer: its whole buffer is its content, and it never grows.
TEST(CamMemFileTest, FixedTenByteBuffer) {
    uint8_t block[10];
    for (int i = 0; i < 10; ++i) block[i] = static_cast<uint8_t>('0' + i);
    CountingMemFile file(block, 10, 0);

    EXPECT_EQ(LengthOf(file), 10u);
    EXPECT_EQ(PositionOf(file), 0u) << "GetLength moved the position";
    uint8_t got[20];
    EXPECT_EQ(ReadCount(file, got, 20), 10u);
    EXPECT_EQ(std::memcmp(got, block, 10), 0);
    EXPECT_EQ(ReadCount(file, got, 20), 0u);

    // A write that would pass byte 10 raises and changes nothing.
    EXPECT_EQ(SeekTo(file, 8, CAMFILE_BEGIN), 8u);
    EXPECT_FALSE(file.Write("abc", 3).ok());
    EXPECT_EQ(PositionOf(file), 8u);
    EXPECT_EQ(std::memcmp(block + 8, "89", 2), 0);
    EXPECT_EQ(file.GetBufferSize(), 10u);
    EXPECT_TRUE(file.Write("ab", 2).ok());  // fits exactly
    EXPECT_EQ(std::memcmp(block + 8, "ab", 2), 0);

    struct SeekCase {
        int32_t offset;
        unsigned origin;
        bool raises;      // the seek fails
        unsigned result;  // new position, or the position left unchanged
    };
    const SeekCase seeks[] = {
        {-1, CAMFILE_BEGIN, true, 10},
        {5, CAMFILE_END, false, 15},
        {-20, CAMFILE_CURRENT, true, 15},
        {-15, CAMFILE_CURRENT, false, 0},
        {-11, CAMFILE_END, true, 0},
        {0x7FFFFFFF, CAMFILE_END, true, 0},
        {0x7FFFFFFF, CAMFILE_BEGIN, false, 0x7FFFFFFF},
        {1, CAMFILE_CURRENT, true, 0x7FFFFFFF},  // would pass 2^31 - 1
        {3, CAMFILE_BEGIN, false, 3},
    };
    SeekTo(file, 0, CAMFILE_END);
    for (const SeekCase& c : seeks) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        const unsigned r = SeekTo(file, c.offset, c.origin);
        EXPECT_EQ(r == kNoPosition, c.raises);
        if (!c.raises) {
            EXPECT_EQ(r, c.result);
        }
        EXPECT_EQ(PositionOf(file), c.result);
    }
    EXPECT_EQ(SeekTo(file, 0, 7), kNoPosition) << "unknown origin";
    EXPECT_EQ(PositionOf(file), 3u);

    SeekTo(file, 5, CAMFILE_END);
    EXPECT_EQ(ReadCount(file, got, 1), 0u) << "read beyond the end";
    EXPECT_FALSE(file.SetLength(11).ok());
    EXPECT_EQ(file.allocs + file.reallocs + file.frees, 0) << "a caller's block was touched";
}

TEST(CamMemFileTest, GrowthInWholeSteps) {
    struct GrowCase {
        unsigned step;
        std::vector<unsigned> writes;
        unsigned bufferSize;
        unsigned fileSize;
    };
    const GrowCase cases[] = {
        {1024, {1}, 1024, 1},
        {1024, {3000}, 3072, 3000},
        {1024, {1024}, 1024, 1024},
        {1024, {1025}, 2048, 1025},
        {1024, {1000, 100}, 2048, 1100},
        {1000, {400, 400, 400}, 2000, 1200},
        {1, {7, 1}, 8, 8},
        {4096, {0}, 0, 0},
    };
    for (const GrowCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " first write " << c.writes[0]);
        CountingMemFile file(nullptr, 0, c.step);
        EXPECT_EQ(LengthOf(file), 0u) << "a growable file starts empty";
        unsigned total = 0;
        for (unsigned n : c.writes) {
            std::vector<uint8_t> data = Pattern(n, total);
            EXPECT_TRUE(file.Write(data.data(), n).ok());
            total += n;
        }
        EXPECT_EQ(file.GetBufferSize(), c.bufferSize);
        EXPECT_EQ(LengthOf(file), c.fileSize);
        if (total > 0) {
            EXPECT_EQ(std::memcmp(file.GetBuffer(), Pattern(total).data(), total), 0);
        }
    }
}

TEST(CamMemFileTest, OwnBufferIsFreedOnce) {
    {
        CountingMemFile file(nullptr, 0, 16);
        EXPECT_TRUE(file.Write("0123456789abcdefX", 17).ok());
        EXPECT_EQ(file.allocs, 1);
        EXPECT_EQ(file.reallocs, 0);
        EXPECT_TRUE(file.Write("more", 4).ok());  // fits in 32
        EXPECT_TRUE(file.Close().ok());
        EXPECT_EQ(file.frees, 1);
        EXPECT_EQ(file.GetBuffer(), nullptr);
        EXPECT_TRUE(file.Close().ok());
        EXPECT_EQ(file.frees, 1);
    }
    // Without an explicit Close the destructor frees it (ASan reports a leak otherwise).
    CCamMemFile leaky(nullptr, 0, 100);
    EXPECT_TRUE(leaky.Write("x", 1).ok());
}

TEST(CamMemFileTest, GrowthFailureChangesNothing) {
    CountingMemFile file(nullptr, 0, 8);
    EXPECT_TRUE(file.Write("abcd", 4).ok());
    file.failAlloc = true;
    EXPECT_FALSE(file.Write("123456789", 9).ok());
    EXPECT_EQ(file.GetBufferSize(), 8u);
    EXPECT_EQ(LengthOf(file), 4u);
    EXPECT_EQ(PositionOf(file), 4u);
    EXPECT_EQ(std::memcmp(file.GetBuffer(), "abcd", 4), 0);
    EXPECT_FALSE(file.SetLength(100).ok());
    EXPECT_EQ(LengthOf(file), 4u);

    // Sizes that do not fit 32 bits raise instead of wrapping, before any allocation.
    uint8_t block[16] = {};
    CountingMemFile wide(block, 16, 0xFFFFFFF0u);
    EXPECT_FALSE(wide.Write(Pattern(17).data(), 17).ok());
    EXPECT_FALSE(wide.SetLength(0xFFFFFFFFu).ok());
    SeekTo(wide, 0x7FFFFFFF, CAMFILE_BEGIN);
    EXPECT_FALSE(wide.Write("a", 1).ok());
    EXPECT_EQ(wide.allocs + wide.reallocs, 0);
    EXPECT_EQ(wide.GetBufferSize(), 16u);
}

TEST(CamMemFileTest, SetLengthMovesPositionBack) {
    CountingMemFile file(nullptr, 0, 16);
    EXPECT_TRUE(file.Write("0123456789", 10).ok());
    SeekTo(file, 8, CAMFILE_BEGIN);
    EXPECT_TRUE(file.SetLength(4).ok());
    EXPECT_EQ(PositionOf(file), 4u);
    EXPECT_EQ(LengthOf(file), 4u);
    EXPECT_TRUE(file.SetLength(40).ok());  // grows in steps, keeps the position
    EXPECT_EQ(file.GetBufferSize(), 48u);
    EXPECT_EQ(PositionOf(file), 4u);
    EXPECT_EQ(LengthOf(file), 40u);
}

TEST(CamMemFileTest, WriteBeyondEndLeavesGapAndCloseEmpties) {
    CountingMemFile file(nullptr, 0, 8);
    SeekTo(file, 5, CAMFILE_BEGIN);
    EXPECT_TRUE(file.Write("z", 1).ok());
    EXPECT_EQ(LengthOf(file), 6u);
    EXPECT_EQ(file.GetBuffer()[5], 'z');

    EXPECT_TRUE(file.Close().ok());
    EXPECT_EQ(LengthOf(file), 0u);
    EXPECT_EQ(file.GetGrowStep(), 0u);
    uint8_t b[4];
    EXPECT_EQ(ReadCount(file, b, 4), 0u);
    EXPECT_FALSE(file.Write("a", 1).ok()) << "a closed memory file stays empty";
}

TEST(CamMemFileTest, DirectWindow) {
    CountingMemFile file(nullptr, 0, 8);
    void* start = nullptr;
    void* end = nullptr;
    // The window's size, or -1 when the call failed.
    auto window = [&start, &end](CCamMemFile& f, unsigned command, unsigned count) {
        int32_t size = 0;
        return f.GetDirectWindow(command, count, &start, &end, &size).ok() ? size : -1;
    };
    EXPECT_EQ(window(file, WINDOW_QUERY, 0), 1);
    EXPECT_EQ(start, nullptr);

    ASSERT_EQ(window(file, WINDOW_WRITE, 5), 5);
    std::memcpy(start, "hello", 5);
    EXPECT_EQ(PositionOf(file), 0u) << "a write window does not move the position";
    EXPECT_EQ(window(file, WINDOW_COMMIT, 5), 0);
    EXPECT_EQ(LengthOf(file), 5u);
    EXPECT_FALSE(window(file, WINDOW_COMMIT, 4) >= 0) << "commit past the buffer";

    SeekTo(file, 1, CAMFILE_BEGIN);
    ASSERT_EQ(window(file, WINDOW_READ, 10), 4);
    EXPECT_EQ(std::memcmp(start, "ello", 4), 0);
    EXPECT_EQ(PositionOf(file), 5u);

    SeekTo(file, 20, CAMFILE_BEGIN);
    EXPECT_EQ(window(file, WINDOW_READ, 10), 0);
    EXPECT_EQ(start, end);
    EXPECT_EQ(PositionOf(file), 20u);

    uint8_t fixed[4] = {};
    CountingMemFile small(fixed, 4, 0);
    EXPECT_FALSE(window(small, WINDOW_WRITE, 5) >= 0);
}

}  // namespace
