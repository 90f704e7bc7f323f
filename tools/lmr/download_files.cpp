#include "download_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "lmr_os.h"
#include "output_target.h"

namespace lmr_cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = ".lmr-download-";
constexpr int kMaxTemps = 4;
constexpr size_t kPathMax = 4096;
// Plain buffers: the signal handler may only unlink what is already there.
char g_temps[kMaxTemps][kPathMax];
// Read by the handler while the main code may be changing it, hence sig_atomic_t. A nonzero entry
// means that the name in the same slot of g_temps is complete.
volatile sig_atomic_t g_used[kMaxTemps];
unsigned g_sequence = 0;

void UnlinkWithParts(const char* path) {
    ::unlink(path);
    // The library writes into a file without a name, or, where the file
    // system cannot make one, into "." + name + ".lmr~" beside it.
    size_t folder = 0;
    for (size_t i = 0; path[i] != '\0'; ++i)
        if (IsFolderSeparator(path[i])) folder = i + 1;
    char part[kPathMax + 16];
    std::snprintf(part, sizeof part, "%.*s.%s.lmr~", static_cast<int>(folder), path, path + folder);
    ::unlink(part);
}

#if defined(_WIN32)
// Ctrl-C, Ctrl-Break or the console closing: the files go, then the
// default handler ends the process.
bool OnConsoleEvent(bool) {
    for (int i = 0; i < kMaxTemps; ++i)
        if (g_used[i]) UnlinkWithParts(g_temps[i]);
    return false;
}
#else
constexpr int kCleanupSignals[3] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_before[3];  // what ran before ours: it runs after it

void OnSignal(int sig) {
    for (int i = 0; i < kMaxTemps; ++i)
        if (g_used[i]) UnlinkWithParts(g_temps[i]);
    for (int i = 0; i < 3; ++i)
        if (kCleanupSignals[i] == sig) ::sigaction(sig, &g_before[i], nullptr);
    ::raise(sig);
}
#endif

std::string OsError(int err, const std::string& path) {
    return path + ": " + std::strerror(err);
}

// The four-iterator form of std::equal also returns false when one file is a prefix of the other.
// A file that cannot be opened counts as different, so PlaceDownload goes on to the next name.
bool SameContent(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    std::istreambuf_iterator<char> ex, ey;
    return std::equal(std::istreambuf_iterator<char>(x), ex, std::istreambuf_iterator<char>(y), ey);
}

// The number goes before the extension: "pics/a.jpg" with 2 gives "pics/a-2.jpg".
std::string Numbered(const std::string& target, int n) {
    const fs::path p(target);
    const std::string stem = p.stem().string(), ext = p.extension().string();
    return (p.parent_path() / (stem + "-" + std::to_string(n) + ext)).string();
}

// Moves temp to target only when target does not exist.
bool MoveNoReplace(const std::string& temp, const std::string& target, int& err) {
    if (LinkNoReplace(temp, target, err)) return true;
    if (err != 0) return false;
    std::error_code ec;
    if (fs::exists(target, ec)) {
        err = EEXIST;
        return false;
    }
    if (std::rename(temp.c_str(), target.c_str()) == 0) return true;
    err = errno;
    return false;
}

bool CopyInto(const std::string& temp, const std::string& target, int& err) {
    std::ifstream in(temp, std::ios::binary);
    const int fd = ::open(target.c_str(), O_WRONLY);
    if (!in || fd < 0) {
        err = errno;
        if (fd >= 0) ::close(fd);
        return false;
    }
    char buf[65536];
    bool ok = true;
    while (ok && in) {
        in.read(buf, sizeof buf);
        const std::streamsize got = in.gcount();
        for (std::streamsize done = 0; ok && done < got;) {
            // At most the buffer: Windows counts in an unsigned int.
            const auto n = ::write(fd, buf + done, static_cast<unsigned>(got - done));
            if (n < 0) {
                if (errno == EINTR) continue;
                err = errno;
                ok = false;
            } else {
                done += n;
            }
        }
    }
    if (::close(fd) != 0 && ok) {
        err = errno;
        ok = false;
    }
    return ok;
}

}  // namespace

void InstallTemporaryCleanup() {
    static bool installed = false;
    if (installed) return;
    installed = true;
#if defined(_WIN32)
    AddConsoleEventHandler(OnConsoleEvent);
#else
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 3; ++i) {
        ::sigaction(kCleanupSignals[i], &sa, &g_before[i]);
        // The temporary files are gone: the run cannot go on.
        if (g_before[i].sa_handler == SIG_IGN) g_before[i].sa_handler = SIG_DFL;
    }
#endif
}

