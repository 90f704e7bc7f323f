// The objects behind file and serial-port HANDLEs, their registry, and the
// translation of errno values into Win32 error codes.
#ifndef LMR_PLATFORM_POSIX_KERNEL_OBJECT_H
#define LMR_PLATFORM_POSIX_KERNEL_OBJECT_H

#include <cstdint>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>

#include "platform/win32.h"

namespace lmr::platform::posix {

enum class ObjectKind { File, SerialPort };

struct SerialState {
    COMMTIMEOUTS timeouts{};  // all 0 after opening, as on Windows
    int nDtrControl = DTR_CONTROL_ENABLE;
    int nRtsControl = RTS_CONTROL_ENABLE;
    // Line error counters as last reported by ClearCommError.
    uint32_t nOverruns = 0, nParityErrors = 0, nFrameErrors = 0, nBreaks = 0;
};

// A file whose pages go to the device as they fill (WriteBehind): the span
// written since the last start of writeback, and how many bytes it took.
struct WriteBehindState {
    bool bOn = false;
    int64_t nLow = 0, nHigh = 0;
    uint64_t nUnsent = 0;
};

struct KernelObject {
    ObjectKind kind = ObjectKind::File;
    int fd = -1;
    bool bCanRead = false;
    bool bCanWrite = false;
    bool bCanDelete = false;      // opened with DELETE access
    bool bNameless = false;       // a temporary file that gets strName when closed
    bool bDeletePending = false;  // marked for deletion: removed (or never named) at close
    std::string strName;          // the name the file was opened or created under
    WriteBehindState writeBehind;
    SerialState serial;

    KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    ~KernelObject();
    // Closes the descriptor now; false (errno set) when close failed.
    bool CloseNow();
};

using ObjectRef = std::shared_ptr<KernelObject>;

// Takes ownership and returns the new HANDLE.
HANDLE RegisterObject(ObjectRef object);

// Gives the open descriptor `fd` to a new object of `kind`, which `fill`
// completes, and registers it: the new HANDLE. Without memory for it,
// INVALID_HANDLE_VALUE with ERROR_NOT_ENOUGH_MEMORY, and the descriptor (with
// the lock it holds) is closed all the same, never kept.
template <typename Fill>
HANDLE AdoptDescriptor(ObjectKind kind, int fd, Fill&& fill) {
    ObjectRef object;
    try {
        object = std::make_shared<KernelObject>();
    } catch (const std::bad_alloc&) {
        ::close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    object->kind = kind;
    object->fd = fd;  // from here the object closes it
    try {
        fill(*object);
        return RegisterObject(std::move(object));
    } catch (const std::bad_alloc&) {
        object.reset();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
}
// The object behind a HANDLE, or null (ERROR_INVALID_HANDLE set) for null,
// INVALID_HANDLE_VALUE, a closed handle or anything else.
ObjectRef LookupObject(HANDLE handle);
// As LookupObject, but only a serial port.
ObjectRef LookupSerialPort(HANDLE handle);
// Removes the handle; the object, or null when the handle is not registered.
ObjectRef UnregisterObject(HANDLE handle);

// Win32 error code for an errno value.
DWORD ErrorFromErrno(int error);
// ERROR_PATH_NOT_FOUND when a directory on the way to `name` is missing,
// otherwise ERROR_FILE_NOT_FOUND.
DWORD MissingPathError(const char* name);
// SetLastError(ErrorFromErrno(error)) in one call.
void SetLastErrorFromErrno(int error);

// Serial ports (serial.cpp).
// True when `name` names a serial port; `number` receives n of COMn.
bool ParseComPortName(const char* name, unsigned* number);
HANDLE OpenComPort(unsigned number, DWORD access);
BOOL SerialRead(KernelObject& port, void* buffer, DWORD count, DWORD* read);
BOOL SerialWrite(KernelObject& port, const void* buffer, DWORD count, DWORD* written);
BOOL SerialFlush(KernelObject& port);
void SerialBeforeClose(KernelObject& port);

// Files (files.cpp): gives a temporary file its name, or removes a file
// marked for deletion, just before the descriptor closes. NO_ERROR or the
// error CloseHandle reports.
DWORD FileBeforeClose(KernelObject& file);

// Write-behind (writeback.cpp): notes `count` bytes just written ending at the
// file's position, and starts the writeback of what was written since the
// last start once that is a step's worth.
void NoteWrittenBehind(KernelObject& file, size_t count);

// Monotonic time in microseconds.
int64_t MonotonicMicros();

}  // namespace lmr::platform::posix

#endif  // LMR_PLATFORM_POSIX_KERNEL_OBJECT_H
