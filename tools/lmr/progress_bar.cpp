#include "progress_bar.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lmr_os.h"
#include "lumora/tool_options.h"

namespace lmr_cli {
namespace {

ProgressBar* g_current = nullptr;
ProgressMode g_mode = ProgressMode::Auto;
int g_index = 0, g_count = 0;
// Set while a drawn line waits for its end; the signal handler reads it.
volatile sig_atomic_t g_lineOpen = 0;

void EndLineOnSignal() {
    if (g_lineOpen) {
        g_lineOpen = 0;
        const ssize_t ignored = ::write(STDERR_FILENO, "\n", 1);
        (void)ignored;
    }
}

#if defined(_WIN32)
bool OnConsoleEvent(bool) {
    EndLineOnSignal();
    return false;  // the next handler, then the default, ends the process
}
void WatchSignals() {
    static bool installed = false;
    if (!installed) AddConsoleEventHandler(OnConsoleEvent);
    installed = true;
}
#else
struct sigaction g_next[3];
constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int sig) {
    EndLineOnSignal();
    // Then whatever was there before (the download clean-up, or the default).
    for (int i = 0; i < 3; ++i)
        if (kSignals[i] == sig) ::sigaction(sig, &g_next[i], nullptr);
    ::raise(sig);
}

// Put in front of the handlers present now; again whenever another handler
// was installed since, so that the line ends before they run.
void WatchSignals() {
    for (int i = 0; i < 3; ++i) {
        struct sigaction now;
        if (::sigaction(kSignals[i], nullptr, &now) != 0 || now.sa_handler == OnSignal) continue;
        if (now.sa_handler == SIG_IGN) continue;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        if (::sigaction(kSignals[i], &sa, &g_next[i]) != 0) continue;
    }
}
#endif

// The columns of the terminal on stderr; 80 when it does not say.
int TerminalWidth() {
    const int columns = ConsoleColumns();
    return columns != 0 ? columns : 80;
}

}  // namespace

void SetProgressMode(ProgressMode mode) {
    g_mode = mode;
}

void SetProgressPosition(int index, int count) {
    g_index = index;
    g_count = count;
}

std::string ByteSize(long long bytes) {
    char text[32];
    if (bytes < 1000) {
        std::snprintf(text, sizeof text, "%lld byte%s", bytes, bytes == 1 ? "" : "s");
    } else if (bytes < 1000 * 1000) {
        std::snprintf(text, sizeof text, "%.0f kB", static_cast<double>(bytes) / 1e3);
    } else if (bytes < 1000LL * 1000 * 1000) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    }
    return text;
}

std::string Duration(long long seconds) {
    char text[32];
    if (seconds < 60)
        std::snprintf(text, sizeof text, "%lld s", seconds);
    else if (seconds < 3600)
        std::snprintf(text, sizeof text, "%lld min %02lld s", seconds / 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld h %02lld min", seconds / 3600, seconds / 60 % 60);
    return text;
}

ProgressBar::ProgressBar(std::string label, bool transfer)
    : strLabel(std::move(label)), bTransfer(transfer) {
    if (g_count > 0)
        strLabel = std::to_string(g_index) + " of " + std::to_string(g_count) + "  " + strLabel;
    bActive = g_mode == ProgressMode::Always ||
              (g_mode == ProgressMode::Auto && isatty(STDERR_FILENO) != 0);
    if (!bActive) return;
    g_current = this;
    WatchSignals();
    tStart = tDrawn = std::chrono::steady_clock::now();
}

void EndProgressLine() {
    if (!g_lineOpen) return;
    g_lineOpen = 0;
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

ProgressBar::~ProgressBar() {
    if (!bActive) return;
    EndProgressLine();
    if (g_current == this) g_current = nullptr;
}

ProgressCallback ProgressBar::Callback() const {
    return bActive ? &ProgressBar::OnProgress : nullptr;
}

void LMR_CALL ProgressBar::OnProgress(int16_t percent) {
    if (g_current != nullptr) g_current->Draw(percent);
}

std::string ProgressBar::Line(const std::string& label, int percent, long long total,
                              double elapsed, int width) {
    constexpr int kBar = 12;
    std::string bar = " [";
    const int filled = percent * kBar / 100;
    for (int i = 0; i < kBar; ++i) bar += i < filled ? '#' : '.';
    char text[16];
    std::snprintf(text, sizeof text, "] %3d%%", percent);
    bar += text;
    std::vector<std::string> parts;  // after the bar, most wanted first
    if (total > 0) {
        const long long done = total * percent / 100;
        parts.push_back("  " + ByteSize(done) + " of " + ByteSize(total));
        // A rate needs a moment of data; before that it would only jump about.
        if (elapsed >= 0.5 && done > 0) {
            const double rate = static_cast<double>(done) / elapsed;
            parts.push_back("  " + ByteSize(static_cast<long long>(rate)) + "/s");
            if (percent < 100)
                parts.push_back("  " +
                                Duration(static_cast<long long>(
                                    static_cast<double>(total - done) / rate + 0.5)) +
                                " left");
        }
    }
    // One line of the terminal, never more (a wrapped line cannot be redrawn):
    // the label gives way first, down to 12 columns, then the last parts.
    constexpr size_t kLabelLeast = 12, kLabelMost = 24;
    const size_t room = width > 1 ? static_cast<size_t>(width - 1) : 79;
    auto tailSize = [&] {
        size_t n = bar.size();
        for (const std::string& p : parts) n += p.size();
        return n;
    };
    while (!parts.empty() && tailSize() + kLabelLeast > room) parts.pop_back();
    const size_t labelWidth =
        std::clamp(room > tailSize() ? room - tailSize() : 0, kLabelLeast, kLabelMost);
    std::string line = label.size() > labelWidth ? label.substr(0, labelWidth - 1) + "~" : label;
    line.resize(labelWidth, ' ');
    line += bar;
    for (const std::string& p : parts) line += p;
    if (line.size() > room) line.resize(room);
    return line;
}

void ProgressBar::Draw(int16_t percent) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    const auto now = std::chrono::steady_clock::now();
    // Every new percentage, and the rate at least twice a second.
    if (percent == nLast && now - tDrawn < std::chrono::milliseconds(500)) return;
    nLast = percent;
    tDrawn = now;
    const double elapsed = std::chrono::duration<double>(now - tStart).count();
    const long long total = bTransfer ? lmr_transfer_size() : 0;
    // \r and erase to the end of the line: a shorter line leaves no rest.
    std::fprintf(stderr, "\r%s\033[K",
                 Line(strLabel, percent, total, elapsed, TerminalWidth()).c_str());
    std::fflush(stderr);
    g_lineOpen = 1;
}

}  // namespace lmr_cli