void RemoveLeftovers(const std::string& dir) {
    std::error_code ec;
    const size_t prefix = std::strlen(kPrefix);
    for (fs::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        // The library's own file beside one of ours: "." + ours + ".lmr~".
        if (name.size() > 6 && name[0] == '.' && name.compare(name.size() - 5, 5, ".lmr~") == 0)
            name = name.substr(1, name.size() - 6);
        // The number after the prefix is the process id from NewTemporary; strtol stops at the
        // dash that follows it. Names without a positive id are left alone, as are this process's
        // own files.
        if (name.compare(0, prefix, kPrefix) != 0) continue;
        const long pid = std::strtol(name.c_str() + prefix, nullptr, 10);
        if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
        // A run that is still going keeps its files.
        if (ProcessAlive(pid)) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

// The process id keeps runs apart and the counter keeps names within one run apart, as in
// ".lmr-download-123-1.part". The file itself is not created here.
std::string NewTemporary(const std::string& dir) {
    const std::string name =
        (fs::path(dir.empty() ? "." : dir) / (std::string(kPrefix) + std::to_string(::getpid()) +
                                              "-" + std::to_string(++g_sequence) + ".part"))
            .string();
    for (int i = 0; i < kMaxTemps; ++i) {
        if (!g_used[i] && name.size() < kPathMax) {
            // The name is copied before the slot is marked, since the handler uses each marked
            // slot. With no free slot, or a path too long for one, the name is returned
            // unregistered.
            std::memcpy(g_temps[i], name.c_str(), name.size() + 1);
            g_used[i] = 1;
            break;
        }
    }
    return name;
}

void DropTemporary(const std::string& temp) {
    UnlinkWithParts(temp.c_str());
    for (int i = 0; i < kMaxTemps; ++i)
        if (g_used[i] && temp == g_temps[i]) g_used[i] = 0;
}

// A target that does not exist yet is fine, so a failing stat gives the empty answer. Links are
// followed, so a link to a folder is refused like the folder.
std::string UnwritableTarget(const std::string& target) {
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) return std::string();
    if (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return std::string();
    return target + ": " + (S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file") +
           ", nothing written";
}

std::string TemporaryFolderFor(const std::string& named) {
    if (NamesStandardOutput(named)) {
        std::error_code ec;
        const fs::path folder = fs::temp_directory_path(ec);
        return ec ? std::string(".") : folder.string();
    }
    const std::string parent = fs::path(FollowLinks(named)).parent_path().string();
    return parent.empty() ? std::string(".") : parent;
}

Placement PlaceDownload(const std::string& temp, const std::string& named, bool keepOthers) {
    Placement out;
    out.path = named;
    if (!keepOthers && NamesStandardOutput(named)) {
        std::string why;
        if (named == "-") out.path = "standard output";
        if (SendToStandardOutput(temp, why))
            out.eHow = Placed::Replaced;
        else
            out.error = why;
        DropTemporary(temp);
        return out;
    }
    // A link the user named stays a link: the file it leads to is replaced.
    const std::string target = keepOthers ? named : FollowLinks(named);
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    int err = 0;
    if (exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        // Written through, never replaced: -o /dev/null and pipes work.
        if (CopyInto(temp, target, err)) {
            out.eHow = Placed::Replaced;
        } else {
            out.error = OsError(err, target);
        }
        DropTemporary(temp);
        return out;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        out.error = UnwritableTarget(target);
        DropTemporary(temp);
        return out;
    }
    if (!keepOthers) {
        // The library does not flush a new file such as the temporary one:
        // before it replaces a picture, it is made durable here, so that a
        // crash leaves the old picture or the new one. A new name needs none.
        if (exists && !FlushToDisk(temp)) {
            out.error = OsError(errno, target);
        } else if (MoveReplacing(temp.c_str(), target.c_str())) {
            out.eHow = exists ? Placed::Replaced : Placed::New;
        } else {
            out.error = OsError(errno, target);
        }
        DropTemporary(temp);
        return out;
    }
    for (int n = 0; n < 10000; ++n) {
        const std::string name = n == 0 ? target : Numbered(target, n);
        if (MoveNoReplace(temp, name, err)) {
            out.eHow = n == 0 ? Placed::New : Placed::Renamed;
            out.path = name;
            DropTemporary(temp);
            return out;
        }
        if (err != EEXIST) {
            out.error = OsError(err, name);
            break;
        }
        if (SameContent(temp, name)) {
            out.eHow = Placed::Identical;
            out.path = name;
            break;
        }
    }
    if (out.eHow == Placed::Failed && out.error.empty()) out.error = target + ": no free name";
    DropTemporary(temp);
    return out;
}

bool MakeFolders(const std::string& dir, std::string& error) {
    std::error_code ec;
    // An empty name stands for the current folder, which needs no creating.
    if (dir.empty() || fs::is_directory(dir, ec)) return true;
    fs::create_directories(dir, ec);
    if (ec) {
        error = dir + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace lmr_cli
