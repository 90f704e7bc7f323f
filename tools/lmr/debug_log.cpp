/*
 * Keeps a debug log of the library's trace lines in a temporary file beside the wanted log, and
 * moves it to its final name at the end. StartDebugLog opens the file, installs the interrupt
 * handlers and turns the trace on; FinishDebugLog undoes the trace, flushes and renames. If an
 * interrupt comes first, the handler does the rename, with g_pending telling it whether a
 * temporary file is waiting.
 */
#include "debug_log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "lmr_os.h"
#include "lumora/lumora.h"
#include "lumora/trace.h"

namespace lmr_cli {
namespace {

constexpr size_t kPathMax = 4096;
FILE* g_log = nullptr;
// Plain buffers: the signal handler renames what is there.
char g_temp[kPathMax];
char g_target[kPathMax];
volatile sig_atomic_t g_pending = 0;

void LMR_CALL OnTraceLine(void* context, const char* line) {
    std::fprintf(static_cast<FILE*>(context), "%s\n", line);
    // Flushed line by line: the log is read when the program hangs or dies.
    std::fflush(static_cast<FILE*>(context));
}

#if defined(_WIN32)
bool OnConsoleEvent(bool) {
    if (g_pending) {
        g_pending = 0;
        if (g_log != nullptr) std::fflush(g_log);
        MoveReplacing(g_temp, g_target);
    }
    return false;
}
void WatchSignals() {
    AddConsoleEventHandler(OnConsoleEvent);
}
#else
constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_before[3];

// After the rename the action that was in force before is put back and the signal raised again, so
// the process ends, or an earlier handler runs, as if this one had not been there. The signal is
// blocked while its handler runs, so the raised one arrives on return.
void OnSignal(int sig) {
    // Every line is flushed already; rename is safe in a handler.
    if (g_pending) {
        g_pending = 0;
        MoveReplacing(g_temp, g_target);
    }
    for (int i = 0; i < 3; ++i)
        if (kSignals[i] == sig) ::sigaction(sig, &g_before[i], nullptr);
    ::raise(sig);
}
void WatchSignals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &sa, &g_before[i]);
}
#endif

// The slash is kept, so a name can be appended directly: "logs/a.txt" gives "logs/", and "a.txt"
// gives an empty string, meaning the current folder.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool StartDebugLog(const std::string& path, std::string& why) {
    // One log at a time, since the stream and both names are globals. The longest path accepted is
    // 4031 characters, as 4032 + 64 reaches kPathMax.
    if (g_log != nullptr || path.empty() || path.size() + 64 >= kPathMax) {
        why = "cannot write a log to '" + path + "'";
        return false;
    }
    // Through a symbolic link, the log goes where it leads.
    const std::string target = ResolvedPath(path);
    const std::string temp =
        FolderOf(target) + ".lmr-debug-" + std::to_string(::getpid()) + ".part";
    // O_EXCL makes the open fail rather than write into a file that already has this name.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        why = "cannot write the log beside " + path + ": " + std::strerror(errno);
        return false;
    }
    g_log = ::fdopen(fd, "w");
    if (g_log == nullptr) {
        why = std::string("cannot write the log: ") + std::strerror(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    std::snprintf(g_temp, sizeof g_temp, "%s", temp.c_str());
    std::snprintf(g_target, sizeof g_target, "%s", target.c_str());
    // Set only after both names are complete, since from here on a handler may rename with them.
    g_pending = 1;
    WatchSignals();
    int16_t major = 0, minor = 0;
    LMR_GetAPIVersion(&major, &minor);
    const std::time_t now = std::time(nullptr);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", std::localtime(&now));
    std::fprintf(g_log, "lmr %s, library interface %d.%d, started %s\n", LMR_TOOL_VERSION, major,
                 minor, when);
    std::fflush(g_log);
    lmr_set_trace(&OnTraceLine, g_log);
    return true;
}

bool FinishDebugLog(std::string& why) {
    if (g_log == nullptr) return true;
    // The trace is detached before the stream is closed; a later line would otherwise be written
    // to a closed file.
    lmr_set_trace(nullptr, nullptr);
    const bool written = std::fflush(g_log) == 0 && FlushToDisk(::fileno(g_log));
    // Saved because fclose may change errno before the message below is built.
    const int err = errno;
    std::fclose(g_log);
    g_log = nullptr;
    g_pending = 0;
    if (!written || !MoveReplacing(g_temp, g_target)) {
        why = std::string("cannot write the log ") + g_target + ": " +
              std::strerror(written ? errno : err);
        ::unlink(g_temp);
        return false;
    }
    return true;
}

}  // namespace lmr_cli
