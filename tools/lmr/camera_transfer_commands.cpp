// lmr camera get, get-all, sync, capture and put: pictures between the
// camera and the computer's folders.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "camera_commands.h"
#include "debug_log.h"
#include "download_files.h"
#include "download_names.h"
#include "failure_kinds.h"
#include "file_names.h"
#include "hook.h"
#include "line_health.h"
#include "lmr_os.h"
#include "lumora/tool_options.h"
#include "memory_block.h"
#include "output_target.h"
#include "picture_info_output.h"
#include "progress_bar.h"
#include "return_code_names.h"
#include "sync_state.h"
#include "text.h"

namespace lmr_cli {
namespace {

// ---- downloads (get, get-all, sync)
struct DownloadOptions {
    // Stays empty until ValidDownloadPattern fills in the default, and GetCommand::Validate uses
    // that emptiness to tell whether --filename was given.
    std::string pattern;
    bool bThumbnails = false;  // with each picture (get-all, sync)
    bool bMemory = false;
    // Read by GetAllCommand::Run, not by DownloadOne. sync sets it in the constructor, get-all
    // through --new.
    bool bNew = false;
    bool bSkipExisting = false;
    std::string hook;  // --hook: run for every file written
};

// The flag takes effect when Run hands it to SetDownloadVerify. The downloading commands do so at
// the start of Run even when it is false, because several commands can share one line and each has
// its own setting.
void AddVerifyOption(CLI::App& app, bool& verify) {
    app.add_flag("--verify", verify,
                 "Read every picture twice and compare (a third time on a difference)");
}

// The file-name pattern of a download, the default when none was given.
bool ValidDownloadPattern(DownloadOptions& opt, std::string& why) {
    // The default keeps a picture and its thumbnail apart through %k: number 1 becomes
    // pict0001.jpg or thumb0001.jpg. The default goes through the same check as a pattern the user
    // typed.
    if (opt.pattern.empty()) opt.pattern = "%k%n.jpg";
    return ValidPattern(opt.pattern, why);
}

void AddHookOption(CLI::App& app, DownloadOptions& opt) {
    app.add_option("--hook", opt.hook,
                   "Command run for every file written, given the file's name as $1 and "
                   "in LMR_FILE (never inside the command's text)");
}

// Each DownloadOne call raises exactly one of these counters by one, and it returns false exactly
// when that counter is nFailed. RecordDownload relies on this: it learns the outcome by comparing
// copies taken before and after the call.
struct Tally {
    int nNew = 0, nSkipped = 0, nFailed = 0;
};

// A folder that takes no more files (a full disk, a read-only or forbidden
// folder) ends the batch: said once, naming the picture and the folder.
bool FolderRefuses(CameraRun& run, const std::string& what, const std::string& folder, int16_t rc) {
    // An empty text from either question means no objection. With both empty the result is false
    // and nothing has been reported, so the caller must then report the failure itself.
    std::string why = FolderFull();
    if (!why.empty()) {
        why = "the disk is full (" + why + ")";
    } else if (!(why = FolderUnwritable()).empty()) {
        why = "the folder takes no new files (" + why + ")";
    } else {
        return false;
    }
    // bEnded stops the picture loops of get and get-all before their next picture. A capture
    // series stops anyway, because DownloadOne then returns false.
    run.bFailed = run.bEnded = true;
    run.report.NoteError(FailureText(what + " into " + folder, rc, why));
    ReportFailure(what + " into " + folder, rc, why);
    return true;
}

// One picture (or thumbnail) into `target` through a temporary file beside it.
bool DownloadOne(CameraRun& run, int picture, bool thumbnail, const std::string& target,
                 bool keepOthers, const DownloadOptions& opt, const tagPICTUREINFO* info,
                 Tally& tally, std::string* placedAt) {
    // The messages below cut the leading "downloading " off with substr(12), its exact length, so
    // "downloading picture 7" is printed as "picture 7". Rewording this prefix means changing
    // those numbers too.
    const std::string what = std::string("downloading ") + (thumbnail ? "thumbnail " : "picture ") +
                             std::to_string(picture);
    const std::string folder = TemporaryFolderFor(target);
    std::string error;
    if (!MakeFolders(folder, error)) {
        run.Problem(what, "cannot make the folder " + error);
        // A folder that cannot be made ends the batch, while a target that cannot be written,
        // tested next, fails this picture alone. Both are checked before the transfer, so no time
        // on the serial line is spent on a file that could not be placed.
        run.bEnded = true;
        ++tally.nFailed;
        return false;
    }
    const std::string unwritable = UnwritableTarget(target);
    if (!unwritable.empty()) {
        run.Problem(what, unwritable);
        ++tally.nFailed;
        return false;
    }
    if (opt.bSkipExisting) {
        // Existence is tested by opening for reading, so a file that is there but cannot be opened
        // does not count as existing and the download goes on. A skip here leaves *placedAt
        // untouched, and RecordDownload then falls back on the target's name.
        FILE* f = std::fopen(target.c_str(), "rb");
        if (f != nullptr) {
            std::fclose(f);
            if (!run.report.On())
                std::printf("%s: skipped, %s exists\n", what.substr(12).c_str(), target.c_str());
            ++tally.nSkipped;
            return true;
        }
    }
    RemoveLeftovers(folder);
    // The transfer writes to this name, so a broken download does not leave a partial file under
    // the target's name. The failing paths before PlaceDownload must drop it.
    const std::string temp = NewTemporary(folder);
    ProgressBar bar((thumbnail ? "thumbnail " : "picture ") + std::to_string(picture), true);
    int16_t rc;
    if (!opt.bMemory) {
        rc = LMR_GetPicture_File(static_cast<int16_t>(picture), thumbnail ? 1 : 0, temp.c_str(),
                                 bar.Callback());
    } else {
        // After LMR_OK the block belongs to this function and must be freed on both ways out,
        // whether writing it to the file worked or not.
        void* block = nullptr;
        rc = LMR_GetPicture_Memory(static_cast<int16_t>(picture), thumbnail ? 1 : 0, &block,
                                   bar.Callback());
        if (rc == LMR_OK) {
            // The transfer itself succeeded here, so rc is still LMR_OK. FolderRefuses needs a
            // failing code for its message and is given LMR_ERR_DOWNLOAD_FAILED instead.
            if (!BlockToFile(block, temp)) {
                FreeBlock(block);
                DropTemporary(temp);
                if (!FolderRefuses(run, what, folder, LMR_ERR_DOWNLOAD_FAILED))
                    run.Problem(what, "cannot write into " + folder + ": " + LastCause());
                ++tally.nFailed;
                return false;
            }
            FreeBlock(block);
        }
    }
    EndProgressLine();
    AdviseOnBadLine();
    if (rc != LMR_OK) {
        DropTemporary(temp);
        // The folder is asked first, since a full disk explains a failed transfer better than the
        // return code does. Only one of the two reports is made.
        if (!FolderRefuses(run, what, folder, rc)) run.Fail(what, rc);
        ++tally.nFailed;
        return false;
    }
    // With keepOthers a different picture already under the target's name stays, and the new one
    // is placed under another name (Renamed). From here on placed.path, not target, is the name of
    // the file.
    const Placement placed = PlaceDownload(temp, target, keepOthers);
    if (placed.eHow == Placed::Failed) {
        run.Problem(what, placed.error);
        ++tally.nFailed;
        return false;
    }
    if (placedAt != nullptr) *placedAt = placed.path;
    // The picture was transferred but its contents were already there, so it counts as skipped and
    // the result is still success. The hook is not run, as no file was written.
    if (placed.eHow == Placed::Identical) {
        if (!run.report.On())
            std::printf("%s: skipped, the same picture is in %s\n", what.substr(12).c_str(),
                        placed.path.c_str());
        ++tally.nSkipped;
        return true;
    }
    // The file gets the time the picture was taken. It is left alone when the camera gave no
    // information or a zero time, and when an existing file was replaced.
    if (info != nullptr && info->lTimeDate != 0 && placed.eHow != Placed::Replaced)
        SetFileTime(placed.path, CameraTimeAsLocal(info->lTimeDate));
    // With --json the outcome goes into the report through RecordDownload, so the plain lines are
    // held back to keep the document whole.
    if (!run.report.On()) {
        if (placed.eHow == Placed::Renamed)
            std::printf("%s (%s holds a different picture)\n", placed.path.c_str(), target.c_str());
        else
            std::printf("%s\n", placed.path.c_str());
    }
    // Counted before the hook runs: a failing hook is reported as a problem of its own, but the
    // picture stays downloaded and the function still returns true.
    ++tally.nNew;
    std::string why;
    if (!opt.hook.empty() && !RunHook(opt.hook, placed.path, run.report.On(), why)) {
        run.Problem("running the hook for " + placed.path, why);
        run.report.NoteHookFailure(placed.path);
    }
    return true;
}

// DownloadOne's outcome as an entry of the --json document.
void RecordDownload(CameraRun& run, int picture, bool thumbnail, const Tally& before,
                    const Tally& after, const std::string& target, const std::string& placed) {
    if (!run.report.On()) return;
    if (after.nFailed > before.nFailed) {
        run.report.AddFailure(picture, thumbnail, target);
        return;
    }
    ReportEntry e;
    e.nPicture = picture;
    e.bThumbnail = thumbnail;
    // placed is empty when --skip-existing left the file alone or the download failed before
    // placement.
    e.file = placed.empty() ? target : placed;
    // Skipped is tested first because an identical picture may have been found under another name,
    // which would otherwise read as "renamed". A replaced file keeps the target's name and so
    // counts as "downloaded".
    e.result = after.nSkipped > before.nSkipped ? "skipped"
               : e.file != target               ? "renamed"
                                                : "downloaded";
    run.report.Add(std::move(e));
}

// Downloads the listed pictures in the order given. A failed picture does not stop the others
// unless bEnded is set, but it makes Run return false, which keeps later commands on the line from
// running.
class GetCommand : public Command {
  public:
    void Define(CLI::App& app) override {
        app.add_option("N", items,
                       "Picture numbers and ranges: 1 3 5-9 (0: the picture held "
                       "after 'take --mode 1')")
            ->required();
        // In this command the flag means thumbnails instead of pictures; get-all uses the same
        // field for thumbnails in addition to them.
        app.add_flag("--thumbnail", opt.bThumbnails, "Download the thumbnails instead");
        app.add_option("-o,--output", output, "File to write (one picture only)");
        app.add_option("-d,--dir", dir, "Folder to write into (default: the current folder)");
        app.add_option("--filename", opt.pattern,
                       "Name pattern: %n number (0001), %N number, %i id, %k pict or thumb, "
                       "%Y %m %d %H %M %S the picture's time (default %k%n.jpg)");
        app.add_flag("--skip-existing", opt.bSkipExisting, "Leave pictures whose file exists");
        app.add_flag("--memory", opt.bMemory, "Download into a memory block, then write the file");
        AddVerifyOption(app, bVerify);
        AddHookOption(app, opt);
    }
    bool Validate(std::string& why) override {
        if (!ParsePictures(items, pictures, why)) return false;
        // The count is taken after ranges are expanded, so 5-9 is five pictures and is refused
        // together with -o.
        if (!output.empty() && pictures.size() != 1) {
            why = "-o names one file: give one picture number";
            return false;
        }
        // Must come before ValidDownloadPattern, which fills an empty pattern with the default.
        // After that call every use of -o would look as if --filename had been given too.
        if (!output.empty() && (!dir.empty() || !opt.pattern.empty())) {
            why = "-o cannot go with --dir or --filename";
            return false;
        }
        // The returned text is both answer and reason: empty means the name is acceptable.
        why = ForeignExtension(output, OutputKind::Jpeg);
        if (!why.empty()) return false;
        // The picture goes to standard output: every message to standard error.
        if (!output.empty() && NamesStandardOutput(output)) ClaimStandardOutput();
        return ValidDownloadPattern(opt, why);
    }
    bool Run(CameraRun& run) override {
        SetDownloadVerify(bVerify);
        Tally tally;
        InstallTemporaryCleanup();
        run.report.Start("get");
        int position = 0;
        for (int n : pictures) {
            if (run.bEnded) break;
            SetProgressPosition(++position, static_cast<int>(pictures.size()));
            tagPICTUREINFO info = EmptyPictureInfo();
            // Number 0 is the picture held after 'take --mode 1', and no information is asked for
            // it. Its name is then expanded without picture information and its file time is not
            // set.
            const bool hasInfo =
                n != 0 && LMR_GetPictureInformation(static_cast<int16_t>(n), &info) == LMR_OK;
            // A name given with -o is meant literally, so keepOthers is false for it and an
            // existing file may be replaced. Names made from the pattern keep other pictures.
            const bool named = !output.empty();
            const std::string target =
                named ? output
                      : Join(dir, ExpandPattern(opt.pattern, n, opt.bThumbnails,
                                                hasInfo ? &info : nullptr));
            const Tally before = tally;
            std::string placed;
            DownloadOne(run, n, opt.bThumbnails, target, !named, opt, hasInfo ? &info : nullptr,
                        tally, &placed);
            RecordDownload(run, n, opt.bThumbnails, before, tally, target, placed);
        }
        // Clears the "n of m" position, which would otherwise stay set for the next command on the
        // same line.
        SetProgressPosition(0, 0);
        if (run.report.On()) run.report.Print(tally.nFailed == 0);
        return tally.nFailed == 0;
    }

