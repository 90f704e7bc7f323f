// The library's trace: silent and free while no sink is set; lines with their
// time and the bytes in hex once one is.
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tick_source.h"

namespace {

// Global because Collect ignores its context pointer. Each line is copied into a string, so the
// checks do not depend on the sender's buffer.
std::vector<std::string> g_lines;
void Collect(void*, const char* line) {
    g_lines.emplace_back(line);
}

struct TraceTest : ::testing::Test {
    lmr::platform::VirtualClock clock{0};
    void SetUp() override {
        g_lines.clear();
        lmr::platform::InstallVirtualClock(&clock);
    }
    void TearDown() override {
        // Both pointers are dropped while the fixture still exists, since clock is a member and
        // dies with it.
        lmr::trace::SetSink(nullptr, nullptr);
        lmr::platform::InstallVirtualClock(nullptr);
    }
};

TEST_F(TraceTest, OffEvaluatesNoArgument) {
    int evaluated = 0;
    auto value = [&] { return ++evaluated; };
    // The lambda counts its own calls, so a Trace that evaluated its arguments before checking for
    // a sink would show up here.
    Trace("%d", value());
    EXPECT_EQ(evaluated, 0);
    EXPECT_FALSE(lmr::trace::On());

    lmr::trace::SetSink(&Collect, nullptr);
    Trace("value %d\n", value());
    EXPECT_EQ(evaluated, 1);
    lmr::trace::SetSink(nullptr, nullptr);
    Trace("%d", value());
    EXPECT_EQ(evaluated, 1);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "       0 ms  value 1");  // the newline dropped
}

TEST_F(TraceTest, LinesCarryTheTimeSinceTheSinkWasSetAndTheBytes) {
    // These 5000 ms pass before the sink is set and must not appear in the stamps: the lines say
    // 1042, not 6042.
    clock.AdvanceMs(5000);
    lmr::trace::SetSink(&Collect, nullptr);
    clock.AdvanceMs(1042);
    const unsigned char request[] = {0x1B, 0x43, 0x02, 0x00, 0x01, 0x0A, 0x0B, 0x00};
    lmr::trace::Bytes("out", request, sizeof request);
    lmr::trace::Bytes("in", request, 1);
    // With a length of 0 the null pointer is acceptable, and the line ends after the count with no
    // colon.
    lmr::trace::Bytes("in", nullptr, 0);
    // 2016 bytes is well over the 64 that a line shows, which forces the cut and the trailing
    // dots.
    std::vector<unsigned char> packet(2016, 0xAB);
    lmr::trace::Bytes("in", packet.data(), packet.size());
    ASSERT_EQ(g_lines.size(), 4u);
    EXPECT_EQ(g_lines[0], "    1042 ms  out 8 bytes: 1B 43 02 00 01 0A 0B 00");
    EXPECT_EQ(g_lines[1], "    1042 ms  in 1 byte: 1B");
    EXPECT_EQ(g_lines[2], "    1042 ms  in 0 bytes");
    // The first 64 bytes, then the count says the rest.
    std::string shown = "    1042 ms  in 2016 bytes:";
    for (int i = 0; i < 64; ++i) shown += " AB";
    EXPECT_EQ(g_lines[3], shown + " ...");
}

}  // namespace
