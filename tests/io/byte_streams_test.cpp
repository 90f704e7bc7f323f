#include <gtest/gtest.h>

#include "io/file_streams.h"
#include "io/mem_input_stream.h"
#include "io_test_support.h"

namespace {

// Records the counts the stream asks of its file.
class CountingInputStream : public CFileInputStream {
  public:
    lmr::Status Read(void* buffer, unsigned count, unsigned* got) override {
        requests.push_back(count);
        return CFileInputStream::Read(buffer, count, got);
    }
    std::vector<unsigned> requests;
};

class CountingOutputStream : public CFileOutputStream {
  public:
    lmr::Status Write(const void* buffer, unsigned count) override {
        writes.push_back(count);
        if (failWrites) return lmr::Status::Os(kInjectedError, "cannot write the file", Name());
        return CFileOutputStream::Write(buffer, count);
    }
    static constexpr uint32_t kInjectedError = 28;
    std::vector<unsigned> writes;
    bool failWrites = false;
};

class ByteStreamTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    // Returns the path of a patterned file of n bytes. The name is fixed, so two calls within one
    // test mean the same file.
    std::string MakeFile(size_t n) {
        std::string name = dir.File("in.jpg");
        WriteBytes(name, Pattern(n));
        return name;
    }
    TempDir dir;
};

TEST_F(ByteStreamTest, InputGivesBytesThenZeros) {
    std::string name = MakeFile(10);
    CountingInputStream in;
    ASSERT_TRUE(in.Open(name.c_str(), 0x8000).ok());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(in.GetByte(), Pattern(10)[i]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(in.GetByte(), 0);
    EXPECT_EQ(in.Tell(), 10);
    EXPECT_EQ(in.requests, (std::vector<unsigned>{1024, 1024, 1024, 1024}));
}

// Seeks after a first 1024-byte refill from 0 of a 10000-byte file.
TEST_F(ByteStreamTest, InputSeeksInsideAndOutsideTheBuffer) {
    struct SeekCase {
        int32_t offset;
        int origin;
        int result;
        int32_t tellAfter;  // Tell after the seek
        bool refills;       // the next GetByte reads the file
    };
    const SeekCase cases[] = {
        {3, 0, 0, 3, false},      {0, 0, 0, 0, false},      {1023, 0, 0, 1023, false},
        {1024, 0, 0, 1024, true}, {5000, 0, 0, 5000, true}, {-1, 1, 0, 0, false},
        {500, 1, 0, 501, false},  {-10, 2, 0, 9990, true},  {-10000, 2, 0, 0, false},
        {-1, 0, -1, 1, false},    {-2, 1, -1, 1, false},    {20000, 0, 0, 20000, true},
    };
    std::string name = MakeFile(10000);
    std::vector<uint8_t> bytes = Pattern(10000);
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "seek " << c.offset << " from " << c.origin);
        CountingInputStream in;
        ASSERT_TRUE(in.Open(name.c_str(), CAMFILE_READ).ok());
        EXPECT_EQ(in.GetByte(), bytes[0]);
        ASSERT_EQ(in.requests.size(), 1u);

        EXPECT_EQ(in.StreamSeek(c.offset, c.origin), c.result);
        EXPECT_EQ(in.Tell(), c.tellAfter);
        uint8_t expected = c.tellAfter < 10000 ? bytes[c.tellAfter] : 0;
        EXPECT_EQ(in.GetByte(), expected);
        EXPECT_EQ(in.requests.size(), c.refills ? 2u : 1u);
        if (c.refills) {
            EXPECT_EQ(in.requests.back(), 1024u);
        }
    }
}

TEST_F(ByteStreamTest, InputSeeksWithoutBuffer) {
    std::string name = MakeFile(100);
    CFileInputStream in;
    ASSERT_TRUE(in.Open(name.c_str(), CAMFILE_READ).ok());
    EXPECT_EQ(in.StreamSeek(-5, 2), 0);
    EXPECT_EQ(in.Tell(), 95);
    EXPECT_EQ(in.GetByte(), Pattern(100)[95]);
    CFileInputStream fresh;
    ASSERT_FALSE(fresh.Open(name.c_str(), CAMFILE_READ).ok()) << "held by the first";
    EXPECT_EQ(fresh.StreamSeek(3, 0), -1) << "a closed file refuses the seek";
    EXPECT_EQ(fresh.GetByte(), 0);
}