  private:
    std::vector<std::string> items;
    std::vector<int> pictures;
    std::string output, dir;
    DownloadOptions opt;
    bool bVerify = false;
};

// Serves both get-all and sync. sync always works as if --new were given, does not offer that
// option, names its report differently and prints the line's health at the end.
class GetAllCommand : public Command {
  public:
    explicit GetAllCommand(bool sync) : bSync(sync) { opt.bNew = sync; }
    void Define(CLI::App& app) override {
        app.add_option("DIR", dir, "Folder to download into (created if missing)")->required();
        app.add_flag("--thumbnails", opt.bThumbnails, "Also download each thumbnail");
        app.add_option("--filename", opt.pattern,
                       "Name pattern: %n number (0001), %N number, %i id, %k pict or thumb, "
                       "%Y %m %d %H %M %S the picture's time (default %k%n.jpg)");
        if (!bSync)
            app.add_flag("--new", opt.bNew,
                         "Only pictures not downloaded into DIR before (remembered in DIR/" +
                             std::string(SyncState::kFileName) + ")");
        app.add_flag("--skip-existing", opt.bSkipExisting, "Leave pictures whose file exists");
        app.add_flag("--memory", opt.bMemory, "Download through memory blocks");
        AddVerifyOption(app, bVerify);
        AddHookOption(app, opt);
    }
    bool Validate(std::string& why) override { return ValidDownloadPattern(opt, why); }
    bool Run(CameraRun& run) override {
        SetDownloadVerify(bVerify);
        std::string error;
        // The folder comes first because the record of earlier downloads is kept inside it.
        if (!MakeFolders(dir, error)) {
            run.Problem("downloading into " + dir, "cannot make the folder " + error);
            return false;
        }
        // A negative count is an error code, not a number of pictures. Zero is fine: the loop does
        // not run and the summary shows zeros.
        const int16_t count = LMR_GetNumberPicturesTaken();
        if (count < 0) {
            run.Fail("counting the pictures", count);
            return false;
        }
        InstallTemporaryCleanup();
        SyncState state(dir);
        // Loaded without --new as well, because finished pictures are recorded in either case and
        // a later sync builds on that. An unreadable record stops the command before any download.
        if (!state.Load(error)) {
            run.Problem("reading what was downloaded before", error);
            return false;
        }
        Tally tally;
        int done = 0;
        run.report.Start(bSync ? "sync" : "get-all");
        run.strBatch = "downloading into " + dir;
        run.nOf = count;
        // n is an int although count is an int16_t, so the last ++n cannot overflow even with a
        // count of 32767.
        for (int n = 1; n <= count && !run.bEnded; ++n) {
            run.nCurrent = n;
            SetProgressPosition(n, count);
            tagPICTUREINFO info = EmptyPictureInfo();
            const int16_t rc = LMR_GetPictureInformation(static_cast<int16_t>(n), &info);
            const bool hasInfo = rc == LMR_OK;
            // Without picture information there is no key: such a picture is downloaded even under
            // --new, and it is not recorded afterwards.
            const std::string key = hasInfo ? SyncState::Key(info) : std::string();
            // A picture already recorded counts as skipped and as done, and costs no transfer.
            if (opt.bNew && hasInfo && state.Has(key)) {
                ++tally.nSkipped;
                ++done;
                if (run.report.On())
                    run.report.Add(ReportEntry{n, false, std::string(), "skipped", ""});
                continue;
            }
            const std::string target =
                Join(dir, ExpandPattern(opt.pattern, n, false, hasInfo ? &info : nullptr));
            std::string placed;
            // Kept so that the test before Record sees a failed thumbnail as well as a failed
            // picture.
            const int failedBefore = tally.nFailed;
            const Tally before = tally;
            const bool got = DownloadOne(run, n, false, target, true, opt,
                                         hasInfo ? &info : nullptr, tally, &placed);
            RecordDownload(run, n, false, before, tally, target, placed);
            if (got) {
                ++done;
                if (opt.bThumbnails) {
                    // Thumbnails have a tally of their own, of which only the failures are added
                    // to the main one. Three pictures with thumbnails, one thumbnail failing, give
                    // "3 of 3", 3 new, 0 skipped, 1 failed.
                    Tally thumbs;
                    std::string thumbPlaced;
                    const std::string thumbTarget =
                        Join(dir, ExpandPattern(opt.pattern, n, true, hasInfo ? &info : nullptr));
                    DownloadOne(run, n, true, thumbTarget, true, opt, hasInfo ? &info : nullptr,
                                thumbs, &thumbPlaced);
                    RecordDownload(run, n, true, Tally{}, thumbs, thumbTarget, thumbPlaced);
                    tally.nFailed += thumbs.nFailed;
                }
                // A picture is remembered only once it and its thumbnail, if wanted, are both
                // there. When the thumbnail fails, nFailed is above failedBefore, nothing is
                // recorded, and the next sync tries the picture again.
                if (hasInfo && tally.nFailed == failedBefore && !state.Record(key, placed, error))
                    run.Problem("remembering picture " + std::to_string(n), error);
            }
        }
        SetProgressPosition(0, 0);
        if (run.report.On()) {
            run.report.Field("folder", JsonString(dir));
            run.report.Field("pictures", std::to_string(count));
            run.report.Print(tally.nFailed == 0);
            return tally.nFailed == 0;
        }
        std::printf("%d of %d picture(s) downloaded into %s: %d new, %d skipped, %d failed\n", done,
                    count, dir.c_str(), tally.nNew, tally.nSkipped, tally.nFailed);
        if (bSync) PrintLineHealth();
        return tally.nFailed == 0;
    }

