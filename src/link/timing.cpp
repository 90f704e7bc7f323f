// The link's waits on the tick count and the calibrated pause of the paced
// writer. Every deadline is read from the tick count, the one time source
// (tests replace it with a virtual clock); how the time is passed is the
// platform's: a sleep on POSIX, the tick count read in a loop on Windows.
#include "link/serial_port.h"
#include "platform/thread_priority.h"
#include "platform/tick_source.h"

namespace {

// Iterations of the empty loop per millisecond, until the first long Delay
// measures the processor.
int nLoopsPerMs = 2500;

}  // namespace

void SpinLoops(unsigned long long loops) {
    volatile unsigned long long counter = loops;
    while (counter != 0) counter = counter - 1;
}

void BusyWait(unsigned milliseconds) {
    lmr::platform::WaitForTicks(lmr::platform::ReadTickCount(), milliseconds);
}

void PauseLoops(unsigned long long loops) {
    if (loops == 0) return;
    const int perMs = nLoopsPerMs > 0 ? nLoopsPerMs : 1;
    const unsigned long long micros = loops * 1000ull / static_cast<unsigned long long>(perMs);
    if (micros > 0 && micros < 0xFFFFFFFFull &&
        lmr::platform::SleepForMicros(static_cast<uint32_t>(micros)))
        return;
    SpinLoops(loops);
}

int CSerialPort::GetLoopsPerMs() {
    return nLoopsPerMs;
}

void CSerialPort::SetLoopsPerMs(int loops) {
    nLoopsPerMs = loops;
}

bool CSerialPort::Delay(unsigned milliseconds) {
    const uint32_t start = lmr::platform::ReadTickCount();
    if (milliseconds > 500) {
        {
            const lmr::platform::CRaisedPriority raised;
            uint32_t t0 = lmr::platform::ReadTickCount();
            SpinLoops(250000);
            uint32_t d = lmr::platform::ReadTickCount() - t0;
            if (d > 50) {
                nLoopsPerMs = static_cast<int>(250000u / d);
            } else {
                t0 = lmr::platform::ReadTickCount();
                SpinLoops(2500000);
                d = lmr::platform::ReadTickCount() - t0;
                nLoopsPerMs = d == 0 ? 2500000 : static_cast<int>(2500000u / d);
            }
        }
        if (static_cast<uint32_t>(lmr::platform::ReadTickCount() - start) >= milliseconds)
            return true;
    }
    lmr::platform::WaitForTicks(start, milliseconds);
    return true;
}
