// HANDLE registry, CloseHandle and the thread's last error.
#include "platform/posix/kernel_object.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace lmr::platform::posix {

namespace {

// Kept per thread, so an error set on one thread does not overwrite what another is about to read.
thread_local DWORD t_nLastError = NO_ERROR;

std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}

// The map is created on first use and never destroyed, so handles still resolve while static
// objects are torn down at exit. Callers hold RegistryMutex for as long as they use the map or an
// iterator into it.
std::unordered_map<void*, ObjectRef>& Registry() {
    static auto* map = new std::unordered_map<void*, ObjectRef>();
    return *map;
}

}  // namespace

// Catches a descriptor that was not closed explicitly, as when AdoptDescriptor drops an object it
// could not register. The result of the close is lost here.
KernelObject::~KernelObject() {
    if (fd >= 0) CloseNow();
}

bool KernelObject::CloseNow() {
    if (fd < 0) return true;
    const int f = fd;
    // Forgotten before the close, whatever its outcome: the system may give the same number out
    // again at once, and a second call or the destructor would then close an unrelated descriptor.
    fd = -1;
    // A close interrupted by a signal has still released the descriptor on
    // Linux; only a real I/O error counts as a failure.
    if (::close(f) != 0 && errno != EINTR) return false;
    return true;
}

// The handle is the object's own address, which stays unique while registered because the map's
// reference keeps the object alive. It is read first, since the move leaves `object` null.
HANDLE RegisterObject(ObjectRef object) {
    void* key = object.get();
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry()[key] = std::move(object);
    return key;
}

// Returns a copy of the reference, so the object outlives the lock even when another thread
// unregisters the handle meanwhile.
ObjectRef LookupObject(HANDLE handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        auto it = Registry().find(handle);
        if (it != Registry().end()) return it->second;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

ObjectRef LookupSerialPort(HANDLE handle) {
    ObjectRef object = LookupObject(handle);
    if (object && object->kind != ObjectKind::SerialPort) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

// Leaves the last error alone; CloseHandle sets it. Of two threads closing one handle, only one
// gets the object.
ObjectRef UnregisterObject(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(handle);
    if (it == Registry().end()) return nullptr;
    ObjectRef object = std::move(it->second);
    Registry().erase(it);
    return object;
}

DWORD ErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return NO_ERROR;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ELOOP:
            return ERROR_ACCESS_DENIED;
        case EROFS:
            return ERROR_WRITE_PROTECT;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case EWOULDBLOCK:
            return ERROR_SHARING_VIOLATION;
        case EBUSY:
            return ERROR_BUSY;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EFBIG:
            return ERROR_FILE_TOO_LARGE;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case EIO:
            return ERROR_GEN_FAILURE;
        case ENXIO:
        case ENODEV:
            return ERROR_FILE_NOT_FOUND;
        case ENOTSUP:
            return ERROR_NOT_SUPPORTED;
        case EPIPE:
            return ERROR_BROKEN_PIPE;
        case ETIMEDOUT:
            return ERROR_SEM_TIMEOUT;
        default:
            return ERROR_GEN_FAILURE;
    }
}

void SetLastErrorFromErrno(int error) {
    SetLastError(ErrorFromErrno(error));
}

// Checks the immediate parent with stat: "/a/b/" loses its trailing slash and is cut to "/a",
// while "/x" is checked against "/". A bare name has no directory part, so only the file can be
// missing.
DWORD MissingPathError(const char* name) {
    std::string dir(name);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
    dir.resize(slash == 0 ? 1 : slash);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}

int64_t MonotonicMicros() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before multiplying, so the product is 64-bit: 2 s and 345678 ns give 2000345.
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace lmr::platform::posix

using namespace lmr::platform::posix;

extern "C" {

DWORD GetLastError(void) {
    return t_nLastError;
}

void SetLastError(DWORD error) {
    t_nLastError = error;
}

BOOL CloseHandle(HANDLE object) {
    if (object == GetCurrentThread()) return TRUE;  // a pseudo-handle: nothing to close
    ObjectRef ref = UnregisterObject(object);
    if (!ref) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Both hooks work on the open descriptor, so they must run before CloseNow. An error from
    // FileBeforeClose is held until the descriptor is closed, and a failed close takes precedence
    // over it.
    if (ref->kind == ObjectKind::SerialPort) SerialBeforeClose(*ref);
    const DWORD naming = ref->kind == ObjectKind::File ? FileBeforeClose(*ref) : NO_ERROR;
    if (!ref->CloseNow()) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    if (naming != NO_ERROR) {
        SetLastError(naming);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
