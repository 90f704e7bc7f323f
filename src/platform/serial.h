// The serial port as the library sees it: open, time-outs, line settings,
// read, write, the input queue, purge and close, each call returning a Status
// with the OS error and the port in its cause.
//
// A port is opened without sharing. A read waits under the time-outs set last
// and succeeds with fewer bytes when they run out; only a failure of the
// device or the call is a failure. A failure that says the device itself went
// away (an adapter pulled out, a hang-up) is told by IsDeviceGone.
#pragma once

#include <cstdint>

#include "platform/status.h"

namespace lmr::platform {

struct SerialHandle {
    void* value = nullptr;
    explicit operator bool() const { return value != nullptr; }
};

// All in milliseconds: the longest pause between two bytes of a read, and
// the total time of a read or a write of n bytes, constant + n x per byte.
struct SerialTimeouts {
    std::uint32_t nReadInterval = 0;
    std::uint32_t nReadPerByte = 0;
    std::uint32_t nReadConstant = 0;
    std::uint32_t nWritePerByte = 0;
    std::uint32_t nWriteConstant = 0;
};

// Opens COMn (1 to 9: the device serial_ports.h binds to the number); a
// failure's cause is also kept for LastComPortOpen.
Status SerialOpenComPort(unsigned number, SerialHandle* port);
Status SerialSetTimeouts(SerialHandle port, const SerialTimeouts& timeouts);
// The camera's line: `baudRate`, 8 data bits, no parity, one stop bit, every
// byte value data, no flow control or handshake, DTR and RTS raised; the
// port's other settings as they were.
Status SerialSetLine(SerialHandle port, std::uint32_t baudRate);
// *written receives the bytes the port took, also on a failure.
Status SerialWrite(SerialHandle port, const void* data, std::uint32_t count,
                   std::uint32_t* written);
// *got receives the bytes that arrived before the time-outs ran out.
Status SerialRead(SerialHandle port, void* buffer, std::uint32_t count, std::uint32_t* got);
// The bytes waiting in the input queue.
Status SerialInputCount(SerialHandle port, std::uint32_t* count);
// Discards the input queue, then the output queue.
Status SerialPurge(SerialHandle port);
Status SerialClose(SerialHandle port);

// True for a failure of a read, a write or a queue query that says the
// device is gone rather than slow.
bool IsDeviceGone(const Status& failure);

}  // namespace lmr::platform
