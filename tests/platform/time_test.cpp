// The POSIX tick count in real time, and thread priority.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "support/platform_shims/thread_priority_log.h"
#include "platform/thread_priority.h"
#include "platform/tick_source.h"
#include "platform/win32.h"

namespace {

using lmr::platform::InstallVirtualClock;
using lmr::platform::VirtualClock;

// The step of 0 keeps reads from moving the virtual clock, so its value changes only when a test
// advances it.
TEST(TickSource, UninstallGoesBackToRealTime) {
    VirtualClock clock(0);
    InstallVirtualClock(&clock);
    EXPECT_EQ(GetTickCount(), 0u);
    InstallVirtualClock(nullptr);
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Taken before t0 and cut to 32 bits like a tick count. The order matters because the
    // difference below is unsigned: a t0 even 1 ms behind this value would wrap to 4294967295 and
    // fail the bound.
    const auto monotonicMs =
        static_cast<DWORD>(static_cast<uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
    const DWORD t0 = GetTickCount();
    EXPECT_LT(t0 - monotonicMs, 1000u);
    usleep(30000);
    const DWORD elapsed = GetTickCount() - t0;
    // The lower bound leaves 5 ms of slack under the 30 ms sleep for rounding to ticks. The upper
    // one is wide so that a busy machine does not fail the test.
    EXPECT_GE(elapsed, 25u);
    EXPECT_LT(elapsed, 5000u);
    EXPECT_EQ(clock.NowMicros(), 0u);  // the uninstalled clock is not read any more
}

// On Linux the nice value belongs to the thread, so the kernel's thread id is passed instead of
// the process id. A lower number means a higher priority.
int CurrentNice() {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

TEST(ThreadPriority, KeptPerThreadAndRecorded) {
    HANDLE self = GetCurrentThread();
    // The history outlives a single test, so it is emptied here for the exact comparison at the
    // end.
    lmr::platform::ResetThreadPriorityHistory();
    const int niceBefore = CurrentNice();
    const int old = GetThreadPriority(self);
    EXPECT_EQ(old, THREAD_PRIORITY_NORMAL);

    ASSERT_TRUE(SetThreadPriority(self, THREAD_PRIORITY_TIME_CRITICAL));
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_LE(CurrentNice(), niceBefore);  // raised where permitted, never lowered
    int seenByOther = 0;
    // GetCurrentThread must be called inside the lambda: the pseudo-handle means whichever thread
    // uses it, so passing self would prove nothing. The join makes seenByOther ready to read.
    std::thread([&] { seenByOther = GetThreadPriority(GetCurrentThread()); }).join();
    EXPECT_EQ(seenByOther, THREAD_PRIORITY_NORMAL);

    ASSERT_TRUE(SetThreadPriority(self, old));
    EXPECT_EQ(CurrentNice(), niceBefore);  // restored exactly
    EXPECT_EQ(lmr::platform::ThreadPriorityHistory(),
              (std::vector<int>{THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_NORMAL}));
    // The level is back to normal by now, so this peak comes from what was recorded, not from the
    // current priority.
    EXPECT_EQ(lmr::platform::HighestThreadPriority(), THREAD_PRIORITY_TIME_CRITICAL);
}

TEST(ThreadPriority, RejectsBadValuesAndHandles) {
    HANDLE self = GetCurrentThread();
    // 3 falls in the gap between THREAD_PRIORITY_HIGHEST (2) and THREAD_PRIORITY_TIME_CRITICAL
    // (15), so it names no level.
    EXPECT_FALSE(SetThreadPriority(self, 3));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_NORMAL);
    EXPECT_FALSE(SetThreadPriority(nullptr, THREAD_PRIORITY_HIGHEST));
    EXPECT_EQ(GetThreadPriority(INVALID_HANDLE_VALUE), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_TRUE(CloseHandle(self));  // closing the pseudo-handle does nothing
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_NORMAL);
}

// The raised priority is put back however the scope is left, and a scope
// inside a raised one restores the raised level, not the normal one.
TEST(ThreadPriority, RaisedScopeRestoresOnEveryWayOut) {
    HANDLE self = GetCurrentThread();
    lmr::platform::ResetThreadPriorityHistory();
    {
        const lmr::platform::CRaisedPriority outer(THREAD_PRIORITY_HIGHEST);
        EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_HIGHEST);
        {
            const lmr::platform::CRaisedPriority inner;
            EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_TIME_CRITICAL);
        }
        EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_HIGHEST);
    }
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_NORMAL);
    // Catching the exception unwinds the block, which runs the destructor of raised before the
    // checks below.
    EXPECT_THROW(
        {
            const lmr::platform::CRaisedPriority raised;
            throw std::runtime_error("timed loop failed");
        },
        std::runtime_error);
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_NORMAL);
    // Each scope leaves two entries, one on entry and one on exit. The inner scope's exit accounts
    // for the second THREAD_PRIORITY_HIGHEST.
    EXPECT_EQ(lmr::platform::ThreadPriorityHistory(),
              (std::vector<int>{THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL,
                                THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_NORMAL,
                                THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_NORMAL}));
}

}  // namespace
