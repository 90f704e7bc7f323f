// The one serial port of the process and the timing the link relies on.
#pragma once

#include "link/serial_port_ops.h"

// Module-wide: there is exactly one port per process, so every member is
// static. The camera object reaches these only through Ops().
class CSerialPort {
  public:
    static bool OpenPort(int index);
    static bool IsPortOpen();
    static bool ConfigurePort(int baudRate);
    static bool ClosePort();
    static bool WritePort(const unsigned char* buffer, int length, unsigned* written, int pace);
    static bool ReadPort(void* buffer, int length, unsigned* read);
    static bool GetInputCount(int* count);
    static bool PurgePort();
    static bool Delay(unsigned milliseconds);

    // The table of the nine operations above, in table order.
    static const SerialPortOps& Ops();

    // Iterations of the empty loop that take about one millisecond; starts at
    // 2500 and is recalibrated by the first Delay above 500 ms. It survives
    // closing and reopening the port.
    static int GetLoopsPerMs();
    static void SetLoopsPerMs(int loops);

  private:
    CSerialPort() = delete;
};

// Waits until the tick count has moved the given milliseconds on; leaves the
// thread's priority alone. On POSIX it sleeps through the wait, on Windows it
// reads the tick count in a loop (see WaitForTicks).
void BusyWait(unsigned milliseconds);

// Counts a volatile counter down from loops to zero; the unit of the delay
// calibration.
void SpinLoops(unsigned long long loops);

// The paced writer's pause of `loops` calibrated iterations: on POSIX a sleep
// of the time they take, on Windows the loop itself.
void PauseLoops(unsigned long long loops);
