#include "link/port_gone.h"

#include <utility>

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

namespace lmr::link {

namespace {
// One port per process, used from one thread at a time.
Status gGone;
}  // namespace

void NotePortGone(Status cause) {
    if (gGone.ok()) gGone = std::move(cause);
}

const Status& PortGone() {
    return gGone;
}

bool IsPortGone() {
    return !gGone.ok();
}

void ClearPortGone() {
    gGone = Status();
}

bool IsDeviceGoneError(uint32_t error) {
    switch (error) {
        // What Windows serial drivers give once a USB adapter is pulled out
        // (access denied and aborted operations from most of them), and
        // what the POSIX backend gives for a hang-up or EIO (a general
        // failure).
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

}  // namespace lmr::link
