// The portable part of the COM port naming, and the Windows side of it. The
// POSIX side of the open's cause is in posix/serial.cpp.
#include "platform/serial_ports.h"

#include <cstdlib>

#if defined(_WIN32)
#include "platform/win32.h"
#endif

namespace lmr::platform {

namespace {

thread_local Status tLastOpen;

std::string Variable(unsigned number) {
    const std::string name = "LMR_COM" + std::to_string(number);
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string ComPortDevice(unsigned number) {
    std::string device = Variable(number);
    if (!device.empty()) return device;
#if defined(_WIN32)
    return "COM" + std::to_string(number);
#else
    return "/dev/ttyS" + std::to_string(number == 0 ? 0 : number - 1);
#endif
}

std::string ComPortLabel(unsigned number) {
    const std::string com = "COM" + std::to_string(number);
    const std::string device = ComPortDevice(number);
    return device == com ? com : com + " (" + device + ")";
}

std::string ComPortName(unsigned number) {
#if defined(_WIN32)
    return ComPortDevice(number);
#else
    // The POSIX CreateFileA resolves COMn itself.
    return "COM" + std::to_string(number);
#endif
}

const Status& LastComPortOpen() {
    return tLastOpen;
}
void ResetComPortOpen() {
    tLastOpen = Status();
}

// Shared by both sides: the POSIX open records its own, richer cause.
void SetComPortOpen(Status status) {
    tLastOpen = std::move(status);
}

#if defined(_WIN32)
void NoteComPortOpen(unsigned number, bool opened) {
    if (opened) {
        tLastOpen = Status();
        return;
    }
    const DWORD err = GetLastError();
    const char* reason = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? "no such port"
                         : err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION
                             ? "the port is busy or not accessible"
                             : "cannot open the port";
    tLastOpen = Status::Os(err, reason, ComPortLabel(number));
}

#endif

}  // namespace lmr::platform
