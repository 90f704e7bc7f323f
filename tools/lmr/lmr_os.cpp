/*
 * Wraps the system calls that differ between Windows and POSIX, with one set of definitions for
 * each. They cover console events, processes, moving and flushing files, file times, the console's
 * width and starting a browser. Callers get plain results; only the Windows half keeps state, the
 * table of console handlers.
 */
#include "lmr_os.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
// After windows.h.
#include <shellapi.h>
#include <tlhelp32.h>
#include <io.h>

#include <chrono>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
extern char** environ;
#endif

namespace lmr_cli {

#if defined(_WIN32)
namespace {

// The size of the handler table. Each slot needs its own instance of the routine below, so a
// larger number also needs more entries in kRoutines.
constexpr int kSlots = 4;
ConsoleEventHandler g_handlers[kSlots] = {};
int g_added = 0;

// The system takes a plain routine per handler: one for each slot (its
// result is the system's int-sized truth value).
template <int N>
int WINAPI Slot(DWORD event) {
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    // FALSE, from an empty slot or a handler that declines, passes the event on to the next
    // routine.
    return g_handlers[N] != nullptr && g_handlers[N](interrupt) ? TRUE : FALSE;
}
constexpr PHANDLER_ROUTINE kRoutines[kSlots] = {Slot<0>, Slot<1>, Slot<2>, Slot<3>};

// True when `pid` is in the system's list of processes.
bool Listed(DWORD pid) {
    HANDLE list = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (list == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32 entry = {};
    // Process32First fails when the size is not filled in.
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
    // With the table full a further handler is not added.
    if (g_added == kSlots) return;
    // The handler is stored before its routine is registered, because an event may arrive on
    // another thread straight away.
    g_handlers[g_added] = handler;
    SetConsoleCtrlHandler(kRoutines[g_added], TRUE);
    ++g_added;
}

bool ProcessAlive(long pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // One that is not ours to open still runs when the system lists it.
    if (process == nullptr) return Listed(static_cast<DWORD>(pid));
    DWORD code = 0;
    // An ended process can still be opened while someone holds a handle to it, so opening it is
    // not proof enough; the exit code decides.
    const bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return alive;
}

bool MoveReplacing(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool FlushToDisk(const std::string& path) {
    // FlushFileBuffers needs a handle with write access, although nothing is written here.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool flushed = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return flushed;
}

bool FlushToDisk(int fd) {
    return ::_commit(fd) == 0;
}

std::string ResolvedPath(const std::string& path) {
    return path;
}

bool IsFolderSeparator(char c) {
    return c == '/' || c == '\\';
}

bool LinkNoReplace(const std::string&, const std::string&, int& err) {
    // False with err 0 says that linking is not to be had here, as opposed to a link that failed
    // for a reason.
    err = 0;
    return false;
}

bool SetFileTime(const std::string& path, long long when) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    const auto sys = std::chrono::system_clock::now();
    // The file clock and the system clock may count from different starts, so the time is carried
    // over as a distance from now: a moment one hour ago becomes the file clock's now less one
    // hour.
    fs::last_write_time(
        path, now + (std::chrono::system_clock::from_time_t(static_cast<time_t>(when)) - sys), ec);
    return !ec;
}

int ConsoleColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 0;
}

bool OpenBrowser(const std::string& url) {
    ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return true;
}

void ReapBrowsers() {}
#else
bool ProcessAlive(long pid) {
    // Signal 0 only tests for the process. EPERM means that it exists but belongs to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool MoveReplacing(const char* from, const char* to) {
    return std::rename(from, to) == 0;
}

bool FlushToDisk(const std::string& path) {
    // Reading rights are enough for fsync, and a folder can be opened this way too.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = ::fsync(fd) == 0;
    // close may change errno, so the value fsync left is put back for the caller.
    const int error = errno;
    ::close(fd);
    errno = error;
    return flushed;
}

bool FlushToDisk(int fd) {
    return ::fsync(fd) == 0;
}

std::string ResolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    // A path that cannot be resolved, such as one that does not exist, comes back unchanged.
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

bool IsFolderSeparator(char c) {
    return c == '/';
}

bool LinkNoReplace(const std::string& temp, const std::string& target, int& err) {
    // link fails when the target exists, where rename would replace it. On success both names mean
    // the same file, and the temporary one is dropped.
    if (::link(temp.c_str(), target.c_str()) == 0) {
        ::unlink(temp.c_str());
        return true;
    }
    err = errno;
    // These say that a hard link cannot be made here, so err becomes 0; others, such as EEXIST for
    // a taken name, reach the caller.
    if (err == EPERM || err == ENOTSUP || err == EXDEV) err = 0;
    return false;
}

bool SetFileTime(const std::string& path, long long when) {
    struct timeval tv[2];
    tv[0].tv_sec = static_cast<time_t>(when);
    tv[0].tv_usec = 0;
    // The first entry is the access time, the second the modification time; both get the same
    // value.
    tv[1] = tv[0];
    return ::utimes(path.c_str(), tv) == 0;
}

int ConsoleColumns() {
    struct winsize size;
    // stderr is asked, so the width is still known when stdout goes to a pipe. 0 means unknown.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 0;
}

bool OpenBrowser(const std::string& url) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The browser's output goes to /dev/null, so that it does not mix with lmr's own.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char program[] = "xdg-open";
    // argv takes pointers to writable characters, hence the copy of the address.
    std::string arg = url;
    char* argv[] = {program, arg.data(), nullptr};
    pid_t pid = 0;
    // True says only that the program was started, not that a page opened. Its process is left for
    // ReapBrowsers to collect.
    const bool started = posix_spawnp(&pid, program, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

void ReapBrowsers() {
    // WNOHANG keeps this from blocking: the loop ends when no child has finished or none is left.
    // It collects any ended child, so it must not run while RunHook waits for its own.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}
#endif

}  // namespace lmr_cli