  private:
    bool bSync;
    std::string dir;
    DownloadOptions opt;
    bool bVerify = false;
};

// ---- capture: take a picture and download it, once or as a series
class CaptureCommand : public Command {
  public:
    void Define(CLI::App& app) override {
        app.add_option("-d,--dir", dir, "Folder to write into (default: the current folder)");
        app.add_option("--filename", opt.pattern, "Name pattern, as for get (default %k%n.jpg)");
        app.add_option("--frames", frames, "Pictures in the series (default 1)")
            ->check(CLI::Range(1, 32767));
        app.add_option("--interval", interval,
                       "Seconds from the start of one picture to the start of the next "
                       "(default 0: at once)")
            ->check(CLI::Range(0.0, 86400.0));
        AddVerifyOption(app, bVerify);
        AddHookOption(app, opt);
    }
    bool Validate(std::string& why) override { return ValidDownloadPattern(opt, why); }
    bool Run(CameraRun& run) override {
        SetDownloadVerify(bVerify);
        InstallTemporaryCleanup();
        run.report.Start("capture");
        Tally tally;
        bool ok = true;
        // A steady clock keeps the series on time when the computer's clock is set while it runs.
        auto next = std::chrono::steady_clock::now();
        for (int frame = 1; frame <= frames && ok; ++frame) {
            if (frame > 1) std::this_thread::sleep_until(next);
            // The next start is counted from the planned start, not from now, so delays do not add
            // up. With an interval of 10 s, a first picture that takes 13 s makes the second start
            // at 13 s, yet the third is still due at 20 s. Adding 0.5 rounds to the nearest
            // millisecond.
            next += std::chrono::milliseconds(static_cast<long long>(interval * 1000 + 0.5));
            SetProgressPosition(frames > 1 ? frame : 0, frames > 1 ? frames : 0);
            const std::string what = frames > 1 ? "taking picture " + std::to_string(frame) +
                                                      " of " + std::to_string(frames)
                                                : std::string("taking a picture");
            const int16_t rc = LMR_TakePicture(0);
            // When taking the picture fails, its code is carried in count, so one test below
            // covers both calls. rc then tells which of the two failed and so which message to
            // give.
            const int16_t count = rc == LMR_OK ? LMR_GetNumberPicturesTaken() : rc;
            if (count <= 0) {
                if (count < 0)
                    run.Fail(rc != LMR_OK ? what : "counting the pictures", count);
                else
                    run.Problem(what, "the camera holds no picture after taking one");
                // No picture number is known at this point, hence -1 and an empty file name.
                if (run.report.On()) run.report.AddFailure(-1, false, std::string());
                ok = false;
                break;
            }
            // The count after the exposure is used as the number of the picture just taken: with
            // 12 pictures now held, number 12 is downloaded.
            tagPICTUREINFO info = EmptyPictureInfo();
            const bool hasInfo =
                LMR_GetPictureInformation(static_cast<int16_t>(count), &info) == LMR_OK;
            const std::string target =
                Join(dir, ExpandPattern(opt.pattern, count, false, hasInfo ? &info : nullptr));
            const Tally before = tally;
            std::string placed;
            // A failed download ends the series, unlike get, which goes on with its next picture.
            ok = DownloadOne(run, count, false, target, true, opt, hasInfo ? &info : nullptr, tally,
                             &placed);
            RecordDownload(run, count, false, before, tally, target, placed);
        }
        SetProgressPosition(0, 0);
        if (run.report.On()) run.report.Print(ok);
        return ok;
    }

