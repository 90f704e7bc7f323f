// The test shims beneath the Win32 subset: fault injection and the thread
// priority log.
//
// A test program that links this layer has its calls of the functions below
// routed here by the linker, and the shim calls the real function:
// - with GNU ld on POSIX, --wrap=NAME sends every reference to NAME to
//   __wrap_NAME, and __real_NAME reaches our own implementation;
// - with MinGW (32-bit) the library calls the system through its import
//   slots (__imp__NAME@N); --wrap on those slots sends the calls to a slot
//   of ours that points at the shim, and __real_ reaches the system's slot.
// The options come with the CMake target `lmr_platform_shims`. The library's
// objects are the ones that ship; only the test program's link differs.
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <unordered_map>
#include <vector>

#include "support/platform_shims/fault_injection.h"
#include "support/platform_shims/thread_priority_log.h"

#if defined(_WIN32) && defined(_WIN64)
#error "the platform shims know the 32-bit Windows import slots only"
#endif

// SHIM(name) is the function the calls reach, REAL(name) the one they were
// meant for.
#if defined(_WIN32)
#define LMR_SHIM_ROUTE(name, bytes)                                                          \
    extern "C" decltype(&::name) lmr_real_##name __asm__("___real__imp__" #name "@" #bytes); \
    extern "C" {                                                                             \
    static decltype(::name) lmr_shim_##name;                                                 \
    }                                                                                        \
    extern "C" decltype(&::name)                                                             \
        const lmr_slot_##name __asm__("___wrap__imp__" #name "@" #bytes) = &lmr_shim_##name;
#define SHIM(name) lmr_shim_##name
#define REAL(name) lmr_real_##name
#else
#define LMR_SHIM_ROUTE(name, bytes)            \
    extern "C" decltype(::name) __real_##name; \
    extern "C" decltype(::name) __wrap_##name;
#define SHIM(name) __wrap_##name
#define REAL(name) __real_##name
#endif

LMR_SHIM_ROUTE(CreateFileA, 28)
LMR_SHIM_ROUTE(ReadFile, 20)
LMR_SHIM_ROUTE(WriteFile, 20)
LMR_SHIM_ROUTE(SetFilePointer, 16)
LMR_SHIM_ROUTE(SetEndOfFile, 4)
LMR_SHIM_ROUTE(FlushFileBuffers, 4)
LMR_SHIM_ROUTE(CloseHandle, 4)
LMR_SHIM_ROUTE(DeleteFileA, 4)
LMR_SHIM_ROUTE(MoveFileA, 8)
LMR_SHIM_ROUTE(MoveFileExA, 12)
LMR_SHIM_ROUTE(ReplaceFileA, 24)
LMR_SHIM_ROUTE(GlobalAlloc, 8)
LMR_SHIM_ROUTE(GlobalReAlloc, 12)
LMR_SHIM_ROUTE(GlobalLock, 4)
LMR_SHIM_ROUTE(SetThreadPriority, 8)

