// The one source of time for every wait and time-out of the library.
//
// ReadTickCount() reads the monotonic clock, or, while a test has installed a
// VirtualClock, that clock's milliseconds. The virtual clock moves forward a
// little at every reading, so a busy wait on the tick count ends after the
// right number of virtual milliseconds without taking real time.
#ifndef LMR_PLATFORM_TICK_SOURCE_H
#define LMR_PLATFORM_TICK_SOURCE_H

#include <atomic>
#include <cstdint>

namespace lmr::platform {

class VirtualClock;

// Makes ReadTickCount follow `clock`; nullptr goes back to the real clock.
// The clock must outlive its installation.
void InstallVirtualClock(VirtualClock* clock);

// The clock installed now, or nullptr.
VirtualClock* InstalledVirtualClock();

// The tick count in milliseconds (wrapping at 2^32): the monotonic clock, or
// the installed virtual clock. Every deadline of the library is read here.
uint32_t ReadTickCount();

// Returns once the tick count has moved at least `ms` past `start`, the one
// deadline of every wait of the link. On POSIX with the real clock the wait
// sleeps for the time left and costs no processor time; with a virtual clock
// installed, and on Windows (where a sleep ends on the scheduler's coarse
// tick, too late for the link's short waits), it reads the tick count until
// the time is up.
void WaitForTicks(uint32_t start, uint32_t ms);

// A pause of about `micros` that reads no tick count: true after a sleep on
// POSIX; false on Windows, where the caller counts its calibrated loop.
bool SleepForMicros(uint32_t micros);

// Time in microseconds, starting at 0.
class VirtualClock {
  public:
    explicit VirtualClock(uint32_t stepMicrosPerRead = 10);

    uint64_t NowMicros() const;
    void Advance(uint64_t micros);
    void AdvanceMs(uint32_t ms);
    // ReadTickCount's virtual path: adds the step, then returns the
    // milliseconds (wrapping at 2^32 like the real tick count).
    uint32_t OnRead();
    void SetStepMicros(uint32_t step);

  private:
    std::atomic<uint64_t> nNowMicros_{0};
    std::atomic<uint32_t> nStepMicros_;
};

}  // namespace lmr::platform

#endif  // LMR_PLATFORM_TICK_SOURCE_H
