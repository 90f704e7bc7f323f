// The serial port behind the camera link, over the platform's Win32 serial
// calls.
#include "link/serial_port.h"

#include "link/port_gone.h"
#include "platform/os_error.h"
#include "platform/serial_ports.h"
#include "platform/thread_priority.h"
#include "platform/win32.h"

namespace {

HANDLE hPort = INVALID_HANDLE_VALUE;
// The number of the port open now (1 = COM1), for the cause of a failure.
unsigned nPortNumber = 0;

// A failed call on the port: when the system says the device is gone, the
// link learns it at once. Returns false, the call's result.
bool PortCallFailed() {
    const DWORD error = GetLastError();
    if (lmr::link::IsDeviceGoneError(error)) {
        lmr::link::NotePortGone(lmr::Status::Os(lmr::OsErrorOf(error),
                                                "the camera's port went away",
                                                lmr::platform::ComPortLabel(nPortNumber)));
    }
    return false;
}

bool WriteChunk(const unsigned char* data, int length, unsigned* written) {
    DWORD accepted = 0;
    const BOOL ok = WriteFile(hPort, data, static_cast<DWORD>(length), &accepted, nullptr);
    *written += accepted;
    return ok != FALSE || PortCallFailed();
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
    const std::string name = lmr::platform::ComPortName(number);
    hPort = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                        nullptr);
    const bool opened = hPort != INVALID_HANDLE_VALUE && hPort != nullptr;
    lmr::platform::NoteComPortOpen(number, opened);
    if (opened) {
        nPortNumber = number;
        lmr::link::ClearPortGone();
    }
    return opened;
}

bool CSerialPort::IsPortOpen() {
    return hPort != nullptr && hPort != INVALID_HANDLE_VALUE;
}

bool CSerialPort::ConfigurePort(int baudRate) {
    if (baudRate <= 0) return false;
    COMMTIMEOUTS timeouts{};
    const DWORD perByte = static_cast<DWORD>(1.0 + 8000.0 / static_cast<double>(baudRate));
    timeouts.ReadIntervalTimeout = 500;
    timeouts.ReadTotalTimeoutMultiplier = perByte;
    timeouts.ReadTotalTimeoutConstant = 500;
    timeouts.WriteTotalTimeoutMultiplier = perByte;
    timeouts.WriteTotalTimeoutConstant = 500;
    SetCommTimeouts(hPort, &timeouts);

    DCB dcb{};
    dcb.DCBlength = 28;
    if (!GetCommState(hPort, &dcb)) return false;
    SetCameraLineFormat(dcb, static_cast<DWORD>(baudRate));
    return SetCommState(hPort, &dcb) != FALSE;
}

void SetCameraLineFormat(DCB& dcb, DWORD baudRate) {
    dcb.BaudRate = baudRate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    // Every byte value is data (0x11 and 0x13 are picture bytes and the
    // camera's own answer), whatever another program or the driver's defaults
    // left in the block.
    dcb.fBinary = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fParity = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // The camera cable carries receive, transmit and ground only: a handshake
    // line that is not wired reads as off, and waiting on it would stop the
    // line. DTR and RTS stay raised, which costs nothing on three wires and
    // powers the level converters of cables that take their supply from them.
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
}

bool CSerialPort::ClosePort() {
    if (IsPortOpen()) {
        PurgePort();
        CloseHandle(hPort);
        hPort = nullptr;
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
    DWORD got = 0;
    const BOOL ok = ReadFile(hPort, buffer, static_cast<DWORD>(length), &got, nullptr);
    *read = got;
    return ok != FALSE || PortCallFailed();
}

bool CSerialPort::GetInputCount(int* count) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(hPort, &errors, &status)) return PortCallFailed();
    if (count != nullptr) *count = static_cast<int>(status.cbInQue);
    return true;
}

bool CSerialPort::PurgePort() {
    if (!IsPortOpen()) return false;
    PurgeComm(hPort, PURGE_RXCLEAR);
    PurgeComm(hPort, PURGE_TXCLEAR);
    return true;
}
