// The line format the camera speaks, set into a device control block read
// from the port: the rate, 8 data bits, no parity, one stop bit, and every
// setting that would change, drop or hold back bytes turned off. Inside the
// platform layer only (and its tests): the block is the system's.
#pragma once

#include "platform/win32.h"

namespace lmr::platform {

void SetCameraLineFormat(DCB& dcb, DWORD baudRate);

}  // namespace lmr::platform
