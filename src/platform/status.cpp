#include "platform/status.h"

#include <cctype>
#include <cstring>

#if defined(_WIN32)
#include "platform/win32.h"
#else
#include <sys/resource.h>

#include <cerrno>
#endif

namespace lmr {

namespace {

std::string OsText(std::uint32_t err) {
#if defined(_WIN32)
    char buf[256] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             err, 0, buf, sizeof buf, nullptr);
    while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == '.'))
        buf[--n] = '\0';
    if (n == 0) return "error " + std::to_string(err);
    return buf;
#else
    char buf[256] = {};
    // The GNU variant may return a static string instead of filling buf.
    const char* text = strerror_r(static_cast<int>(err), buf, sizeof buf);
    std::string s = text != nullptr ? text : "error " + std::to_string(err);
    if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    // A file stopped by the process's file-size limit (ulimit -f), not by a
    // full disk: the limit says what to raise.
    struct rlimit limit;
    if (err == EFBIG && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        s += " (this process may write files of at most " + std::to_string(limit.rlim_cur) +
             " bytes: ulimit -f)";
    return s;
#endif
}

thread_local Status tLastFailure;
thread_local Status tLastWarning;

}  // namespace

std::string Status::Describe() const {
    if (ok()) return "no failure";
    std::string out;
    if (!where_.empty()) out = where_ + ": ";
    out += reason_;
    if (fault_ == Fault::Os && osError_ != 0) {
        if (!reason_.empty()) out += ": ";
        out += OsText(osError_);
    }
    if (cause_ != nullptr) out += ": " + cause_->Describe();
    return out;
}

std::uint32_t Status::RootOsError() const {
    for (const Status* s = this; s != nullptr; s = s->cause()) {
        if (s->fault_ == Fault::Os && s->osError_ != 0) return s->osError_;
    }
    return 0;
}

const Status& LastFailure() {
    return tLastFailure;
}
void SetLastFailure(Status status) {
    tLastFailure = std::move(status);
}
void ClearLastFailure() noexcept {
    tLastFailure = Status();
}

const Status& LastWarning() {
    return tLastWarning;
}
void SetLastWarning(Status status) {
    tLastWarning = std::move(status);
}
void ClearLastWarning() {
    tLastWarning = Status();
}

}  // namespace lmr