namespace lmr::platform {

namespace {

constexpr size_t kCallKinds = static_cast<size_t>(FaultCall::GlobalLock) + 1;

struct FaultRule {
    bool bActive = false;
    unsigned nFirst = 0;  // 1-based call number of the first failure
    unsigned nCount = 0;  // 0: unbounded
    DWORD nError = NO_ERROR;
    bool bKill = false;  // the failing call kills the process instead
};

struct ActionRule {
    unsigned nCall = 0;  // 1-based call number; 0: none
    void (*action)() = nullptr;
};

struct FaultPlan {
    FaultRule rules[kCallKinds]{};
    ActionRule actions[kCallKinds]{};
    unsigned calls[kCallKinds]{};
    bool bDiskLimit = false;
    uint64_t nDiskBytesLeft = 0;
};

FaultPlan& Plan() {
    static auto* plan = new FaultPlan();
    return *plan;
}

// The handles CreateFileA gave out, true for files, false for serial ports.
std::unordered_map<HANDLE, bool>& Handles() {
    static auto* handles = new std::unordered_map<HANDLE, bool>();
    return *handles;
}

bool IsFile(HANDLE handle) {
    const auto it = Handles().find(handle);
    return it != Handles().end() && it->second;
}

bool IsCom(const char* s) {
    return (s[0] == 'C' || s[0] == 'c') && (s[1] == 'O' || s[1] == 'o') &&
           (s[2] == 'M' || s[2] == 'm');
}

// "COM1".."COM9" (with an optional colon) and "\\.\COMn" name serial ports.
bool IsComPortName(const char* name) {
    if (strncmp(name, "\\\\.\\", 4) == 0)
        return IsCom(name + 4) && name[7] >= '0' && name[7] <= '9';
    if (!IsCom(name) || name[3] < '1' || name[3] > '9') return false;
    return name[4] == '\0' || (name[4] == ':' && name[5] == '\0');
}

// A crash or a power cut: nothing more of this process runs.
[[noreturn]] void KillNow() {
#if defined(_WIN32)
    ::_exit(3);
#else
    ::raise(SIGKILL);
    ::_exit(137);
#endif
}

// Counts this call of `call`, runs its action when one is due (before the
// call, unless `actionLater` is given to take it), and tells whether it must
// fail; the error is then set.
bool Enter(FaultCall call, void (**actionLater)() = nullptr) {
    FaultPlan& plan = Plan();
    const size_t i = static_cast<size_t>(call);
    const unsigned n = ++plan.calls[i];
    ActionRule& action = plan.actions[i];
    if (action.nCall == n && action.action != nullptr) {
        if (actionLater != nullptr)
            *actionLater = action.action;
        else
            action.action();
    }
    const FaultRule& rule = plan.rules[i];
    if (!rule.bActive || n < rule.nFirst) return false;
    if (rule.nCount != 0 && n - rule.nFirst >= rule.nCount) return false;
    if (rule.bKill) KillNow();
    SetLastError(rule.nError);
    return true;
}

constexpr size_t kHistoryLimit = 4096;

struct PriorityLog {
    bool bReset = false;
    int nHighest = THREAD_PRIORITY_NORMAL;
    std::vector<int> history;
};

thread_local PriorityLog t_log;

}  // namespace

void InjectFault(FaultCall call, unsigned nth, DWORD error, unsigned count) {
    const size_t i = static_cast<size_t>(call);
    FaultRule& rule = Plan().rules[i];
    rule.bActive = true;
    rule.nFirst = Plan().calls[i] + (nth == 0 ? 1 : nth);
    rule.nCount = count;
    rule.nError = error;
}

void InjectKill(FaultCall call, unsigned nth) {
    const size_t i = static_cast<size_t>(call);
    FaultRule& rule = Plan().rules[i];
    rule = FaultRule();
    rule.bActive = true;
    rule.bKill = true;
    rule.nFirst = Plan().calls[i] + (nth == 0 ? 1 : nth);
    rule.nCount = 1;
}

void InjectDiskFullAfter(uint64_t bytes) {
    Plan().bDiskLimit = true;
    Plan().nDiskBytesLeft = bytes;
}

void InjectAction(FaultCall call, unsigned nth, void (*action)()) {
    const size_t i = static_cast<size_t>(call);
    Plan().actions[i].nCall = Plan().calls[i] + (nth == 0 ? 1 : nth);
    Plan().actions[i].action = action;
}

void ClearFaults() {
    Plan() = FaultPlan();
}

unsigned FaultCallCount(FaultCall call) {
    return Plan().calls[static_cast<size_t>(call)];
}

std::vector<int> ThreadPriorityHistory() {
    return t_log.history;
}

void ResetThreadPriorityHistory() {
    t_log.history.clear();
    t_log.nHighest = GetThreadPriority(GetCurrentThread());
    t_log.bReset = true;
}

int HighestThreadPriority() {
    return t_log.bReset ? t_log.nHighest : GetThreadPriority(GetCurrentThread());
}

}  // namespace lmr::platform

using lmr::platform::Enter;
using lmr::platform::FaultCall;
using lmr::platform::Handles;
using lmr::platform::IsComPortName;
using lmr::platform::IsFile;
using lmr::platform::Plan;

