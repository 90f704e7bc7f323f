#if !defined(_WIN32)
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "lumora/cause.h"
#include "lumora/rotate_options.h"
#include "output_target.h"
#include "progress_bar.h"
#include "return_code_names.h"
#include "turn_names.h"

namespace lmr_cli {

namespace {

// Turns held before their group is put in place: each keeps a file open, so
// a group takes at most a quarter of the files the process may open.
size_t HeldAtMost() {
    size_t most = 64;
#if !defined(_WIN32)
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        most = static_cast<size_t>(limit.rlim_cur / 4);
    most = std::clamp<size_t>(most, 8, 256);
#endif
    return most;
}

// What a turn that succeeded did that the user should know, on standard
// error: a thumbnail carried unchanged, or a picture re-coded, with the two
// ways to keep every sample.
void ReportTurnNote(const std::string& file) {
    if (!lmr_rotate_recoded()) {
        ReportNote(lmr_rotate_warning, "turning", file);
        return;
    }
    std::fprintf(stderr,
                 "lmr: turning %s: %s; --trim drops the partial edge and keeps every other "
                 "sample, --perfect refuses such a turn\n",
                 file.c_str(), LibraryLine(lmr_rotate_warning, file).c_str());
}

// Reports a held turn that failed when its group was put in place.
void LMR_CALL ReportHeldTurn(const char* file, int16_t result, void*) {
    if (result == LMR_OK) return;
    ReportFailureWithCause("turning", file, result);
    ExitStatus() = 1;
}

#if !defined(_WIN32)
// Waits until the entries of `folder` are on the disk; false (errno set) when
// the folder cannot be opened or synced.
bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

// True when two of `files` are one file (by another name, or the same name
// twice): turns side by side would then race for it.
bool NamesOneFileTwice(const std::vector<std::string>& files) {
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const std::string& file : files) {
        struct stat st;
        if (::stat(file.c_str(), &st) == 0 && !seen.insert({st.st_dev, st.st_ino}).second)
            return true;
    }
    return false;
}

// Turning processes for a batch in place when -j is not given: one for every
// processor this process may run on, up to kAutoJobsAtMost, and none with
// fewer than kAutoPicturesPerJob pictures to turn (a process of its own is
// not worth it for a few).
constexpr size_t kAutoJobsAtMost = 8;
constexpr size_t kAutoPicturesPerJob = 8;

size_t AutomaticJobs(size_t pictures) {
    long processors = 0;
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) processors = CPU_COUNT(&set);
    if (processors <= 0) processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    size_t jobs = processors > 0 ? static_cast<size_t>(processors) : 1;
    jobs = std::min({jobs, kAutoJobsAtMost, pictures / kAutoPicturesPerJob});
    return std::max<size_t>(jobs, 1);
}

std::string FolderOf(const std::string& file) {
    const std::string folder = std::filesystem::path(file).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Turns `count` files in `workers` processes of their own side by side (the
// library serves one thread of a process at a time), each taking the next
// file not yet taken, through turnAll(take, turned, withBar). `turned`
// receives which files were turned; false when the processes could not be
// had or one ended other than by returning.
template <class TurnAll>
bool TurnSideBySide(size_t workers, size_t count, unsigned& options, TurnAll& turnAll,
                    std::vector<char>& turned) {
    // Side by side, each turn needs a temporary name of its own.
    options |= LMR_ROTATE_OWN_TEMPORARY;
    using Counter = std::atomic<size_t>;
    static_assert(Counter::is_always_lock_free, "the counter is shared between processes");
    const size_t size = sizeof(Counter) + count;
    void* area = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) {
        std::fprintf(stderr, "lmr: turning side by side: %s\n", std::strerror(errno));
        return false;
    }
    Counter* next = new (area) Counter(0);
    char* shared = static_cast<char*>(area) + sizeof(Counter);
    auto take = [next] { return next->fetch_add(1); };
    std::fflush(nullptr);
    std::vector<pid_t> children;
    bool ok = true;
    for (size_t w = 0; w < workers; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            turnAll(take, shared, false);
            std::fflush(nullptr);
            ::_exit(ExitStatus());
        }
        if (pid < 0) break;  // those started share out the files
        children.push_back(pid);
    }
    if (children.empty()) turnAll(take, shared, true);
    for (const pid_t pid : children) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status)) {
            std::fprintf(stderr, "lmr: turning side by side: a turning process ended abnormally\n");
            ok = false;
        } else if (WEXITSTATUS(status) != 0) {
            ExitStatus() = 1;
        }
    }
    std::copy(shared, shared + count, turned.begin());
    ::munmap(area, size);
    return ok;
}
#endif

}  // namespace

void AddRotateCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand(
        "rotate",
        "Turn JPEG pictures losslessly, with their thumbnails and picture information.\n"
        "A turn applies to the picture as it is shown: a picture whose EXIF orientation\n"
        "says it is stored turned is set upright first, and its orientation becomes 1.\n"
        "TURN is 90, cw or right (clockwise, as jpegtran -rotate 90), 270, ccw or left\n"
        "(counter-clockwise), 180; flip-h and flip-v mirror left to right and top to\n"
        "bottom, transpose and transverse about a diagonal; 0 copies; auto sets pictures\n"
        "upright from their EXIF orientation (pictures already upright are left untouched).");
    static std::string turn;
    static std::vector<std::string> files;
    static std::string output;
    static bool trim = false;
    static unsigned jobs = 0;  // not given: chosen for the batch
    static bool preserve = false;
    static bool perfect = false;
    static bool optimize = false;
    cmd->add_option("TURN", turn, TurnNames())
        ->required()
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                TurnRequest request;
                if (ParseTurn(value, request)) return {};
                return "'" + value + "' is not a turn: give " + TurnNames();
            },
            TurnChoices()));
    cmd->add_option("FILE", files, "Pictures, turned in place unless -o is given")->required();
    cmd->add_option("-o,--output", output, "Write the turned picture here (one FILE only)");
    cmd->add_option("-j,--jobs", jobs,
                    "Turn up to this many pictures at a time (default: in place, one for each\n"
                    "processor up to 8, with at least 8 pictures for each; -j 1 turns one\n"
                    "after another with a progress bar)")
        ->check(CLI::Range(1u, 64u));
    cmd->add_flag("--trim", trim,
                  "Drop the partial edge blocks that the turn would move to the left or top:\n"
                  "a fully lossless turn, a few pixels smaller");
    cmd->add_flag("--perfect", perfect,
                  "Refuse a turn that would re-code the picture (its size is not whole MCUs\n"
                  "and the turn moves the partial edge to the left or top), as jpegtran\n"
                  "-perfect does");
    cmd->add_flag("--optimize", optimize,
                  "Build the Huffman tables of each turned picture from its own data:\n"
                  "a smaller file, the same picture");
    cmd->add_flag("--preserve", preserve,
                  "Keep each picture's modification and access times (as cp -p)");
    cmd->callback([] {
        if (!output.empty() && files.size() != 1) {
            throw CLI::ValidationError("--output", "takes exactly one FILE");
        }
        const std::string foreign = ForeignExtension(output, OutputKind::Jpeg);
        if (!foreign.empty()) throw CLI::ValidationError("--output", foreign);
        // "-": the turned picture is written whole to standard output.
        const bool toStdout = !output.empty() && NamesStandardOutput(output);
        if (toStdout) ClaimStandardOutput();
        const std::string target = output.empty() ? output
                                   : toStdout     ? StandardOutputStaging()
                                                  : FollowLinks(output);
        TurnRequest request;
        ParseTurn(turn, request);
        const int16_t degrees = request.nDegrees;
        unsigned options = request.nOptions;
        if (trim) options |= LMR_ROTATE_TRIM;
        if (preserve) options |= LMR_ROTATE_PRESERVE;
        if (perfect) options |= LMR_ROTATE_PERFECT;
        if (optimize) options |= LMR_ROTATE_OPTIMIZE;
        // A new file that changes no sample is a copy of the source, as cp makes it.
        options |= LMR_ROTATE_COPY_UNCHANGED;
        // Several pictures in place: each picture's data is on the disk before
        // it replaces its source, and each folder's entries are synced once at
        // the end instead of after every picture. Turns are held and put in
        // place in groups whose data is made durable in one round (Windows:
        // one after another, each replacing its source before the next).
        const bool batch = output.empty() && files.size() > 1;
#if !defined(_WIN32)
        if (batch) options |= LMR_ROTATE_SYNC_FOLDER_LATER | LMR_ROTATE_HOLD;
#endif
        // Turns the files whose numbers `take` gives, each marked in
        // `turned` when it was turned, with a progress bar when asked for.
        const size_t heldAtMost = HeldAtMost();
        auto turnAll = [&](auto take, char* turned, bool withBar) {
            size_t held = 0;
            for (size_t i; (i = take()) < files.size();) {
                const std::string& file = files[i];
                std::optional<ProgressBar> bar;
                if (withBar) bar.emplace("turning " + file);
                const int16_t rc =
                    lmr_rotate_file(file.c_str(), target.empty() ? nullptr : target.c_str(),
                                    degrees, options, bar ? bar->Callback() : nullptr);
                bar.reset();
                // A held turn that fails later is reported then; its folder
                // is synced all the same.
                turned[i] = rc == LMR_OK;
                if (rc == LMR_OK) ReportTurnNote(file);
                if (rc != LMR_OK) {
                    ReportFailureWithCause("turning", file, rc);
                    ExitStatus() = 1;
                } else if ((options & LMR_ROTATE_HOLD) && ++held == heldAtMost) {
                    lmr_rotate_commit_held(ReportHeldTurn, nullptr);
                    held = 0;
                }
            }
            if (options & LMR_ROTATE_HOLD) lmr_rotate_commit_held(ReportHeldTurn, nullptr);
        };
        std::vector<char> turned(files.size(), 0);
        size_t first = 0;
        auto inOrder = [&first] { return first++; };
        std::string why;
        if (toStdout) {
            turnAll(inOrder, turned.data(), true);
            if (turned[0] && !SendToStandardOutput(target, why)) {
                ReportProblem("turning " + files[0], why);
                ExitStatus() = 1;
            }
            return;
        }
#if defined(_WIN32)
        (void)batch;
        turnAll(inOrder, turned.data(), true);
#else
        // Turns of one file side by side would race for it: such a batch is
        // turned in one process, in order.
        const size_t asked = jobs != 0 ? jobs : batch ? AutomaticJobs(files.size()) : 1;
        const size_t workers =
            asked > 1 && NamesOneFileTwice(files) ? 1 : std::min<size_t>(asked, files.size());
        if (workers <= 1) {
            turnAll(inOrder, turned.data(), true);
        } else if (!TurnSideBySide(workers, files.size(), options, turnAll, turned)) {
            ExitStatus() = 1;
        }
        if (!batch) return;
        std::set<std::string> folders;
        for (size_t i = 0; i < files.size(); ++i)
            if (turned[i]) folders.insert(FolderOf(files[i]));
        for (const std::string& folder : folders) {
            if (!SyncFolder(folder)) {
                std::fprintf(stderr, "lmr: syncing the folder %s: %s\n", folder.c_str(),
                             std::strerror(errno));
                ExitStatus() = 1;
            }
        }
#endif
    });
}

}  // namespace lmr_cli
