// Faults injected beneath the Win32 calls, so that tests can show how the
// library behaves when a file cannot be written, a disk fills up or memory
// runs out. Only the POSIX implementation offers them; nothing in the
// library itself uses them.
#ifndef LMR_PLATFORM_FAULT_INJECTION_H
#define LMR_PLATFORM_FAULT_INJECTION_H

#include "platform/win32.h"

#if !defined(_WIN32)

#include <cstdint>

namespace lmr::platform {

enum class FaultCall {
    CreateFile,  // files only, not serial ports
    ReadFile,    // files only
    WriteFile,   // files only; the failing call writes nothing
    SetFilePointer,
    SetEndOfFile,
    FlushFileBuffers,
    CloseHandle,  // the handle is closed all the same, as on Windows
    DeleteFile,
    MoveFile,  // MoveFileA and MoveFileExA
    GlobalAlloc,
    GlobalReAlloc,
    GlobalLock,
};

// From now on, the `nth` call (1 = the next one) of `call` and the
// `count` - 1 calls after it fail with `error` and change nothing.
// count 0 means every call from the nth on.
void InjectFault(FaultCall call, unsigned nth, DWORD error, unsigned count = 1);

// The `nth` call (1 = the next one) of `call` kills the process with SIGKILL
// before it does anything: a crash or a power cut at that very moment.
void InjectKill(FaultCall call, unsigned nth);

// WriteFile on files succeeds until `bytes` more bytes have been written in
// all; the write that would pass that limit writes what fits and fails with
// ERROR_DISK_FULL, and so does every write after it.
void InjectDiskFullAfter(uint64_t bytes);

// Removes every injected fault.
void ClearFaults();

// The number of calls of `call` since the last ClearFaults, failed or not.
unsigned FaultCallCount(FaultCall call);

}  // namespace lmr::platform

#endif  // !_WIN32

#endif  // LMR_PLATFORM_FAULT_INJECTION_H