extern "C" {

HANDLE WINAPI SHIM(CreateFileA)(LPCSTR name, DWORD access, DWORD shareMode,
                                LPSECURITY_ATTRIBUTES security, DWORD creation,
                                DWORD flagsAndAttributes, HANDLE templateFile) {
    const bool file = name != nullptr && *name != '\0' && !IsComPortName(name) &&
                      !(flagsAndAttributes & FILE_FLAG_OVERLAPPED);
    if (file && Enter(FaultCall::CreateFile)) return INVALID_HANDLE_VALUE;
    HANDLE handle = REAL(CreateFileA)(name, access, shareMode, security, creation,
                                      flagsAndAttributes, templateFile);
    if (handle != INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        Handles()[handle] = file;
        SetLastError(error);
    }
    return handle;
}

BOOL WINAPI SHIM(ReadFile)(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read,
                           LPOVERLAPPED overlapped) {
    if (IsFile(file) && Enter(FaultCall::ReadFile)) {
        if (read) *read = 0;
        return FALSE;
    }
    return REAL(ReadFile)(file, buffer, count, read, overlapped);
}

BOOL WINAPI SHIM(WriteFile)(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written,
                            LPOVERLAPPED overlapped) {
    if (!IsFile(file)) return REAL(WriteFile)(file, buffer, count, written, overlapped);
    void (*action)() = nullptr;
    if (Enter(FaultCall::WriteFile, &action)) {
        if (written) *written = 0;
        return FALSE;
    }
    auto& plan = Plan();
    DWORD allowed = count;
    bool full = false;
    if (plan.bDiskLimit && count > plan.nDiskBytesLeft) {
        allowed = static_cast<DWORD>(plan.nDiskBytesLeft);
        full = true;
    }
    DWORD done = 0;
    BOOL ok = TRUE;
    if (action != nullptr) {
        // Half the bytes are out when the action runs.
        const DWORD half = allowed / 2;
        DWORD first = 0;
        ok = REAL(WriteFile)(file, buffer, half, &first, overlapped);
        done = first;
        action();
        if (ok && allowed > half) {
            DWORD rest = 0;
            ok = REAL(WriteFile)(file, static_cast<const char*>(buffer) + half, allowed - half,
                                 &rest, overlapped);
            done += rest;
        }
    } else if (allowed > 0 || !full) {
        ok = REAL(WriteFile)(file, buffer, allowed, &done, overlapped);
    }
    if (plan.bDiskLimit)
        plan.nDiskBytesLeft -= done < plan.nDiskBytesLeft ? done : plan.nDiskBytesLeft;
    if (written) *written = done;
    if (ok && full) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return ok;
}

DWORD WINAPI SHIM(SetFilePointer)(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    if (IsFile(file) && Enter(FaultCall::SetFilePointer)) return INVALID_SET_FILE_POINTER;
    return REAL(SetFilePointer)(file, distance, distanceHigh, method);
}

BOOL WINAPI SHIM(SetEndOfFile)(HANDLE file) {
    if (IsFile(file) && Enter(FaultCall::SetEndOfFile)) return FALSE;
    return REAL(SetEndOfFile)(file);
}

BOOL WINAPI SHIM(FlushFileBuffers)(HANDLE file) {
    if (IsFile(file) && Enter(FaultCall::FlushFileBuffers)) return FALSE;
    return REAL(FlushFileBuffers)(file);
}

BOOL WINAPI SHIM(CloseHandle)(HANDLE object) {
    const auto it = Handles().find(object);
    if (it == Handles().end()) return REAL(CloseHandle)(object);
    Handles().erase(it);
    // Closed all the same, as a failing CloseHandle does on Windows.
    const bool fail = Enter(FaultCall::CloseHandle);
    const DWORD error = GetLastError();
    if (!REAL(CloseHandle)(object)) return FALSE;
    if (fail) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI SHIM(DeleteFileA)(LPCSTR name) {
    if (name != nullptr && Enter(FaultCall::DeleteFile)) return FALSE;
    return REAL(DeleteFileA)(name);
}

BOOL WINAPI SHIM(MoveFileA)(LPCSTR from, LPCSTR to) {
    if (from != nullptr && to != nullptr && Enter(FaultCall::MoveFile)) return FALSE;
    return REAL(MoveFileA)(from, to);
}

BOOL WINAPI SHIM(MoveFileExA)(LPCSTR from, LPCSTR to, DWORD flags) {
    if (from != nullptr && to != nullptr && Enter(FaultCall::MoveFile)) return FALSE;
    return REAL(MoveFileExA)(from, to, flags);
}

BOOL WINAPI SHIM(ReplaceFileA)(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags,
                               LPVOID exclude, LPVOID reserved) {
    if (replaced != nullptr && replacement != nullptr && Enter(FaultCall::MoveFile)) return FALSE;
    return REAL(ReplaceFileA)(replaced, replacement, backup, flags, exclude, reserved);
}

HGLOBAL WINAPI SHIM(GlobalAlloc)(UINT flags, SIZE_T bytes) {
    if (Enter(FaultCall::GlobalAlloc)) return nullptr;
    return REAL(GlobalAlloc)(flags, bytes);
}

HGLOBAL WINAPI SHIM(GlobalReAlloc)(HGLOBAL block, SIZE_T bytes, UINT flags) {
    // Changing a block's attributes allocates nothing.
    if (!(flags & GMEM_MODIFY) && Enter(FaultCall::GlobalReAlloc)) return nullptr;
    return REAL(GlobalReAlloc)(block, bytes, flags);
}

LPVOID WINAPI SHIM(GlobalLock)(HGLOBAL block) {
    if (Enter(FaultCall::GlobalLock)) return nullptr;
    return REAL(GlobalLock)(block);
}

BOOL WINAPI SHIM(SetThreadPriority)(HANDLE thread, int priority) {
    const int before = GetThreadPriority(GetCurrentThread());
    if (!REAL(SetThreadPriority)(thread, priority)) return FALSE;
    if (thread == GetCurrentThread()) {
        auto& log = lmr::platform::t_log;
        if (!log.bReset) {
            log.bReset = true;
            log.nHighest = before;
        }
        if (priority > log.nHighest) log.nHighest = priority;
        if (log.history.size() >= lmr::platform::kHistoryLimit)
            log.history.erase(log.history.begin(),
                              log.history.begin() + lmr::platform::kHistoryLimit / 2);
        log.history.push_back(priority);
    }
    return TRUE;
}

}  // extern "C"
