#include "console_events.h"

#if defined(_WIN32)
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>
#else
#include <signal.h>

#include <cerrno>
#endif

namespace lmr_cli {

#if defined(_WIN32)
namespace {

constexpr int kSlots = 4;
ConsoleEventHandler g_handlers[kSlots] = {};
int g_added = 0;

// The system takes a plain routine per handler: one for each slot (its
// result is the system's int-sized truth value).
template <int N>
int WINAPI Slot(DWORD event) {
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    return g_handlers[N] != nullptr && g_handlers[N](interrupt) ? TRUE : FALSE;
}
constexpr PHANDLER_ROUTINE kRoutines[kSlots] = {Slot<0>, Slot<1>, Slot<2>, Slot<3>};

// True when `pid` is in the system's list of processes.
bool Listed(DWORD pid) {
    HANDLE list = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (list == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (bool more = Process32First(list, &entry) != 0; more && !found;
         more = Process32Next(list, &entry) != 0)
        found = entry.th32ProcessID == pid;
    CloseHandle(list);
    return found;
}

}  // namespace

void AddConsoleEventHandler(ConsoleEventHandler handler) {
    if (g_added == kSlots) return;
    g_handlers[g_added] = handler;
    SetConsoleCtrlHandler(kRoutines[g_added], TRUE);
    ++g_added;
}

bool ProcessAlive(long pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // One that is not ours to open still runs when the system lists it.
    if (process == nullptr) return Listed(static_cast<DWORD>(pid));
    DWORD code = 0;
    const bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return alive;
}
#else
bool ProcessAlive(long pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
#endif

}  // namespace lmr_cli
