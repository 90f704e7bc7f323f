#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "lumora/cause.h"
#include "lumora/rotate_options.h"
#include "progress_bar.h"
#include "return_code_names.h"

namespace lmr_cli {

namespace {

// "lmr: turning a.jpg: <why> (LMR_ERR_NAME, -107)"; the library's cause names
// the file itself first, which the line already does.
void ReportTurnFailure(const std::string& file, int16_t rc) {
    std::string cause;
    const int length = lmr_failure_cause(nullptr, 0);
    if (length > 0) {
        cause.resize(static_cast<size_t>(length) + 1);
        lmr_failure_cause(cause.data(), length + 1);
        cause.resize(static_cast<size_t>(length));
    }
    const std::string prefix = file + ": ";
    if (cause.compare(0, prefix.size(), prefix) == 0) cause.erase(0, prefix.size());
    if (cause.empty()) {
        ReportFailure("turning " + file, rc);
        return;
    }
    std::fprintf(stderr, "lmr: turning %s: %s (%s, %d)\n", file.c_str(), cause.c_str(),
                 ReturnCodeName(rc), rc);
}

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

std::string FolderOf(const std::string& file) {
    const std::string folder = std::filesystem::path(file).parent_path().string();
    return folder.empty() ? "." : folder;
}

}  // namespace

void AddRotateCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand(
        "rotate",
        "Turn JPEG pictures losslessly, with their thumbnails and picture information.\n"
        "A turn applies to the picture as it is shown: a picture whose EXIF orientation\n"
        "says it is stored turned is set upright first, and its orientation becomes 1.\n"
        "TURN is 90 (counter-clockwise), 180 or 270 (clockwise); 0 copies; auto sets\n"
        "pictures upright from their EXIF orientation (pictures already upright are left\n"
        "untouched).");
    static std::string turn;
    static std::vector<std::string> files;
    static std::string output;
    static bool trim = false;
    static unsigned jobs = 1;
    // Other numbers reach the library, which says why it refuses them.
    cmd->add_option("TURN", turn, "0, 90, 180, 270 or auto")
        ->required()
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                if (value == "auto") return {};
                try {
                    size_t used = 0;
                    const int number = std::stoi(value, &used);
                    if (used == value.size() && number >= -32768 && number <= 32767) return {};
                } catch (const std::exception&) {
                }
                return "TURN is 0, 90, 180, 270 or auto, not " + value;
            },
            "0|90|180|270|auto"));
    cmd->add_option("FILE", files, "Pictures, turned in place unless -o is given")->required();
    cmd->add_option("-o,--output", output, "Write the turned picture here (one FILE only)");
    cmd->add_option("-j,--jobs", jobs, "Turn up to this many pictures at a time (default 1)")
        ->check(CLI::Range(1u, 64u));
    cmd->add_flag("--trim", trim,
                  "Drop the partial edge blocks that the turn would move to the left or top:\n"
                  "a fully lossless turn, a few pixels smaller");
    cmd->callback([] {
        if (!output.empty() && files.size() != 1) {
            throw CLI::ValidationError("--output", "takes exactly one FILE");
        }
        const bool upright = turn == "auto";
        const int16_t degrees = upright ? 0 : static_cast<int16_t>(std::stoi(turn));
        unsigned options = 0;
        if (trim) options |= LMR_ROTATE_TRIM;
        if (upright) options |= LMR_ROTATE_UPRIGHT;
        // Several pictures in place: each is on the disk before it replaces
        // its source, and each folder's entries are synced once at the end
        // instead of after every picture.
        const bool batch = output.empty() && files.size() > 1;
        if (batch) options |= LMR_ROTATE_SYNC_FOLDER_LATER;
        const size_t workers = std::min<size_t>(jobs, files.size());
        // Side by side, each turn needs a temporary name of its own.
        if (workers > 1) options |= LMR_ROTATE_OWN_TEMPORARY;
        std::vector<char> turned(files.size(), 0);
        std::mutex reporting;
        std::atomic<size_t> next{0};
        auto work = [&](bool withBar) {
            for (size_t i; (i = next.fetch_add(1)) < files.size();) {
                const std::string& file = files[i];
                // One bar per process: side by side the turns show none.
                std::optional<ProgressBar> bar;
                if (withBar) bar.emplace("turning " + file);
                const int16_t rc =
                    lmr_rotate_file(file.c_str(), output.empty() ? nullptr : output.c_str(),
                                    degrees, options, bar ? bar->Callback() : nullptr);
                turned[i] = rc == LMR_OK;
                if (rc != LMR_OK) {
                    // The cause is the calling thread's: it is read here.
                    const std::lock_guard<std::mutex> lock(reporting);
                    ReportTurnFailure(file, rc);
                    ExitStatus() = 1;
                }
            }
        };
        if (workers <= 1) {
            work(true);
        } else {
            std::vector<std::thread> pool;
            for (size_t w = 0; w < workers; ++w) pool.emplace_back(work, false);
            for (std::thread& t : pool) t.join();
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
    });
}

}  // namespace lmr_cli