TEST_F(ByteStreamTest, SetReadBuffer) {
    struct BufferCase {
        int code;
        unsigned size;
    };
    const BufferCase cases[] = {{0, 1024}, {1, 4096}, {2, 8192}, {3, 1024}, {-1, 1024}};
    std::string name = MakeFile(20000);
    std::vector<uint8_t> bytes = Pattern(20000);
    for (const BufferCase& c : cases) {
        SCOPED_TRACE(c.code);
        // Before the first refill only the size changes.
        CountingInputStream early;
        ASSERT_TRUE(early.Open(name.c_str(), CAMFILE_READ).ok());
        early.SetReadBuffer(c.code);
        EXPECT_EQ(early.GetByte(), bytes[0]);
        EXPECT_EQ(early.requests, (std::vector<unsigned>{c.size}));
        EXPECT_TRUE(early.Close().ok());

        // Afterwards the block is resized and the buffered data dropped: a seek
        // then refills with the new size.
        CountingInputStream late;
        ASSERT_TRUE(late.Open(name.c_str(), CAMFILE_READ).ok());
        late.GetByte();
        late.SetReadBuffer(c.code);
        EXPECT_EQ(late.GetReadBufferSize(), c.size);
        EXPECT_EQ(late.StreamSeek(0, 0), 0);
        EXPECT_EQ(late.GetByte(), bytes[0]);
        EXPECT_EQ(late.StreamSeek(static_cast<int32_t>(c.size) - 1, 0), 0);
        EXPECT_EQ(late.GetByte(), bytes[c.size - 1]);
        EXPECT_EQ(late.requests.size(), c.code >= 0 && c.code <= 2 ? 2u : 1u);
        EXPECT_EQ(late.requests.back(), c.size);
    }
}

TEST_F(ByteStreamTest, SetReadBufferWithoutSeekContinuesAtFilePosition) {
    std::string name = MakeFile(5000);
    CFileInputStream in;
    ASSERT_TRUE(in.Open(name.c_str(), CAMFILE_READ).ok());
    in.GetByte();
    in.SetReadBuffer(1);
    EXPECT_EQ(in.Tell(), 1024);
    EXPECT_EQ(in.GetByte(), Pattern(5000)[1024]);
}

TEST_F(ByteStreamTest, ReadItems) {
    std::string name = MakeFile(3000);
    std::vector<uint8_t> bytes = Pattern(3000);
    CountingInputStream in;
    ASSERT_TRUE(in.Open(name.c_str(), CAMFILE_READ).ok());
    uint8_t out[2000];
    EXPECT_EQ(in.ReadItems(out, 0, 5), 0u);
    EXPECT_EQ(in.ReadItems(nullptr, 1, 5), 0u);
    EXPECT_EQ(in.ReadItems(out, 0x10000, 0x10000), 0u) << "a product past 32 bits";

    // Buffered bytes first, then the rest straight from the file.
    in.GetByte();
    EXPECT_EQ(in.ReadItems(out, 100, 15), 15u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 1500),
              std::vector<uint8_t>(bytes.begin() + 1, bytes.begin() + 1501));
    EXPECT_EQ(in.Tell(), 1501);

    EXPECT_EQ(in.StreamSeek(2990, 0), 0);
    EXPECT_EQ(in.ReadItems(out, 4, 3), 2u) << "a trailing part item counts for nothing";
    EXPECT_EQ(std::vector<uint8_t>(out, out + 10),
              std::vector<uint8_t>(bytes.begin() + 2990, bytes.end()));
    EXPECT_EQ(in.Tell(), 3000);
    EXPECT_EQ(in.GetByte(), 0);
}

