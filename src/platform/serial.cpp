// The serial interface over the Win32 communications calls: on Windows the
// system's, on POSIX those of posix/serial.cpp beneath it.
#include "platform/serial.h"

#include <new>
#include <string>

#include "platform/os_error.h"
#include "platform/serial_line_format.h"
#include "platform/serial_ports.h"
#include "platform/win32.h"

#ifndef ERROR_BAD_COMMAND
#define ERROR_BAD_COMMAND 22u
#endif
#ifndef ERROR_DEV_NOT_EXIST
#define ERROR_DEV_NOT_EXIST 55u
#endif
#ifndef ERROR_DEVICE_REMOVED
#define ERROR_DEVICE_REMOVED 1617u
#endif

namespace lmr::platform {

namespace {

HANDLE Os(SerialHandle port) {
    return static_cast<HANDLE>(port.value);
}

// What Windows serial drivers give once a USB adapter is pulled out (access
// denied and aborted operations from most of them), and what the POSIX
// backend gives for a hang-up or EIO (a general failure).
bool DeviceGoneError(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_BAD_COMMAND:
        case ERROR_NOT_READY:
        case ERROR_GEN_FAILURE:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_OPERATION_ABORTED:
        case ERROR_IO_DEVICE:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
        case ERROR_BROKEN_PIPE:
            return true;
        default:
            return false;
    }
}

// The failure of the call just made; a device that went away is told apart.
// Never throws.
Status PortFailed(const char* what) noexcept {
    const DWORD error = GetLastError();
    try {
        if (DeviceGoneError(error)) return Status::Gone(OsErrorOf(error), what);
        return Status::Os(OsErrorOf(error), what);
    } catch (const std::bad_alloc&) {
        return Status::Fail(Fault::NoMemory, std::string());
    }
}

Status NoPort() {
    return Status::Fail(Fault::BadArgument, "the port is not open");
}

}  // namespace

Status SerialOpenComPort(unsigned number, SerialHandle* port) {
    *port = SerialHandle{};
    const std::string name = ComPortName(number);
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    const bool opened = h != INVALID_HANDLE_VALUE && h != nullptr;
    NoteComPortOpen(number, opened);
    if (!opened) return LastComPortOpen();
    port->value = h;
    return Status::Ok();
}

Status SerialSetTimeouts(SerialHandle port, const SerialTimeouts& timeouts) {
    if (!port) return NoPort();
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = timeouts.nReadInterval;
    t.ReadTotalTimeoutMultiplier = timeouts.nReadPerByte;
    t.ReadTotalTimeoutConstant = timeouts.nReadConstant;
    t.WriteTotalTimeoutMultiplier = timeouts.nWritePerByte;
    t.WriteTotalTimeoutConstant = timeouts.nWriteConstant;
    if (!SetCommTimeouts(Os(port), &t)) return PortFailed("cannot set the port's time-outs");
    return Status::Ok();
}

Status SerialSetLine(SerialHandle port, std::uint32_t baudRate) {
    if (!port) return NoPort();
    DCB dcb{};
    dcb.DCBlength = 28;
    if (!GetCommState(Os(port), &dcb)) return PortFailed("cannot read the line settings");
    SetCameraLineFormat(dcb, baudRate);
    if (!SetCommState(Os(port), &dcb)) return PortFailed("cannot set the line");
    return Status::Ok();
}

Status SerialWrite(SerialHandle port, const void* data, std::uint32_t count,
                   std::uint32_t* written) {
    *written = 0;
    if (!port) return NoPort();
    DWORD accepted = 0;
    const BOOL ok = WriteFile(Os(port), data, count, &accepted, nullptr);
    *written = accepted;
    if (!ok) return PortFailed("cannot write to the port");
    return Status::Ok();
}

Status SerialRead(SerialHandle port, void* buffer, std::uint32_t count, std::uint32_t* got) {
    *got = 0;
    if (!port) return NoPort();
    DWORD arrived = 0;
    const BOOL ok = ReadFile(Os(port), buffer, count, &arrived, nullptr);
    *got = arrived;
    if (!ok) return PortFailed("cannot read from the port");
    return Status::Ok();
}

Status SerialInputCount(SerialHandle port, std::uint32_t* count) {
    *count = 0;
    if (!port) return NoPort();
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(Os(port), &errors, &status)) return PortFailed("cannot query the port");
    *count = status.cbInQue;
    return Status::Ok();
}

Status SerialPurge(SerialHandle port) {
    if (!port) return NoPort();
    // Two calls, receive queue first; neither result changes what follows.
    PurgeComm(Os(port), PURGE_RXCLEAR);
    PurgeComm(Os(port), PURGE_TXCLEAR);
    return Status::Ok();
}

Status SerialClose(SerialHandle port) {
    if (!port) return NoPort();
    if (!CloseHandle(Os(port))) return PortFailed("cannot close the port");
    return Status::Ok();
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

bool IsDeviceGone(const Status& failure) {
    return failure.fault() == Fault::NotFound && failure.osError() != 0;
}

}  // namespace lmr::platform
