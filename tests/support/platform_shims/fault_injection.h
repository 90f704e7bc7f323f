// Faults injected beneath the Win32 calls, so that tests can show how the
// library behaves when a file cannot be written, a disk fills up, memory runs
// out or the process dies in the middle of a write.
//
// This layer belongs to the tests alone. It sits under the same platform
// interface as the library: the test programs that link `lmr_platform_shims`
// have their calls of the Win32 subset routed through it at link time (see
// shims.cpp), so the library's code is the one that ships, unchanged, and the
// shipped library carries none of it. It works the same way on POSIX (over
// our own implementation of the subset) and on Windows (over the system's).
//
// The plan is global and unlocked: test programs call the library from one
// thread, as hosts do.
#ifndef LMR_TESTS_PLATFORM_SHIMS_FAULT_INJECTION_H
#define LMR_TESTS_PLATFORM_SHIMS_FAULT_INJECTION_H

#include <cstdint>

#include "platform/win32.h"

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
    MoveFile,  // MoveFileA, MoveFileExA and ReplaceFileA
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

// Runs `action` inside the `nth` call (1 = the next one) of `call`: a
// WriteFile on a file has then written the first half of its bytes, any other
// call has not started yet. The call goes on normally if `action` returns.
// A fault point for what cannot be injected as an error, such as the process
// being killed mid-write.
void InjectAction(FaultCall call, unsigned nth, void (*action)());

// Removes every injected fault and action and resets the counts.
void ClearFaults();

// The number of calls of `call` since the last ClearFaults, failed or not.
unsigned FaultCallCount(FaultCall call);

}  // namespace lmr::platform

#endif  // LMR_TESTS_PLATFORM_SHIMS_FAULT_INJECTION_H