TEST_F(ByteStreamTest, OutputFlushesAtBufferSizeAndClose) {
    std::string name = dir.File("out.jpg");
    std::vector<uint8_t> bytes = Pattern(20000);
    CountingOutputStream out;
    ASSERT_TRUE(out.Open(name.c_str(), 0x9002).ok());
    for (size_t i = 0; i < 20000; ++i) {
        ASSERT_EQ(out.PutByte(bytes[i]), bytes[i]);
        if (i == 16383) {
            EXPECT_TRUE(out.writes.empty()) << "the buffer is just full";
        }
    }
    EXPECT_EQ(out.writes, (std::vector<unsigned>{16384}));
    EXPECT_EQ(FileLength(name), 16384);
    EXPECT_EQ(out.Tell(), 20000);

    // Seek back, overwrite four bytes, keep the rest.
    EXPECT_EQ(out.StreamSeek(0, 0), 0);
    EXPECT_EQ(out.writes, (std::vector<unsigned>{16384, 3616}));
    for (uint8_t b : {0xAA, 0xBB, 0xCC, 0xDD}) out.PutByte(b);
    EXPECT_EQ(out.Tell(), 4);
    EXPECT_EQ(out.StreamSeek(4, 0), 0) << "the current position";
    EXPECT_EQ(out.writes.size(), 2u) << "a seek to where it stands flushes nothing";
    EXPECT_TRUE(out.Close().ok());
    EXPECT_FALSE(out.HasWriteFailed_b());

    std::vector<uint8_t> expected = bytes;
    expected[0] = 0xAA, expected[1] = 0xBB, expected[2] = 0xCC, expected[3] = 0xDD;
    EXPECT_EQ(ReadBytes(name), expected);
    EXPECT_TRUE(out.Close().ok()) << "closing twice";
}

TEST_F(ByteStreamTest, OutputWriteItemsAndSeekFromEnd) {
    std::string name = dir.File("items.jpg");
    std::vector<uint8_t> big = Pattern(20000, 3);
    CountingOutputStream out;
    ASSERT_TRUE(out.Open(name.c_str(), 0x9002).ok());
    EXPECT_EQ(out.WriteItems(big.data(), 0, 4), 0u);
    EXPECT_EQ(out.WriteItems(nullptr, 1, 4), 0u);
    EXPECT_EQ(out.WriteItems(big.data(), 10, 10), 10u);  // into the buffer
    EXPECT_TRUE(out.writes.empty());
    EXPECT_EQ(out.WriteItems(big.data() + 100, 1, 19900), 19900u);  // past the free room
    EXPECT_EQ(out.writes, (std::vector<unsigned>{100, 19900}));
    EXPECT_EQ(out.Tell(), 20000);
    out.PutByte(7);
    // From the end counts the pending byte as well.
    EXPECT_EQ(out.StreamSeek(-1, 2), 0);
    EXPECT_EQ(out.Tell(), 20000);
    out.PutByte(8);
    EXPECT_TRUE(out.Close().ok());
    std::vector<uint8_t> expected = big;
    expected.push_back(8);
    EXPECT_EQ(ReadBytes(name), expected);
}

TEST_F(ByteStreamTest, OutputWithoutBufferSeeksDirectly) {
    std::string name = dir.File("direct.jpg");
    WriteBytes(name, Pattern(50));
    CFileOutputStream out;
    ASSERT_TRUE(out.Open(name.c_str(), CAMFILE_READWRITE).ok());
    EXPECT_EQ(out.StreamSeek(-10, 2), 0);
    EXPECT_EQ(out.Tell(), 40);
    out.PutByte(0xEE);
    EXPECT_TRUE(out.Close().ok());
    std::vector<uint8_t> expected = Pattern(50);
    expected[40] = 0xEE;
    EXPECT_EQ(ReadBytes(name), expected);
}

// An output that could not be written completely is told at Close.
TEST_F(ByteStreamTest, OutputFailureReachesClose) {
    struct FailCase {
        const char* what;
        unsigned mode;    // how the file is opened
        bool failWrites;  // the file's Write fails
        size_t bytes;     // written with PutByte
    };
    const FailCase cases[] = {
        {"read-only handle, flushed at Close", CAMFILE_READ, false, 10},
        {"read-only handle, flushed when full", CAMFILE_READ, false, 20000},
        {"failing writes", 0x9002, true, 17000},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = dir.File("fail.jpg");
        WriteBytes(name, {});
        CountingOutputStream out;
        out.failWrites = c.failWrites;
        ASSERT_TRUE(out.Open(name.c_str(), c.mode).ok());
        for (size_t i = 0; i < c.bytes; ++i) out.PutByte(static_cast<uint8_t>(i));
        // Close reports the first failure, with the system's error and the name.
        const lmr::Status closed = out.Close();
        EXPECT_FALSE(closed.ok());
        EXPECT_EQ(closed.fault(), lmr::Fault::Os);
        EXPECT_EQ(closed.where(), name);
        if (c.failWrites) {
            EXPECT_EQ(closed.osError(), CountingOutputStream::kInjectedError);
        } else {
            EXPECT_NE(closed.osError(), 0u);
        }
        EXPECT_TRUE(out.HasWriteFailed_b());
        EXPECT_FALSE(out.IsOpen_b()) << "the file is closed all the same";
        EXPECT_TRUE(out.Close().ok()) << "reported once";
    }

    // A failed direct write of WriteItems.
    std::string name = dir.File("items_fail.jpg");
    CountingOutputStream out;
    ASSERT_TRUE(out.Open(name.c_str(), 0x9002).ok());
    out.failWrites = true;
    std::vector<uint8_t> big = Pattern(17000);
    EXPECT_EQ(out.WriteItems(big.data(), 1, 17000), 17000u);
    EXPECT_TRUE(out.HasWriteFailed_b());
    EXPECT_FALSE(out.Close().ok());
}

