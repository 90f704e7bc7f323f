// Tick count and thread priority.
#include <errno.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "platform/posix/kernel_object.h"
#include "platform/tick_source.h"

namespace {

// The same value Windows uses for the current thread's pseudo-handle.
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

struct ThreadPriorityState {
    int nPriority = THREAD_PRIORITY_NORMAL;
    bool bHaveBaseNice = false;
    int nBaseNice = 0;
};

thread_local ThreadPriorityState t_priority;

bool IsPriorityLevel(int p) {
    switch (p) {
        case THREAD_PRIORITY_IDLE:
        case THREAD_PRIORITY_LOWEST:
        case THREAD_PRIORITY_BELOW_NORMAL:
        case THREAD_PRIORITY_NORMAL:
        case THREAD_PRIORITY_ABOVE_NORMAL:
        case THREAD_PRIORITY_HIGHEST:
        case THREAD_PRIORITY_TIME_CRITICAL:
            return true;
        default:
            return false;
    }
}

// How far above its own niceness a thread runs for a level. Levels at or
// below normal leave the niceness alone: a thread could not always get back
// up from a lowered one.
int NiceRaise(int priority) {
    switch (priority) {
        case THREAD_PRIORITY_ABOVE_NORMAL:
            return 5;
        case THREAD_PRIORITY_HIGHEST:
            return 10;
        case THREAD_PRIORITY_TIME_CRITICAL:
            return 20;
        default:
            return 0;
    }
}

// Best effort: the kernel may refuse a raise to an unprivileged thread, and
// the call succeeds all the same. The niceness, not a real-time policy, so
// that a busy wait at time-critical priority cannot starve the system.
void ApplyNice(ThreadPriorityState& s, int priority) {
#if defined(__linux__)
    const id_t tid = static_cast<id_t>(::syscall(SYS_gettid));
    if (!s.bHaveBaseNice) {
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, tid);
        if (nice == -1 && errno != 0) return;
        s.nBaseNice = nice;
        s.bHaveBaseNice = true;
    }
    int target = s.nBaseNice - NiceRaise(priority);
    if (target < -20) target = -20;
    ::setpriority(PRIO_PROCESS, tid, target);
#else
    (void)s;
    (void)priority;
#endif
}

}  // namespace

extern "C" {

DWORD GetTickCount(void) {
    if (lmr::platform::VirtualClock* clock = lmr::platform::InstalledVirtualClock())
        return clock->OnRead();
    return static_cast<DWORD>(static_cast<uint64_t>(lmr::platform::posix::MonotonicMicros()) /
                              1000u);
}

HANDLE GetCurrentThread(void) {
    return kCurrentThread;
}

int GetThreadPriority(HANDLE thread) {
    if (thread != kCurrentThread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    return t_priority.nPriority;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    if (thread != kCurrentThread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!IsPriorityLevel(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ThreadPriorityState& s = t_priority;
    if (NiceRaise(priority) != NiceRaise(s.nPriority)) ApplyNice(s, priority);
    s.nPriority = priority;
    return TRUE;
}

}  // extern "C"

namespace lmr::platform {

namespace {

void SleepMicros(int64_t micros) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(micros / 1000000);
    ts.tv_nsec = static_cast<long>((micros % 1000000) * 1000);
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

void WaitForTicks(uint32_t start, uint32_t ms) {
    for (;;) {
        const uint32_t elapsed = GetTickCount() - start;
        if (elapsed >= ms) return;
        if (InstalledVirtualClock() != nullptr) continue;
        // To the tick that ends the wait: the time left in whole ticks, less
        // the part of the current tick already gone.
        const int64_t intoTick = posix::MonotonicMicros() % 1000;
        SleepMicros(std::max<int64_t>(static_cast<int64_t>(ms - elapsed) * 1000 - intoTick, 1));
    }
}

bool SleepForMicros(uint32_t micros) {
    SleepMicros(micros);
    return true;
}

}  // namespace lmr::platform
