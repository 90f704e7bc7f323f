/*
 * Turns a Win32 error number into the one the host system uses for the same failure. On Windows it
 * passes unchanged; elsewhere a switch picks an errno value. LastOsError reads the thread's last
 * error, so it must run before another call replaces it.
 */
#include "platform/os_error.h"

#include <cerrno>

#include "platform/win32.h"

namespace lmr {

std::uint32_t OsErrorOf(std::uint32_t error) {
#ifdef _WIN32
    return error;
#else
    // Several numbers share one result: ERROR_SHARING_VIOLATION and ERROR_BUSY both give EBUSY, so
    // the mapping cannot be reversed.
    switch (error) {
        case ERROR_SUCCESS:
            return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EBUSY;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_BUSY:
            return EBUSY;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_TOO_LARGE:
            return EFBIG;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
        case ERROR_NEGATIVE_SEEK:
            return EINVAL;
        case ERROR_NOT_SUPPORTED:
            return ENOTSUP;
        // An unlisted error still comes out as a failure, not as 0.
        default:
            return EIO;
    }
#endif
}

std::uint32_t LastOsError() {
    return OsErrorOf(GetLastError());
}

}  // namespace lmr