TEST_F(ByteStreamTest, OutputDestructorDropsPendingBytes) {
    std::string name = dir.File("dropped.jpg");
    {
        CFileOutputStream out;
        ASSERT_TRUE(out.Open(name.c_str(), 0x9002).ok());
        out.PutByte(1);
    }
    EXPECT_EQ(ReadBytes(name).size(), 0u);
    CFileOutputStream again;
    EXPECT_TRUE(again.Open(name.c_str(), CAMFILE_READ).ok()) << "the destructor closed the file";
}

TEST(MemInputStreamTest, SeeksAndReads) {
    const uint8_t block[5] = {10, 11, 12, 13, 14};
    struct MemCase {
        int32_t offset;
        int origin;
        int result;
        int32_t tell;
        uint8_t next;  // GetByte after the seek
    };
    const MemCase cases[] = {
        {-1, 0, -1, 0, 10}, {7, 0, 0, 7, 0}, {2, 0, 0, 2, 12}, {-1, 2, 0, 4, 14},
        {-6, 2, -1, 0, 10}, {0, 2, 0, 5, 0}, {3, 1, 0, 3, 13}, {-1, 1, -1, 0, 10},
        {1, 9, 0, 6, 0},  // any other origin counts from the end
    };
    for (const MemCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        CMemInputStream in(block, 5);
        EXPECT_EQ(in.StreamSeek(c.offset, c.origin), c.result);
        EXPECT_EQ(in.Tell(), c.tell);
        EXPECT_EQ(in.GetByte(), c.next);
        EXPECT_EQ(in.Tell(), c.tell < 5 ? c.tell + 1 : c.tell) << "a read past the end stays put";
    }

    CMemInputStream in(block, 5);
    uint8_t out[8] = {};
    EXPECT_EQ(in.ReadItems(out, 2, 4), 2u);
    EXPECT_EQ(in.Tell(), 5);
    EXPECT_EQ(out[4], 14);
    EXPECT_EQ(in.ReadItems(out, 1, 1), 0u);
    EXPECT_FALSE(in.Write("x", 1).ok()) << "the caller's block is read-only";

    std::vector<uint8_t> big = Pattern(100);
    CMemInputStream wide(big.data(), 100);
    std::vector<uint8_t> got(100);
    EXPECT_EQ(wide.ReadItems(got.data(), 1, 16), 16u);
    EXPECT_EQ(wide.ReadItems(got.data() + 16, 1, 84), 84u);
    EXPECT_EQ(got, big);
}

