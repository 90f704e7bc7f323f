/*
 * Tests a file kept in memory, in its two forms: a fixed block lent by the caller, and a buffer of
 * its own that grows in steps. The constructor takes block, size and grow step; a step of 0
 * forbids growth. A subclass overrides the virtual block functions to count calls and to refuse
 * memory, so the tests can show when a buffer is obtained, resized or freed, and that a failed
 * call leaves size, length, position and content as they were.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "io/cam_mem_file.h"
#include "io_test_support.h"

namespace {

// Counts block operations and can refuse allocations.
class CountingMemFile : public CCamMemFile {
  public:
    using CCamMemFile::CCamMemFile;
    // Close is called here because virtual calls made from the base destructor no longer reach
    // this class; its FreeBlock would then be bypassed.
    ~CountingMemFile() override { Close(); }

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

    EXPECT_EQ(file.GetLength(), 10u);
    EXPECT_EQ(file.GetPosition(), 0u) << "GetLength moved the position";
    uint8_t got[20];
    EXPECT_EQ(file.Read(got, 20), 10u);
    EXPECT_EQ(std::memcmp(got, block, 10), 0);
    EXPECT_EQ(file.Read(got, 20), 0u);

    // A write that would pass byte 10 raises and changes nothing.
    EXPECT_EQ(file.Seek(8, FILE_BEGIN), 8u);
    // 8 + 3 = 11 exceeds the 10 bytes. The write is refused as a whole; the two bytes that would
    // fit are not stored.
    EXPECT_TRUE(Raises([&] { file.Write("abc", 3); }));
    EXPECT_EQ(file.GetPosition(), 8u);
    EXPECT_EQ(std::memcmp(block + 8, "89", 2), 0);
    EXPECT_EQ(file.GetBufferSize(), 10u);
    file.Write("ab", 2);  // fits exactly
    EXPECT_EQ(std::memcmp(block + 8, "ab", 2), 0);

    struct SeekCase {
        int32_t offset;
        unsigned origin;
        bool raises;
        unsigned result;  // new position, or the position left unchanged
    };
    // The cases run in order on one file, each from the position the last one left. From 10, -1
    // raises and leaves 10; 5 past the end gives 15; -20 from there would be -5 and raises; -15
    // gives 0. Seeking past the end is allowed even though the block cannot grow.
    const SeekCase seeks[] = {
        {-1, FILE_BEGIN, true, 10},
        {5, FILE_END, false, 15},
        {-20, FILE_CURRENT, true, 15},
        {-15, FILE_CURRENT, false, 0},
        {-11, FILE_END, true, 0},
        {0x7FFFFFFF, FILE_END, true, 0},
        {0x7FFFFFFF, FILE_BEGIN, false, 0x7FFFFFFF},
        {1, FILE_CURRENT, true, 0x7FFFFFFF},  // would pass 2^31 - 1
        {3, FILE_BEGIN, false, 3},
    };
    file.Seek(0, FILE_END);
    for (const SeekCase& c : seeks) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        unsigned r = 0;
        EXPECT_EQ(Raises([&] { r = file.Seek(c.offset, c.origin); }), c.raises);
        if (!c.raises) {
            EXPECT_EQ(r, c.result);
        }
        EXPECT_EQ(file.GetPosition(), c.result);
    }
    // An unknown origin is reported by the result, unlike a target out of range, which raises.
    EXPECT_EQ(file.Seek(0, 7), CAMFILE_BAD_POSITION) << "unknown origin";
    EXPECT_EQ(file.GetPosition(), 3u);

    file.Seek(5, FILE_END);
    EXPECT_EQ(file.Read(got, 1), 0u) << "read beyond the end";
    EXPECT_TRUE(Raises([&] { file.SetLength(11); }));
    EXPECT_EQ(file.allocs + file.reallocs + file.frees, 0) << "a caller's block was touched";
}

TEST(CamMemFileTest, GrowthInWholeSteps) {
    struct GrowCase {
        unsigned step;
        std::vector<unsigned> writes;
        unsigned bufferSize;
        unsigned fileSize;
    };
    // The buffer grows by whole steps until the data fits: 3000 bytes at step 1024 take 3 steps,
    // 3072. With step 1000, 400 + 400 still fits and the third write, ending at 1200, brings it to
    // 2000. A write of 0 bytes allocates nothing.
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
        EXPECT_EQ(file.GetLength(), 0u) << "a growable file starts empty";
        unsigned total = 0;
        for (unsigned n : c.writes) {
            // The second argument continues the pattern at the bytes already written, so the
            // pieces together equal Pattern(total).
            std::vector<uint8_t> data = Pattern(n, total);
            file.Write(data.data(), n);
            total += n;
        }
        EXPECT_EQ(file.GetBufferSize(), c.bufferSize);
        EXPECT_EQ(file.GetLength(), c.fileSize);
        if (total > 0) {
            EXPECT_EQ(std::memcmp(file.GetBuffer(), Pattern(total).data(), total), 0);
        }
    }
}

TEST(CamMemFileTest, OwnBufferIsFreedOnce) {
    {
        CountingMemFile file(nullptr, 0, 16);
        // 17 bytes at step 16 need 32. The size is worked out first and obtained by one
        // allocation, not one per step.
        file.Write("0123456789abcdefX", 17);
        EXPECT_EQ(file.allocs, 1);
        EXPECT_EQ(file.reallocs, 0);
        file.Write("more", 4);  // fits in 32
        file.Close();
        EXPECT_EQ(file.frees, 1);
        EXPECT_EQ(file.GetBuffer(), nullptr);
        file.Close();
        EXPECT_EQ(file.frees, 1);
    }
    // Without an explicit Close the destructor frees it (ASan reports a leak otherwise).
    CCamMemFile leaky(nullptr, 0, 100);
    leaky.Write("x", 1);
}

TEST(CamMemFileTest, GrowthFailureChangesNothing) {
    CountingMemFile file(nullptr, 0, 8);
    file.Write("abcd", 4);
    file.failAlloc = true;
    // 4 + 9 = 13 bytes need a second step of 8, and that request is refused. The old block must
    // stay valid and in use.
    EXPECT_TRUE(Raises([&] { file.Write("123456789", 9); }));
    EXPECT_EQ(file.GetBufferSize(), 8u);
    EXPECT_EQ(file.GetLength(), 4u);
    EXPECT_EQ(file.GetPosition(), 4u);
    EXPECT_EQ(std::memcmp(file.GetBuffer(), "abcd", 4), 0);
    EXPECT_TRUE(Raises([&] { file.SetLength(100); }));
    EXPECT_EQ(file.GetLength(), 4u);

    // Sizes that do not fit 32 bits raise instead of wrapping, before any allocation.
    uint8_t block[16] = {};
    // One step on top of the 16 bytes is 16 + 0xFFFFFFF0, exactly 2^32, which would wrap to 0. So
    // growth of this file must fail before memory is requested.
    CountingMemFile wide(block, 16, 0xFFFFFFF0u);
    EXPECT_TRUE(Raises([&] { wide.Write(Pattern(17).data(), 17); }));
    EXPECT_TRUE(Raises([&] { wide.SetLength(0xFFFFFFFFu); }));
    wide.Seek(0x7FFFFFFF, FILE_BEGIN);
    EXPECT_TRUE(Raises([&] { wide.Write("a", 1); }));
    EXPECT_EQ(wide.allocs + wide.reallocs, 0);
    EXPECT_EQ(wide.GetBufferSize(), 16u);
}

TEST(CamMemFileTest, SetLengthMovesPositionBack) {
    CountingMemFile file(nullptr, 0, 16);
    file.Write("0123456789", 10);
    file.Seek(8, FILE_BEGIN);
    file.SetLength(4);
    EXPECT_EQ(file.GetPosition(), 4u);
    EXPECT_EQ(file.GetLength(), 4u);
    // The buffer goes from 16 to 48, the first multiple of 16 that holds 40 bytes. Only shrinking
    // below the position moves it.
    file.SetLength(40);  // grows in steps, keeps the position
    EXPECT_EQ(file.GetBufferSize(), 48u);
    EXPECT_EQ(file.GetPosition(), 4u);
    EXPECT_EQ(file.GetLength(), 40u);
}

TEST(CamMemFileTest, WriteBeyondEndLeavesGapAndCloseEmpties) {
    CountingMemFile file(nullptr, 0, 8);
    // The seek alone does not lengthen the file. The write at 5 does, to 6, and takes the gap of
    // bytes 0 to 4 into the content.
    file.Seek(5, FILE_BEGIN);
    file.Write("z", 1);
    EXPECT_EQ(file.GetLength(), 6u);
    EXPECT_EQ(file.GetBuffer()[5], 'z');

    file.Close();
    EXPECT_EQ(file.GetLength(), 0u);
    // Close also clears the grow step, so the empty file cannot grow again and the write below
    // raises.
    EXPECT_EQ(file.GetGrowStep(), 0u);
    uint8_t b[4];
    EXPECT_EQ(file.Read(b, 4), 0u);
    EXPECT_TRUE(Raises([&] { file.Write("a", 1); })) << "a closed memory file stays empty";
}

TEST(CamMemFileTest, DirectWindow) {
    CountingMemFile file(nullptr, 0, 8);
    void* start = nullptr;
    void* end = nullptr;
    EXPECT_EQ(file.GetDirectWindow(WINDOW_QUERY, 0, &start, &end), 1);
    EXPECT_EQ(start, nullptr);

    // A write takes two calls: this one makes room for 5 bytes and hands out their address, and
    // the commit after the copy advances length and position. Until then the file does not count
    // them.
    ASSERT_EQ(file.GetDirectWindow(WINDOW_WRITE, 5, &start, &end), 5);
    std::memcpy(start, "hello", 5);
    EXPECT_EQ(file.GetPosition(), 0u) << "a write window does not move the position";
    EXPECT_EQ(file.GetDirectWindow(WINDOW_COMMIT, 5, &start, &end), 0);
    EXPECT_EQ(file.GetLength(), 5u);
    // The first commit left the position at 5, so 4 more would end at 9, beyond the buffer of 8.
    EXPECT_TRUE(Raises([&] { file.GetDirectWindow(WINDOW_COMMIT, 4, &start, &end); }))
        << "commit past the buffer";

    file.Seek(1, FILE_BEGIN);
    // A read window is cut to what is left, 4 of the 10 bytes, and moves the position at once,
    // with no commit.
    ASSERT_EQ(file.GetDirectWindow(WINDOW_READ, 10, &start, &end), 4);
    EXPECT_EQ(std::memcmp(start, "ello", 4), 0);
    EXPECT_EQ(file.GetPosition(), 5u);

    file.Seek(20, FILE_BEGIN);
    // Beyond the end the window is empty and the position stays at 20; it is not pulled back to
    // the end.
    EXPECT_EQ(file.GetDirectWindow(WINDOW_READ, 10, &start, &end), 0);
    EXPECT_EQ(start, end);
    EXPECT_EQ(file.GetPosition(), 20u);

    uint8_t fixed[4] = {};
    CountingMemFile small(fixed, 4, 0);
    EXPECT_TRUE(Raises([&] { small.GetDirectWindow(WINDOW_WRITE, 5, &start, &end); }));
}

}  // namespace
