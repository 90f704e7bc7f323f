// The tick source with its virtual clock: the same on every platform.
#include <gtest/gtest.h>

#include "platform/tick_source.h"
#include "platform/win32.h"

namespace {

using lmr::platform::InstallVirtualClock;
using lmr::platform::VirtualClock;

struct ClockGuard {
    ~ClockGuard() { InstallVirtualClock(nullptr); }
};

TEST(TickSource, FollowsTheInstalledVirtualClock) {
    ClockGuard guard;
    VirtualClock clock(10);
    InstallVirtualClock(&clock);
    EXPECT_EQ(GetTickCount(), 0u);  // 10 us
    clock.AdvanceMs(500);
    EXPECT_EQ(GetTickCount(), 500u);
    EXPECT_EQ(clock.NowMicros(), 500020u);  // every read moved it by the step

    clock.SetStepMicros(0);
    const DWORD frozen = GetTickCount();
    EXPECT_EQ(GetTickCount(), frozen);
    clock.Advance(1500);
    EXPECT_EQ(GetTickCount(), frozen + 1);
}

TEST(TickSource, BusyWaitEndsAfterTheVirtualTime) {
    ClockGuard guard;
    VirtualClock clock(25);
    InstallVirtualClock(&clock);
    const DWORD start = GetTickCount();
    unsigned reads = 0;
    while (GetTickCount() - start < 30) ++reads;
    EXPECT_GE(clock.NowMicros(), 30000u);
    EXPECT_LT(clock.NowMicros(), 31100u);
    EXPECT_GE(reads, 1100u);  // about 30 ms / 25 us
}

TEST(TickSource, WrapsAt32Bits) {
    ClockGuard guard;
    VirtualClock clock(0);
    clock.AdvanceMs(0xFFFFFFFFu - 4);
    InstallVirtualClock(&clock);
    const DWORD before = GetTickCount();
    clock.AdvanceMs(10);
    const DWORD after = GetTickCount();
    EXPECT_LT(after, before);
    EXPECT_EQ(after - before, 10u);  // the unsigned difference stays right
}

}  // namespace