  private:
    std::string dir;
    DownloadOptions opt;
    int frames = 1;
    double interval = 0;
    bool bVerify = false;
};

// ---- put
class PutCommand : public Command {
  public:
    void Define(CLI::App& app) override {
        app.add_option("FILE", files, "JPEG pictures taken by a camera of this kind")->required();
        app.add_flag("--memory", memory, "Upload from memory blocks");
    }
    // Works through the files one by one and goes on after a failure, so one bad file does not
    // hold back the rest.
    bool Run(CameraRun& run) override {
        run.report.Start("put");
        int position = 0;
        for (const std::string& file : files) {
            // The entry of a file whose failure was just reported.
            auto failed = [&] {
                if (run.report.On()) run.report.AddFailure(-1, false, file);
            };
            SetProgressPosition(++position, static_cast<int>(files.size()));
            // Taken before the upload, to be compared with the count afterwards.
            const int16_t before = LMR_GetNumberPicturesTaken();
            ProgressBar bar("uploading " + file, true);
            int16_t rc;
            if (memory) {
                void* block = FileToBlock(file);
                if (block == nullptr) {
                    run.Problem("uploading " + file,
                                "cannot read " + file + ": " + std::strerror(errno));
                    failed();
                    continue;
                }
                rc = LMR_SetPicture_Memory(block, bar.Callback());
                // Freed whatever the upload returned; rc is examined only after this.
                FreeBlock(block);
            } else {
                rc = LMR_SetPicture_File(file.c_str(), bar.Callback());
            }
            EndProgressLine();
            if (!run.Check("uploading " + file, rc)) {
                failed();
                continue;
            }
            const int16_t after = LMR_GetNumberPicturesTaken();
            // A successful return code is not enough: the count must also have risen. 12 before
            // and 12 after is reported as a failure, 12 and 13 is accepted. The test is left out
            // when either count is negative, since that is an error code and proves nothing.
            if (before >= 0 && after >= 0 && after <= before) {
                run.Problem("uploading " + file,
                            "the camera did not keep the picture (it still holds " +
                                std::to_string(after) + " picture(s))");
                failed();
                continue;
            }
            if (run.report.On())
                run.report.Add(ReportEntry{after, false, file, "uploaded", ""});
            else
                std::printf("%s uploaded\n", file.c_str());
        }
        SetProgressPosition(0, 0);
        if (run.report.On()) run.report.Print(!run.bFailed);
        return !run.bFailed;
    }

  private:
    std::vector<std::string> files;
    bool memory = false;
};

}  // namespace

// The command classes are local to this file, and these functions are how the command table
// reaches them. A new object is made for each command on the line, so 'get 1 get 2' gives two
// commands with separate options.
std::unique_ptr<Command> MakeGetCommand() {
    return std::make_unique<GetCommand>();
}
// The table passes false for get-all and true for sync.
std::unique_ptr<Command> MakeGetAllCommand(bool sync) {
    return std::make_unique<GetAllCommand>(sync);
}
std::unique_ptr<Command> MakeCaptureCommand() {
    return std::make_unique<CaptureCommand>();
}
std::unique_ptr<Command> MakePutCommand() {
    return std::make_unique<PutCommand>();
}

}  // namespace lmr_cli
