// The serial port behind the camera link, over the platform's serial
// interface.
#include "link/serial_port.h"

#include <cstdint>

#include "link/port_gone.h"
#include "platform/serial.h"
#include "platform/serial_ports.h"
#include "platform/thread_priority.h"

namespace platform = lmr::platform;

namespace {

platform::SerialHandle hPort;
// The number of the port open now (1 = COM1), for the cause of a failure.
unsigned nPortNumber = 0;

// The result of a call on the port: when the system says the device is gone,
// the link learns it at once.
bool PortCall(const lmr::Status& result) {
    if (result.ok()) return true;
    if (platform::IsDeviceGone(result)) {
        lmr::link::NotePortGone(lmr::Status::Os(result.osError(), "the camera's port went away",
                                                platform::ComPortLabel(nPortNumber)));
    }
    return false;
}

bool WriteChunk(const unsigned char* data, int length, unsigned* written) {
    std::uint32_t accepted = 0;
    const lmr::Status wrote =
        platform::SerialWrite(hPort, data, static_cast<std::uint32_t>(length), &accepted);
    *written += accepted;
    return PortCall(wrote);
}

// Pace 0 or above: one byte per call, about 2 x pace ms before each byte,
// at time-critical priority so that the pauses are not stretched.
bool WritePaced(const unsigned char* buffer, int length, unsigned* written, int pace) {
    const lmr::platform::CRaisedPriority raised;
    bool ok = true;
    const unsigned long long pause =
        static_cast<unsigned long long>(pace) * 2ull *
        static_cast<unsigned long long>(
            CSerialPort::GetLoopsPerMs() > 0 ? CSerialPort::GetLoopsPerMs() : 0);
    for (int i = 0; i < length; ++i) {
        if (pace > 0) PauseLoops(pause);
        if (!WriteChunk(buffer + i, 1, written)) {
            ok = false;
            break;
        }
    }
    return ok;
}

constexpr SerialPortOps kSerialPortOps = {
    &CSerialPort::OpenPort,      &CSerialPort::IsPortOpen, &CSerialPort::ConfigurePort,
    &CSerialPort::ClosePort,     &CSerialPort::WritePort,  &CSerialPort::ReadPort,
    &CSerialPort::GetInputCount, &CSerialPort::PurgePort,  &CSerialPort::Delay,
};

}  // namespace

const SerialPortOps& CSerialPort::Ops() {
    return kSerialPortOps;
}

bool CSerialPort::OpenPort(int index) {
    if (index < 0 || index > 8) return false;
    // COM1 to COM9, or the device the platform binds to that number.
    const unsigned number = static_cast<unsigned>(index + 1);
    if (!platform::SerialOpenComPort(number, &hPort).ok()) return false;
    nPortNumber = number;
    lmr::link::ClearPortGone();
    return true;
}

bool CSerialPort::IsPortOpen() {
    return static_cast<bool>(hPort);
}

bool CSerialPort::ConfigurePort(int baudRate) {
    if (baudRate <= 0 || !IsPortOpen()) return false;
    platform::SerialTimeouts timeouts;
    const auto perByte = static_cast<std::uint32_t>(1.0 + 8000.0 / static_cast<double>(baudRate));
    timeouts.nReadInterval = 500;
    timeouts.nReadPerByte = perByte;
    timeouts.nReadConstant = 500;
    timeouts.nWritePerByte = perByte;
    timeouts.nWriteConstant = 500;
    // Its result is not examined: the line settings below decide.
    static_cast<void>(platform::SerialSetTimeouts(hPort, timeouts));
    return platform::SerialSetLine(hPort, static_cast<std::uint32_t>(baudRate)).ok();
}

bool CSerialPort::ClosePort() {
    if (IsPortOpen()) {
        PurgePort();
        static_cast<void>(platform::SerialClose(hPort));
        hPort = {};
    }
    return true;
}

bool CSerialPort::WritePort(const unsigned char* buffer, int length, unsigned* written, int pace) {
    unsigned dummy = 0;
    if (written == nullptr) written = &dummy;
    *written = 0;
    if (!IsPortOpen()) return false;
    if (length <= 0) return true;
    if (buffer == nullptr) return false;
    if (pace >= 0) return WritePaced(buffer, length, written, pace);
    if (length < 96) return WriteChunk(buffer, length, written);
    // Long packets: the first byte and the next three stand apart, so that the
    // camera sees the start of a packet before the bulk of it.
    const unsigned long long pause =
        static_cast<unsigned long long>(GetLoopsPerMs() > 0 ? GetLoopsPerMs() : 0);
    if (!WriteChunk(buffer, 1, written)) return false;
    PauseLoops(pause);
    if (!WriteChunk(buffer + 1, 3, written)) return false;
    PauseLoops(pause);
    return WriteChunk(buffer + 4, length - 4, written);
}

bool CSerialPort::ReadPort(void* buffer, int length, unsigned* read) {
    unsigned dummy = 0;
    if (read == nullptr) read = &dummy;
    *read = 0;
    if (!IsPortOpen() || length < 0 || (buffer == nullptr && length > 0)) return false;
    if (length == 0) return true;
    std::uint32_t got = 0;
    const lmr::Status result =
        platform::SerialRead(hPort, buffer, static_cast<std::uint32_t>(length), &got);
    *read = got;
    return PortCall(result);
}

bool CSerialPort::GetInputCount(int* count) {
    std::uint32_t waiting = 0;
    if (!PortCall(platform::SerialInputCount(hPort, &waiting))) return false;
    if (count != nullptr) *count = static_cast<int>(waiting);
    return true;
}

bool CSerialPort::PurgePort() {
    if (!IsPortOpen()) return false;
    static_cast<void>(platform::SerialPurge(hPort));
    return true;
}
