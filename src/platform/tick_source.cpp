// The virtual clock and its installation; the real clock is read by
// GetTickCount itself.
#include "platform/tick_source.h"

#include "platform/win32.h"

namespace lmr::platform {

namespace {
std::atomic<VirtualClock*> g_pInstalledClock{nullptr};
}  // namespace

void InstallVirtualClock(VirtualClock* clock) {
    // Pairs with the acquire load in InstalledVirtualClock: a thread that sees the pointer also
    // sees the clock's constructed state.
    g_pInstalledClock.store(clock, std::memory_order_release);
}

VirtualClock* InstalledVirtualClock() {
    return g_pInstalledClock.load(std::memory_order_acquire);
}

VirtualClock::VirtualClock(uint32_t stepMicrosPerRead) : nStepMicros_(stepMicrosPerRead) {}

uint64_t VirtualClock::NowMicros() const {
    return nNowMicros_.load(std::memory_order_relaxed);
}

void VirtualClock::Advance(uint64_t micros) {
    nNowMicros_.fetch_add(micros, std::memory_order_relaxed);
}

void VirtualClock::AdvanceMs(uint32_t ms) {
    // Widened before multiplying, since 5,000,000 ms is 5,000,000,000 microseconds, more than 32
    // bits hold.
    Advance(static_cast<uint64_t>(ms) * 1000u);
}

uint32_t VirtualClock::OnRead() {
    const uint64_t step = nStepMicros_.load(std::memory_order_relaxed);
    // fetch_add returns the value before the addition, so the step is added again for this
    // reading's time: from 990 with step 10, now is 1000 and the result 1 ms.
    const uint64_t now = nNowMicros_.fetch_add(step, std::memory_order_relaxed) + step;
    return static_cast<uint32_t>(now / 1000u);
}

void VirtualClock::SetStepMicros(uint32_t step) {
    nStepMicros_.store(step, std::memory_order_relaxed);
}

#if !defined(_WIN32)
// The POSIX clock (posix/time.cpp) reads the virtual clock itself.
uint32_t ReadTickCount() {
    return GetTickCount();
}
#endif

#if defined(_WIN32)
uint32_t ReadTickCount() {
    if (VirtualClock* clock = InstalledVirtualClock()) return clock->OnRead();
    return (GetTickCount)();
}

void WaitForTicks(uint32_t start, uint32_t ms) {
    while (static_cast<DWORD>(GetTickCount() - start) < ms) {
    }
}

bool SleepForMicros(uint32_t) {
    return false;
}
#endif

}  // namespace lmr::platform
