// The camera's framing of the host's bytes, on its own: what makes a packet,
// what is refused, and when an unfinished packet or an ignored line ends.
#include <gtest/gtest.h>

#include <vector>

#include "camsim/packet_framer.h"

using namespace lmr::camsim;

namespace {

using Step = CPacketFramer::Step;

// Feeds bytes one a microsecond from `at`, the first starting a packet of
// the kind; the step of each byte after the first.
std::vector<Step> Feed(CPacketFramer& f, CPacketFramer::Kind kind,
                       const std::vector<uint8_t>& bytes, uint64_t at = 1000) {
    std::vector<Step> steps;
    f.Hear(at, 0);
    // The first byte goes to Start and yields no step, so a packet of n bytes gives at most n - 1
    // steps. The list must not be empty.
    f.Start(kind, bytes[0], at);
    for (size_t i = 1; i < bytes.size(); ++i) {
        f.Hear(at + i, 0);
        steps.push_back(f.Take(bytes[i], at + i));
        // Stopping once the framer is idle makes the number of steps show where the packet ended:
        // a framer that finished early would return fewer steps than the case expects.
        if (f.Idle()) break;
    }
    return steps;
}

TEST(PacketFramer, CommandAndDataPacketsAndWhatIsRefused) {
    // For a refused header sumOk is never compared, because the checks on the finished packet are
    // skipped.
    struct Case {
        const char* what;
        CPacketFramer::Kind kind;
        std::vector<uint8_t> bytes;
        Step last;
        size_t steps;  // bytes taken before the framer decided
        bool sumOk;
    };
    // Lengths and checksums are sent low byte first. The register read sums its payload 01 0A to
    // 0x0B, sent as 0B 00. The refused lengths lie just outside the limits: FB 07 is 0x07FB =
    // 2043, and 01 10 is 0x1001 = 4097.
    const Case cases[] = {
        {"read of register 10",
         CPacketFramer::Kind::kCommand,
         {0x1B, 0x43, 0x02, 0x00, 0x01, 0x0A, 0x0B, 0x00},
         Step::kCommandDone,
         7,
         true},
        {"line speed 115200",
         CPacketFramer::Kind::kCommand,
         {0x1B, 0x53, 0x06, 0x00, 0x00, 0x11, 0x05, 0x00, 0x00, 0x00, 0x16, 0x00},
         Step::kCommandDone,
         11,
         true},
        {"checksum off by one",
         CPacketFramer::Kind::kCommand,
         {0x1B, 0x43, 0x02, 0x00, 0x01, 0x0A, 0x0C, 0x00},
         Step::kCommandDone,
         7,
         false},
        {"unknown kind",
         CPacketFramer::Kind::kCommand,
         {0x1B, 0x44, 0x02, 0x00},
         Step::kBadHeader,
         3,
         false},
        {"payload of one byte",
         CPacketFramer::Kind::kCommand,
         {0x1B, 0x43, 0x01, 0x00},
         Step::kBadHeader,
         3,
         false},
        {"payload past 2042",
         CPacketFramer::Kind::kCommand,
         {0x1B, 0x43, 0xFB, 0x07},
         Step::kBadHeader,
         3,
         false},
        {"empty last data packet",
         CPacketFramer::Kind::kData,
         {0x03, 0x07, 0x00, 0x00, 0, 0},
         Step::kDataDone,
         5,
         true},
        {"data past 4096",
         CPacketFramer::Kind::kData,
         {0x02, 0x00, 0x01, 0x10},
         Step::kBadHeader,
         3,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPacketFramer f;
        const std::vector<Step> steps = Feed(f, c.kind, c.bytes);
        // This has to stop the test on a mismatch, since back() on an empty list is undefined.
        ASSERT_EQ(steps.size(), c.steps);
        EXPECT_EQ(steps.back(), c.last);
        // Even the unknown kind 0x44, wrong at the second byte, is refused only at the fourth,
        // when the header is complete.
        for (size_t i = 0; i + 1 < steps.size(); ++i) EXPECT_EQ(steps[i], Step::kMore);
        if (c.last == Step::kBadHeader) continue;
        EXPECT_TRUE(f.Idle());
        EXPECT_EQ(f.Bytes(), c.bytes);
        // Four header bytes and two checksum bytes surround the body: the 8-byte register read
        // leaves 2, the empty data packet 0.
        EXPECT_EQ(f.BodySize(), c.bytes.size() - 6);
        EXPECT_EQ(f.SumMatches(), c.sumOk);
    }
}

TEST(PacketFramer, DataPacketsItBuildsFrameBackIntoTheirData) {
    const std::vector<uint8_t> data = {0xFF, 0xD8, 0xFF, 0xE0, 0x80};
    const std::vector<uint8_t> packet = DataPacket(kDataLast, 9, data.data(), data.size());
    EXPECT_EQ(packet, (std::vector<uint8_t>{0x03, 9, 5, 0, 0xFF, 0xD8, 0xFF, 0xE0, 0x80, 0x36,
                                            0x04}));  // 0x436 = 1078
    CPacketFramer f;
    EXPECT_EQ(Feed(f, CPacketFramer::Kind::kData, packet).back(), Step::kDataDone);
    EXPECT_TRUE(f.SumMatches());
    EXPECT_EQ(std::vector<uint8_t>(f.Body(), f.Body() + f.BodySize()), data);
}

TEST(PacketFramer, AnUnfinishedPacketTimesOutOnlyAfterTheLineWentQuiet) {
    constexpr uint64_t kTimeout = 100000;
    CPacketFramer f;
    f.Hear(0, 0);
    f.Start(CPacketFramer::Kind::kCommand, 0x1B, 0);
    f.Hear(60000, 0);
    EXPECT_EQ(f.Take(0x43, 60000), Step::kMore);
    uint64_t next = 0;
    // At 100000 the line has been quiet for only 40000 since the byte at 60000, so the check asks
    // to be repeated at 160000.
    EXPECT_EQ(f.CheckTimeout(kTimeout, kTimeout, &next), CPacketFramer::Watch::kLater);
    EXPECT_EQ(next, 60000 + kTimeout);
    // Quiet of exactly the timeout already counts as expired. The bytes collected so far stay
    // readable afterwards.
    EXPECT_EQ(f.CheckTimeout(next, kTimeout, &next), CPacketFramer::Watch::kExpired);
    EXPECT_TRUE(f.Idle());
    EXPECT_EQ(f.Bytes(), (std::vector<uint8_t>{0x1B, 0x43}));
    // A packet started after the timer was set is not that timer's.
    f.Start(CPacketFramer::Kind::kCommand, 0x1B, 300000);
    // The check's time, 200000, lies before the new packet's start at 300000, so that packet must
    // not be expired by it.
    EXPECT_EQ(f.CheckTimeout(200000, kTimeout, &next), CPacketFramer::Watch::kGone);
}

TEST(PacketFramer, AnIgnoredLineResumesAfterItsQuiet) {
    CPacketFramer f;
    EXPECT_EQ(f.StartDiscard(1000, 10000), 11000u);
    EXPECT_FALSE(f.Idle());
    EXPECT_EQ(f.Take(0x55, 5000), Step::kMore);  // each byte restarts the quiet
    // The byte at 5000 moved the end of the quiet from 11000 to 5000 + 10000 = 15000. A result of
    // 0 means that the discard is over.
    EXPECT_EQ(f.ResumeAfterDiscard(11000), 15000u);
    EXPECT_EQ(f.ResumeAfterDiscard(15000), 0u);
    EXPECT_TRUE(f.Idle());
}

TEST(PacketFramer, QuietIsMeasuredFromTheLastByteHeard) {
    CPacketFramer f;
    EXPECT_TRUE(f.Hear(5, 20000));  // nothing heard before
    EXPECT_FALSE(f.Hear(19000, 20000));
    // The gap is 38999 - 19000 = 19999, one short. Measured from the first byte at 5 it would have
    // been long enough, so a call that returns false must still move the reference.
    EXPECT_FALSE(f.Hear(38999, 20000));
    // 58999 - 38999 is exactly 20000, and the limit itself counts as quiet.
    EXPECT_TRUE(f.Hear(58999, 20000));
    EXPECT_EQ(f.LastHeard(), 58999u);
}

}  // namespace
