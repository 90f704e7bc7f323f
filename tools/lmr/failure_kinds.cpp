/*
 * Turns the library's record of its last failure into yes-or-no answers and short texts. The
 * folder and permission questions compare the system error that LastOsError fetches with fixed
 * lists, one for Windows and one for other systems. They describe the latest failure, so ask them
 * before the next library call.
 */
#include "failure_kinds.h"

#include <cerrno>

#include "lumora/cause.h"
#include "text.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace lmr_cli {

namespace {

// Gives 0 when the last failure did not come from the system; 0 is on none of the lists below.
unsigned LastOsError() {
    unsigned error = 0;
    return lmr_failure_kind(&error) == LMR_FAILURE_OS ? error : 0;
}

std::string Words(unsigned error) {
#if defined(_WIN32)
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "no space left on device";
        case ERROR_ACCESS_DENIED:
            return "permission denied";
        case ERROR_WRITE_PROTECT:
            return "the disk is write-protected";
        default:
            return "error " + std::to_string(error);
    }
#else
    return OsErrorText(static_cast<int>(error));
#endif
}

}  // namespace

std::string FolderFull() {
    const unsigned error = LastOsError();
#if defined(_WIN32)
    const bool full = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
#else
    const bool full = error == ENOSPC || error == EDQUOT;
#endif
    return full ? Words(error) : std::string();
}

std::string FolderUnwritable() {
    const unsigned error = LastOsError();
#if defined(_WIN32)
    const bool unwritable = error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
#else
    const bool unwritable = error == EACCES || error == EPERM || error == EROFS;
#endif
    return unwritable ? Words(error) : std::string();
}

bool CameraStoppedAnswering(int16_t rc) {
    // These two codes settle it alone, without the counting call below.
    if (rc == LMR_ERR_NO_RESPONSE || rc == LMR_ERR_NOT_OPEN) return true;
    if (LMR_IsCameraOpen() != 1) return true;
    // These kinds may come from the line or from this one call, so a count of the pictures
    // decides: a negative one means no answer.
    switch (lmr_failure_kind(nullptr)) {
        case LMR_FAILURE_NO_ANSWER:
        case LMR_FAILURE_PROTOCOL:
        case LMR_FAILURE_OS:
        case LMR_FAILURE_INTERNAL:
        case LMR_FAILURE_NONE:
            // The next call runs the library's check of the camera, which
            // reopens the connection when it can.
            return LMR_GetNumberPicturesTaken() < 0;
        default:
            return false;
    }
}

bool PermissionDenied() {
    const unsigned error = LastOsError();
#if defined(_WIN32)
    return error == ERROR_ACCESS_DENIED;
#else
    return error == EACCES || error == EPERM;
#endif
}

}  // namespace lmr_cli