// The block cache changes how often the file is read, never what is read:
// the same random walk of seeks, bytes and item reads gives the same results
// with and without it, and a walk that keeps coming back reads each block once.
TEST_F(ByteStreamTest, BlockCacheGivesTheSameBytesWithFewerReads) {
    const size_t size = 50000;
    std::string name = MakeFile(size);
    struct Run {
        std::vector<int> values;
        size_t reads = 0;
    };
    auto walk = [&](unsigned cacheBytes) {
        CountingInputStream in;
        EXPECT_TRUE(in.Open(name.c_str(), 0x8000).ok());
        in.SetReadBuffer(0);
        if (cacheBytes != 0) in.EnableBlockCache_v(cacheBytes);
        Run run;
        uint32_t seed = 12345;
        auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % size; };
        for (int step = 0; step < 3000; ++step) {
            // Columns of a picture: positions that recur, a few far apart.
            const int32_t base = static_cast<int32_t>((step % 40) * 1100 + (step / 40) % 7);
            switch (step % 5) {
                case 0:
                    run.values.push_back(in.StreamSeek(base, 0));
                    break;
                case 1:
                    run.values.push_back(in.GetByte());
                    break;
                case 2: {
                    uint8_t items[300];
                    const unsigned got = in.ReadItems(items, 3, 100);
                    run.values.push_back(static_cast<int>(got));
                    for (unsigned i = 0; i < got * 3; i += 37) run.values.push_back(items[i]);
                    break;
                }
                case 3:
                    run.values.push_back(in.StreamSeek(5, 1));
                    break;
                default:
                    if (step % 50 == 4)
                        run.values.push_back(in.StreamSeek(static_cast<int32_t>(next()), 0));
                    if (step % 250 == 9) run.values.push_back(in.StreamSeek(-3, 2));
                    run.values.push_back(in.GetByte());
            }
            run.values.push_back(in.Tell());
        }
        run.reads = in.requests.size();
        EXPECT_TRUE(in.Close().ok());
        return run;
    };
    const Run plain = walk(0);
    const Run cached = walk(64 * 1024);
    EXPECT_EQ(cached.values, plain.values);
    EXPECT_LT(cached.reads * 4, plain.reads) << "the cache saved no reads";

    // A cache too small for the walk still gives the same bytes.
    const Run tiny = walk(2048);
    EXPECT_EQ(tiny.values, plain.values);

    // Reading past the end behaves the same.
    CountingInputStream in;
    ASSERT_TRUE(in.Open(name.c_str(), 0x8000).ok());
    in.EnableBlockCache_v(8192);
    ASSERT_EQ(in.StreamSeek(static_cast<int32_t>(size) - 1, 0), 0);
    EXPECT_EQ(in.GetByte(), Pattern(size)[size - 1]);
    EXPECT_EQ(in.GetByte(), 0);
    EXPECT_EQ(in.Tell(), static_cast<int32_t>(size));
}

}  // namespace

// A file whose reads stop working after `goodReads` of them: they deliver
// nothing without a failure (a file cut short under the reader) or fail.
class FailingInputStream : public CFileInputStream {
  public:
    lmr::Status Read(void* buffer, unsigned count, unsigned* got) override {
        if (reads++ < goodReads) return CFileInputStream::Read(buffer, count, got);
        *got = 0;
        if (raise) return lmr::Status::Os(kInjectedError, "cannot read the file", Name());
        return lmr::Status::Ok();
    }
    static constexpr uint32_t kInjectedError = 5;
    unsigned reads = 0;
    unsigned goodReads = ~0u;
    bool raise = false;
};

// GetByte gives 0 both at the end of the data and when a read failed; only
// ReadFailed tells them apart, with and without the block cache.
TEST_F(ByteStreamTest, ReadFailureIsToldFromTheEndOfTheData) {
    // Larger than a few blocks of the cache, so that a read fails midway.
    constexpr int kSize = 9000;
    const std::string name = MakeFile(kSize);
    struct Case {
        const char* what;
        unsigned goodReads;
        bool raise;
        unsigned cache;
        bool failed;
    } cases[] = {
        {"end of the data", ~0u, false, 0, false},
        {"end of the data, cached", ~0u, false, 8192, false},
        {"a read that delivers nothing midway", 1, false, 0, true},
        {"the same, cached", 1, false, 8192, true},
        {"a read that fails midway", 1, true, 0, true},
        {"the same, cached", 1, true, 8192, true},
        {"the first read refused", 0, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FailingInputStream in;
        in.goodReads = c.goodReads;
        in.raise = c.raise;
        ASSERT_TRUE(in.Open(name.c_str(), 0x8000).ok());
        if (c.cache != 0) in.EnableBlockCache_v(c.cache);
        for (int i = 0; i < kSize + 100; ++i) in.GetByte();
        EXPECT_EQ(in.ReadFailed(), c.failed);
        // The failure keeps its cause: the system's error, or the file cut short.
        if (c.failed && c.raise) {
            EXPECT_EQ(in.ReadFailure().osError(), FailingInputStream::kInjectedError);
        } else if (c.failed) {
            EXPECT_EQ(in.ReadFailure().fault(), lmr::Fault::Truncated);
        }
        EXPECT_EQ(in.Tell() == kSize, !c.failed) << "stopped at " << in.Tell();
        EXPECT_TRUE(in.Close().ok());
        EXPECT_FALSE(in.ReadFailed()) << "Close starts afresh";
    }
    // A memory stream never fails, at its end or anywhere.
    const std::vector<uint8_t> bytes = Pattern(10);
    CMemInputStream memory(bytes.data(), static_cast<unsigned>(bytes.size()));
    for (int i = 0; i < 12; ++i) memory.GetByte();
    EXPECT_FALSE(memory.ReadFailed());
}
