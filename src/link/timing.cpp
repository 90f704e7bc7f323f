// Busy waits on the tick count and the calibrated pause of the paced writer.
// The link never sleeps: the camera's timing windows are short and the tick
// count is the one time source (tests replace it with a virtual clock).
#include "link/serial_port.h"
#include "platform/thread_priority.h"
#include "platform/win32.h"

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
    const DWORD start = GetTickCount();
    while (static_cast<DWORD>(GetTickCount() - start) < milliseconds) {
    }
}

int CSerialPort::GetLoopsPerMs() {
    return nLoopsPerMs;
}

void CSerialPort::SetLoopsPerMs(int loops) {
    nLoopsPerMs = loops;
}

bool CSerialPort::Delay(unsigned milliseconds) {
    const DWORD start = GetTickCount();
    if (milliseconds > 500) {
        {
            const lmr::platform::CRaisedPriority raised;
            DWORD t0 = GetTickCount();
            SpinLoops(250000);
            DWORD d = GetTickCount() - t0;
            if (d > 50) {
                nLoopsPerMs = static_cast<int>(250000u / d);
            } else {
                t0 = GetTickCount();
                SpinLoops(2500000);
                d = GetTickCount() - t0;
                nLoopsPerMs = d == 0 ? 2500000 : static_cast<int>(2500000u / d);
            }
        }
        if (static_cast<DWORD>(GetTickCount() - start) >= milliseconds) return true;
    }
    while (static_cast<DWORD>(GetTickCount() - start) < milliseconds) {
    }
    return true;
}
