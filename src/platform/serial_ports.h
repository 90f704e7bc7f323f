// Which device each COM port number leads to, and why the last attempt to
// open one failed.
//
// The library names ports COM1 to COM9. On POSIX, COMn is the device named
// by the environment variable LMR_COMn, else /dev/ttyS<n-1>. On Windows,
// COMn is the device named by LMR_COMn when it is set (so "\\.\COM12" or any
// other device name reaches CreateFileA through one of the nine numbers),
// else COMn itself. A host that knows a device by its name binds it to a
// number by setting the variable before it opens the camera.
#pragma once

#include <string>

#include "platform/status.h"

namespace lmr::platform {

// The name the serial layer hands to CreateFileA for COMn (1 to 9).
std::string ComPortName(unsigned number);
// The device COMn leads to, for messages: the LMR_COMn value, else the
// system's default device for that number.
std::string ComPortDevice(unsigned number);
// "COM2 (/dev/ttyUSB0)": the port and its device, for messages.
std::string ComPortLabel(unsigned number);

// Records the outcome of opening COMn, right after the open call; on a
// failure the cause is read from the operating system's last error.
void NoteComPortOpen(unsigned number, bool opened);
// The cause of the last failed open of a COM port on this thread, or ok when
// the last open worked (or none was tried since ResetComPortOpen).
const Status& LastComPortOpen();
void ResetComPortOpen();
// For the platform's own backends: records a cause found while opening.
void SetComPortOpen(Status status);

}  // namespace lmr::platform
