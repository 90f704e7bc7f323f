// lmr camera: several commands share one connection.
//
//   lmr camera [-p PORT] [--baud RATE] [--json] COMMAND [ARGS] [COMMAND [ARGS]]...
//
// The options of the camera may stand anywhere on the line. Every command is
// parsed and checked before the camera is touched; a usage error exits 2.
// The connection is opened once, before the first command that needs the
// camera, and closed after the last; a failing command ends the run.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "camera_settings_table.h"
#include "commands.h"
#include "debug_log.h"
#include "download_files.h"
#include "download_names.h"
#include "failure_kinds.h"
#include "gallery/gallery.h"
#include "help_text.h"
#include "hook.h"
#include "file_names.h"
#include "lumora/tool_options.h"
#include "json_writer.h"
#include "memory_block.h"
#include "nearest_name.h"
#include "output_target.h"
#include "picture_info_output.h"
#include "port_names.h"
#include "line_health.h"
#include "port_search.h"
#include "progress_bar.h"
#include "return_code_names.h"
#include "run_report.h"
#include "serial_devices.h"
#include "sync_state.h"
#include "text.h"

namespace lmr_cli {
namespace {

// --- the run's shared state ------------------------------------------------

struct CameraRun {
    PortChoice port;
    long lBaud = 0;
    bool bJson = false;
    bool bOpen = false;
    int nClass = -1;  // read on first use
    bool bFailed = false;
    RunReport report;  // --json of the commands that act
    // The camera stopped answering, or the folder takes no more files:
    // nothing more is tried, and it was said once.
    bool bEnded = false;
    // A batch in progress: "downloading into DIR", picture nCurrent of nOf.
    std::string strBatch;
    int nCurrent = 0, nOf = 0;

    void Fail(const std::string& what, int16_t rc) { Fail(what, rc, LastCause()); }
    // The same with the cause taken before later calls cleared it.
    void Fail(const std::string& what, int16_t rc, std::string cause) {
        bFailed = true;
        if (bEnded) return;
        if (CameraStoppedAnswering(rc)) {
            bEnded = true;
            const std::string where = nOf > 0 ? strBatch : what;
            cause = "the camera stopped answering";
            if (nOf > 0)
                cause +=
                    " during picture " + std::to_string(nCurrent) + " of " + std::to_string(nOf);
            report.NoteError(FailureText(where, rc, cause));
            ReportFailure(where, rc, cause);
            return;
        }
        if (rc == LMR_ERR_BAD_PICTURE && cause.empty()) {
            // Say what the camera holds: numbers follow positions and shift.
            const int16_t count = LMR_GetNumberPicturesTaken();
            if (count >= 0)
                cause =
                    "no such picture: the camera holds " + std::to_string(count) + " picture(s)";
        }
        report.NoteError(FailureText(what, rc, cause));
        ReportFailure(what, rc, cause);
    }
    void Problem(const std::string& what, const std::string& why) {
        ReportProblem(what, why);
        report.NoteError(what + ": " + why);
        bFailed = true;
    }
    bool Check(const std::string& what, int16_t rc) {
        if (rc == LMR_OK) return true;
        Fail(what, rc);
        return false;
    }
    bool Open() {
        if (bOpen) return true;
        if (port.nNumber == 0 && port.device.empty()) {
            const SearchOutcome found = OpenBySearch(lBaud);
            if (found.nResult != LMR_OK) {
                ReportFailure("opening the camera", found.nResult, found.why);
                bFailed = true;
                return false;
            }
            std::fprintf(stderr, "lmr: camera found on %s\n", found.device.c_str());
            if (found.device.rfind("COM", 0) != 0) port.device = found.device;
            bOpen = true;
            return true;
        }
        BindPort(port);
        const int16_t rc = LMR_OpenCamera(static_cast<int16_t>(port.nNumber), lBaud);
        if (rc != LMR_OK) {
            std::string cause = LastCause();
            if (lBaud != 0 && port.nNumber != 0 &&
                cause.find("did not take") != std::string::npos) {
                // Say what the camera does take: the automatic search finds it.
                if (LMR_OpenCamera(static_cast<int16_t>(port.nNumber), 0) == LMR_OK) {
                    tagCONNECTIONINFO conn{};
                    conn.nSize = sizeof conn;
                    if (LMR_GetConnectionInfo(&conn) == LMR_OK && conn.lBaudRate < lBaud)
                        cause += "; the camera's top speed is " + std::to_string(conn.lBaudRate);
                    LMR_CloseCamera();
                }
            }
            if (PermissionDenied())
                cause += "; " + PermissionHint(port.device.empty() ? ComDevice(port.nNumber)
                                                                   : port.device);
            ReportFailure("opening the camera", rc, cause);
            bFailed = true;
            return false;
        }
        bOpen = true;
        return true;
    }
    void Close() {
        if (!bOpen) return;
        bOpen = false;
        // A connection the library closed when the camera stopped answering.
        if (LMR_IsCameraOpen() != 1) return;
        const int16_t rc = LMR_CloseCamera();
        if (rc != LMR_OK) Fail("closing the camera", rc);
    }
    int CameraClass() {
        if (nClass >= 0) return nClass;
        tagCAMERAINFO info;
        std::memset(&info, 0xFF, sizeof info);
        std::strcpy(info.szSetting22, "__CamIgnore");
        std::strcpy(info.szSetting26, "__CamIgnore");
        info.nSize = LMR_CAMERAINFO_SIZE_SHORT;
        info.nCameraClass = 0;
        nClass = LMR_GetCameraInfo(&info) == LMR_OK ? info.nCameraClass : 255;
        return nClass;
    }
    // The label of the connected port: the device when one was named.
    std::string PortLabel(int number) const {
        if (!port.device.empty()) return port.device;
        return "COM" + std::to_string(number);
    }
};

bool ParseInt(const std::string& s, long low, long high, long& out) {
    if (s.empty() || s.size() > 12) return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    long long v = 0;
    for (size_t k = i; k < s.size(); ++k) {
        if (s[k] < '0' || s[k] > '9') return false;
        v = v * 10 + (s[k] - '0');
    }
    if (i == 1) v = -v;
    if (v < low || v > high) return false;
    out = static_cast<long>(v);
    return true;
}

// "1 3 5-9" into picture numbers, each 0 to 32767.
bool ParsePictures(const std::vector<std::string>& items, std::vector<int>& out, std::string& why) {
    for (const std::string& item : items) {
        const size_t dash = item.find('-', 1);
        long a = 0, b = 0;
        if (dash == std::string::npos) {
            if (!ParseInt(item, 0, 32767, a)) {
                why = "'" + item + "' is not a picture number (0 to 32767)";
                return false;
            }
            b = a;
        } else if (!ParseInt(item.substr(0, dash), 0, 32767, a) ||
                   !ParseInt(item.substr(dash + 1), 0, 32767, b) || b < a) {
            why = "'" + item + "' is not a range of pictures (like 5-9, numbers 0 to 32767)";
            return false;
        }
        for (long n = a; n <= b; ++n) out.push_back(static_cast<int>(n));
    }
    return true;
}

tagCAMERAINFO RequestAllSettings() {
    tagCAMERAINFO info;
    std::memset(&info, 0, sizeof info);
    info.nSize = LMR_CAMERAINFO_SIZE;  // zero in every field asks for it
    return info;
}

// --- commands ----------------------------------------------------------------

class Command {
  public:
    virtual ~Command() = default;
    // Options and arguments onto the command's own parser.
    virtual void Define(CLI::App& app) = 0;
    // Checks that need no camera; false with the reason (a usage error).
    virtual bool Validate(std::string& why) {
        (void)why;
        return true;
    }
    virtual bool NeedsCamera() const { return true; }
    // False ends the run.
    virtual bool Run(CameraRun& run) = 0;
};

struct CommandInfo {
    const char* szName;
    const char* szAbout;
    std::function<std::unique_ptr<Command>()> make;
    std::set<std::string> valueOptions;  // options that take the next word
};
const std::vector<CommandInfo>& CommandTable();

// ---- status
class StatusCommand : public Command {
  public:
    void Define(CLI::App& app) override { app.add_flag("--json", bJson, "Print JSON"); }
    bool Run(CameraRun& run) override {
        tagCONNECTIONINFO conn{};
        conn.nSize = sizeof conn;
        if (!run.Check("reading the connection", LMR_GetConnectionInfo(&conn))) return false;
        tagCAMERAINFO info = RequestAllSettings();
        if (!run.Check("reading the settings", LMR_GetCameraInfo(&info))) return false;
        run.nClass = info.nCameraClass;
        if (bJson || run.bJson) {
            JsonWriter out;
            out.BeginObject()
                .Key("open")
                .Bool(LMR_IsCameraOpen() == 1)
                .Key("port")
                .Number(conn.nPort)
                .Key("device")
                .String(run.PortLabel(conn.nPort))
                .Key("baudRate")
                .Number(conn.lBaudRate)
                .Key("cameraClass")
                .Number(info.nCameraClass)
                .Key("cameraClassText")
                .String(DescribeClass(info.nCameraClass))
                .Key("picturesTaken")
                .Number(info.nPicturesTaken)
                .Key("picturesRemaining")
                .Number(info.nPicturesRemaining)
                .Key("settings")
                .BeginObject();
            for (const SettingSpec& s : Settings()) {
                out.Key(s.szName);
                if (s.bText) {
                    out.String(std::string(s.szName) == "setting22"
                                   ? FieldText(info.szSetting22, sizeof info.szSetting22)
                                   : FieldText(info.szSetting26, sizeof info.szSetting26));
                } else {
                    out.Number(SettingNumber(info, s));
                }
            }
            out.EndObject().EndObject();
            std::printf("%s\n", out.Text().c_str());
            return true;
        }
        std::printf("connection:         %s\n", LMR_IsCameraOpen() == 1 ? "open" : "closed");
        std::printf("port:               %s\n", run.PortLabel(conn.nPort).c_str());
        std::printf("line speed:         %d baud\n", conn.lBaudRate);
        std::printf("camera class:       %d (%s)\n", info.nCameraClass,
                    DescribeClass(info.nCameraClass).c_str());
        std::printf("pictures taken:     %d\n", info.nPicturesTaken);
        std::printf("pictures remaining: %d\n", info.nPicturesRemaining);
        std::printf("settings:\n");
        for (const SettingSpec& s : Settings())
            std::printf("  %-9s %s\n", s.szName, SettingValue(info, s).c_str());
        return true;
    }

  private:
    bool bJson = false;
};

// ---- detect
class DetectCommand : public Command {
  public:
    void Define(CLI::App& app) override { app.add_flag("--json", bJson, "Print JSON"); }
    bool NeedsCamera() const override { return false; }
    bool Run(CameraRun& run) override {
        run.Close();
        JsonWriter out;
        out.BeginArray();
        // The port named with -p, else every serial device of the machine.
        std::vector<std::string> devices = SerialDevices();
        if (!run.port.device.empty())
            devices = {run.port.device};
        else if (run.port.nNumber != 0)
            devices = {ComDevice(run.port.nNumber)};
        if (!(bJson || run.bJson) && devices.empty()) std::printf("no serial ports found\n");
        for (const std::string& device : devices) {
            const int n = BindDevice(device);
            const int16_t rc = LMR_OpenCamera(static_cast<int16_t>(n), 19200);
            tagCAMERAINFO info = RequestAllSettings();
            info.nSize = LMR_CAMERAINFO_SIZE_SHORT;
            std::string cause;
            bool camera = rc == LMR_OK;
            if (camera) {
                camera = LMR_GetCameraInfo(&info) == LMR_OK;
                LMR_CloseCamera();
            } else {
                cause = LastCause();
                // The device leads the line already: "COM3 (/dev/ttyS0): " goes.
                const std::string label = "(" + device + "): ";
                const size_t at = cause.find(label);
                if (cause.rfind("COM", 0) == 0 && at != std::string::npos)
                    cause.erase(0, at + label.size());
            }
            if (bJson || run.bJson) {
                out.BeginObject().Key("port").String(device).Key("camera").Bool(camera);
                if (camera) {
                    out.Key("cameraClass")
                        .Number(info.nCameraClass)
                        .Key("cameraClassText")
                        .String(DescribeClass(info.nCameraClass))
                        .Key("picturesTaken")
                        .Number(info.nPicturesTaken);
                } else {
                    out.Key("reason").String(cause);
                }
                out.EndObject();
            } else if (camera) {
                std::printf("%s: camera of class %d (%s), %d picture(s)\n", device.c_str(),
                            info.nCameraClass, DescribeClass(info.nCameraClass).c_str(),
                            info.nPicturesTaken);
            } else {
                std::printf("%s: %s\n", device.c_str(),
                            cause.empty() ? "no camera answered" : cause.c_str());
            }
        }
        out.EndArray();
        if (bJson || run.bJson) std::printf("%s\n", out.Text().c_str());
        return true;
    }

  private:
    bool bJson = false;
};

// ---- list
class ListCommand : public Command {
  public:
    void Define(CLI::App& app) override { app.add_flag("--json", bJson, "Print JSON"); }
    bool Run(CameraRun& run) override {
        const int16_t count = LMR_GetNumberPicturesTaken();
        if (count < 0) {
            run.Fail("counting the pictures", count);
            return false;
        }
        const bool json = bJson || run.bJson;
        JsonWriter out;
        out.BeginArray();
        if (!json) std::printf("%d picture(s)\n", count);
        for (int n = 1; n <= count; ++n) {
            tagPICTUREINFO info = EmptyPictureInfo();
            const int16_t rc = LMR_GetPictureInformation(static_cast<int16_t>(n), &info);
            if (rc != LMR_OK) {
                run.Fail("reading the information of picture " + std::to_string(n), rc);
                if (json) {
                    out.BeginObject()
                        .Key("picture")
                        .Number(n)
                        .Key("error")
                        .String(ReturnCodeName(rc))
                        .Key("code")
                        .Number(rc)
                        .EndObject();
                } else {
                    std::printf("%4d  (no information: %s)\n", n, DescribeCode(rc).c_str());
                }
                continue;
            }
            const std::string date = CameraDate(info.lTimeDate);
            if (json) {
                out.BeginObject()
                    .Key("picture")
                    .Number(n)
                    .Key("date")
                    .String(date)
                    .Key("width")
                    .Number(info.lWidth)
                    .Key("height")
                    .Number(info.lHeight)
                    .Key("protected")
                    .Bool(info.nProtect != 0)
                    .Key("id")
                    .String(FieldText(info.szID, sizeof info.szID))
                    .Key("info");
                WritePictureInfoJson(out, info);
                out.EndObject();
            } else {
                const std::string size =
                    std::to_string(info.lWidth) + " x " + std::to_string(info.lHeight);
                std::printf("%4d  %-19s  %-11s  %-9s  id %s\n", n,
                            date.empty() ? "(no date)" : date.c_str(), size.c_str(),
                            info.nProtect != 0 ? "protected" : "-",
                            Shown(FieldText(info.szID, sizeof info.szID)).c_str());
            }
        }
        out.EndArray();
        if (json) std::printf("%s\n", out.Text().c_str());
        return true;
    }

  private:
    bool bJson = false;
};

// ---- downloads (get, get-all, sync)
struct DownloadOptions {
    std::string pattern;
    bool bThumbnails = false;  // with each picture (get-all, sync)
    bool bMemory = false;
    bool bNew = false;
    bool bSkipExisting = false;
    std::string hook;  // --hook: run for every file written
};

void AddVerifyOption(CLI::App& app, bool& verify) {
    app.add_flag("--verify", verify,
                 "Read every picture twice and compare (a third time on a difference)");
}

// The file-name pattern of a download, the default when none was given.
bool ValidDownloadPattern(DownloadOptions& opt, std::string& why) {
    if (opt.pattern.empty()) opt.pattern = "%k%n.jpg";
    return ValidPattern(opt.pattern, why);
}

void AddHookOption(CLI::App& app, DownloadOptions& opt) {
    app.add_option("--hook", opt.hook,
                   "Command run for every file written, given the file's name as $1 and "
                   "in LMR_FILE (never inside the command's text)");
}

struct Tally {
    int nNew = 0, nSkipped = 0, nFailed = 0;
};

}  // namespace

// The names of downloads (download_names.h): the gallery names them alike.
bool ValidPattern(const std::string& pattern, std::string& why) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (i + 1 >= pattern.size() ||
            std::string("nNikYmdHMS%").find(pattern[i + 1]) == std::string::npos) {
            why = "--filename: '%" +
                  (i + 1 < pattern.size() ? std::string(1, pattern[i + 1]) : "") +
                  "' is not a field (use %n %N %i %k %Y %m %d %H %M %S %%)";
            return false;
        }
        ++i;
    }
    if (pattern.empty() || pattern.back() == '/') {
        why = "--filename must name a file";
        return false;
    }
    return CheckNamePattern(pattern, why);
}

// A text from the camera made safe as one part of a file name.
std::string SafePart(const std::string& text) {
    return SafeNamePart(text);
}

std::string ExpandPattern(const std::string& pattern, int picture, bool thumbnail,
                          const tagPICTUREINFO* info) {
    std::string date = info != nullptr ? CameraDate(info->lTimeDate) : std::string();
    if (date.empty()) date = "0000-00-00T00:00:00";
    std::string out;
    char num[16];
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 >= pattern.size()) {
            out += pattern[i];
            continue;
        }
        const char f = pattern[++i];
        switch (f) {
            case 'n':
                std::snprintf(num, sizeof num, "%04d", picture);
                out += num;
                break;
            case 'N':
                out += std::to_string(picture);
                break;
            case 'i':
                out += SafePart(info != nullptr ? FieldText(info->szID, sizeof info->szID) : "");
                break;
            case 'k':
                out += thumbnail ? "thumb" : "pict";
                break;
            case 'Y':
                out += date.substr(0, 4);
                break;
            case 'm':
                out += date.substr(5, 2);
                break;
            case 'd':
                out += date.substr(8, 2);
                break;
            case 'H':
                out += date.substr(11, 2);
                break;
            case 'M':
                out += date.substr(14, 2);
                break;
            case 'S':
                out += date.substr(17, 2);
                break;
            default:
                out += f;
                break;
        }
    }
    return InsideFolder(out);
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir == ".") return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

namespace {

// A folder that takes no more files (a full disk, a read-only or forbidden
// folder) ends the batch: said once, naming the picture and the folder.
bool FolderRefuses(CameraRun& run, const std::string& what, const std::string& folder, int16_t rc) {
    std::string why = FolderFull();
    if (!why.empty()) {
        why = "the disk is full (" + why + ")";
    } else if (!(why = FolderUnwritable()).empty()) {
        why = "the folder takes no new files (" + why + ")";
    } else {
        return false;
    }
    run.bFailed = run.bEnded = true;
    run.report.NoteError(FailureText(what + " into " + folder, rc, why));
    ReportFailure(what + " into " + folder, rc, why);
    return true;
}

// One picture (or thumbnail) into `target` through a temporary file beside it.
bool DownloadOne(CameraRun& run, int picture, bool thumbnail, const std::string& target,
                 bool keepOthers, const DownloadOptions& opt, const tagPICTUREINFO* info,
                 Tally& tally, std::string* placedAt) {
    const std::string what = std::string("downloading ") + (thumbnail ? "thumbnail " : "picture ") +
                             std::to_string(picture);
    const std::string folder = TemporaryFolderFor(target);
    std::string error;
    if (!MakeFolders(folder, error)) {
        run.Problem(what, "cannot make the folder " + error);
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
    const std::string temp = NewTemporary(folder);
    ProgressBar bar((thumbnail ? "thumbnail " : "picture ") + std::to_string(picture), true);
    int16_t rc;
    if (!opt.bMemory) {
        rc = LMR_GetPicture_File(static_cast<int16_t>(picture), thumbnail ? 1 : 0, temp.c_str(),
                                 bar.Callback());
    } else {
        void* block = nullptr;
        rc = LMR_GetPicture_Memory(static_cast<int16_t>(picture), thumbnail ? 1 : 0, &block,
                                   bar.Callback());
        if (rc == LMR_OK) {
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
        if (!FolderRefuses(run, what, folder, rc)) run.Fail(what, rc);
        ++tally.nFailed;
        return false;
    }
    const Placement placed = PlaceDownload(temp, target, keepOthers);
    if (placed.eHow == Placed::Failed) {
        run.Problem(what, placed.error);
        ++tally.nFailed;
        return false;
    }
    if (placedAt != nullptr) *placedAt = placed.path;
    if (placed.eHow == Placed::Identical) {
        if (!run.report.On())
            std::printf("%s: skipped, the same picture is in %s\n", what.substr(12).c_str(),
                        placed.path.c_str());
        ++tally.nSkipped;
        return true;
    }
    if (info != nullptr && info->lTimeDate != 0 && placed.eHow != Placed::Replaced)
        SetFileTime(placed.path, CameraTimeAsLocal(info->lTimeDate));
    if (!run.report.On()) {
        if (placed.eHow == Placed::Renamed)
            std::printf("%s (%s holds a different picture)\n", placed.path.c_str(), target.c_str());
        else
            std::printf("%s\n", placed.path.c_str());
    }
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
    e.file = placed.empty() ? target : placed;
    e.result = after.nSkipped > before.nSkipped ? "skipped"
               : e.file != target               ? "renamed"
                                                : "downloaded";
    run.report.Add(std::move(e));
}

class GetCommand : public Command {
  public:
    void Define(CLI::App& app) override {
        app.add_option("N", items,
                       "Picture numbers and ranges: 1 3 5-9 (0: the picture held "
                       "after 'take --mode 1')")
            ->required();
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
        if (!output.empty() && pictures.size() != 1) {
            why = "-o names one file: give one picture number";
            return false;
        }
        if (!output.empty() && (!dir.empty() || !opt.pattern.empty())) {
            why = "-o cannot go with --dir or --filename";
            return false;
        }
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
            const bool hasInfo =
                n != 0 && LMR_GetPictureInformation(static_cast<int16_t>(n), &info) == LMR_OK;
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
        if (!MakeFolders(dir, error)) {
            run.Problem("downloading into " + dir, "cannot make the folder " + error);
            return false;
        }
        const int16_t count = LMR_GetNumberPicturesTaken();
        if (count < 0) {
            run.Fail("counting the pictures", count);
            return false;
        }
        InstallTemporaryCleanup();
        SyncState state(dir);
        if (!state.Load(error)) {
            run.Problem("reading what was downloaded before", error);
            return false;
        }
        Tally tally;
        int done = 0;
        run.report.Start(bSync ? "sync" : "get-all");
        run.strBatch = "downloading into " + dir;
        run.nOf = count;
        for (int n = 1; n <= count && !run.bEnded; ++n) {
            run.nCurrent = n;
            SetProgressPosition(n, count);
            tagPICTUREINFO info = EmptyPictureInfo();
            const int16_t rc = LMR_GetPictureInformation(static_cast<int16_t>(n), &info);
            const bool hasInfo = rc == LMR_OK;
            const std::string key = hasInfo ? SyncState::Key(info) : std::string();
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
            const int failedBefore = tally.nFailed;
            const Tally before = tally;
            const bool got = DownloadOne(run, n, false, target, true, opt,
                                         hasInfo ? &info : nullptr, tally, &placed);
            RecordDownload(run, n, false, before, tally, target, placed);
            if (got) {
                ++done;
                if (opt.bThumbnails) {
                    Tally thumbs;
                    std::string thumbPlaced;
                    const std::string thumbTarget =
                        Join(dir, ExpandPattern(opt.pattern, n, true, hasInfo ? &info : nullptr));
                    DownloadOne(run, n, true, thumbTarget, true, opt, hasInfo ? &info : nullptr,
                                thumbs, &thumbPlaced);
                    RecordDownload(run, n, true, Tally{}, thumbs, thumbTarget, thumbPlaced);
                    tally.nFailed += thumbs.nFailed;
                }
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

// ---- take
class TakeCommand : public Command {
  public:
    void Define(CLI::App& app) override {
        app.add_option("--mode", modeText,
                       "0 stores a new picture; any other mode (up to 32767) holds it as "
                       "picture 0 for 'get 0'");
    }
    bool Validate(std::string& why) override {
        if (!ParseInt(modeText, -32768, 32767, mode)) {
            why = "--mode " + modeText + " is out of range (-32768 to 32767)";
            return false;
        }
        return true;
    }
    bool Run(CameraRun& run) override {
        run.report.Start("take");
        if (!run.Check("taking a picture", LMR_TakePicture(static_cast<int16_t>(mode)))) {
            if (run.report.On()) {
                run.report.AddFailure(-1, false, std::string());
                run.report.Print(false);
            }
            return false;
        }
        if (run.report.On()) {
            const int16_t count = LMR_GetNumberPicturesTaken();
            run.report.Add(ReportEntry{mode == 0 ? count : 0, false, std::string(), "taken", ""});
            run.report.Field("held", mode == 0 ? "false" : "true");
            run.report.Field("pictures", std::to_string(count));
            run.report.Print(true);
        } else if (mode == 0) {
            std::printf("picture taken: %d picture(s) in the camera\n",
                        LMR_GetNumberPicturesTaken());
        } else {
            std::printf("picture taken and held as picture 0\n");
        }
        return true;
    }

  private:
    std::string modeText = "0";
    long mode = 0;
};

// `act` on each picture in turn, up to the first failure: "picture N
// <done>" for each, or with --json one document for them all.
bool ActOnPictures(CameraRun& run, const char* command, const std::vector<int>& pictures,
                   const std::string& doing, const char* done,
                   const std::function<int16_t(int)>& act) {
    run.report.Start(command);
    bool ok = true;
    for (int n : pictures) {
        if (!run.Check(doing + std::to_string(n), act(n))) {
            if (run.report.On()) run.report.AddFailure(n, false, std::string());
            ok = false;
            break;
        }
        if (run.report.On())
            run.report.Add(ReportEntry{n, false, std::string(), done, ""});
        else
            std::printf("picture %d %s\n", n, done);
    }
    if (run.report.On()) run.report.Print(ok);
    return ok;
}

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
        auto next = std::chrono::steady_clock::now();
        for (int frame = 1; frame <= frames && ok; ++frame) {
            if (frame > 1) std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(static_cast<long long>(interval * 1000 + 0.5));
            SetProgressPosition(frames > 1 ? frame : 0, frames > 1 ? frames : 0);
            const std::string what = frames > 1 ? "taking picture " + std::to_string(frame) +
                                                      " of " + std::to_string(frames)
                                                : std::string("taking a picture");
            const int16_t rc = LMR_TakePicture(0);
            const int16_t count = rc == LMR_OK ? LMR_GetNumberPicturesTaken() : rc;
            if (count <= 0) {
                if (count < 0)
                    run.Fail(rc != LMR_OK ? what : "counting the pictures", count);
                else
                    run.Problem(what, "the camera holds no picture after taking one");
                if (run.report.On()) run.report.AddFailure(-1, false, std::string());
                ok = false;
                break;
            }
            tagPICTUREINFO info = EmptyPictureInfo();
            const bool hasInfo =
                LMR_GetPictureInformation(static_cast<int16_t>(count), &info) == LMR_OK;
            const std::string target =
                Join(dir, ExpandPattern(opt.pattern, count, false, hasInfo ? &info : nullptr));
            const Tally before = tally;
            std::string placed;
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

// ---- erase
class EraseCommand : public Command {
  public:
    void Define(CLI::App& app) override {
        app.add_option("N", items, "Picture numbers and ranges (erased from the highest down)")
            ->required();
    }
    bool Validate(std::string& why) override {
        if (!ParsePictures(items, pictures, why)) return false;
        std::set<int> unique(pictures.begin(), pictures.end());
        // From the last down, so that the numbers still to erase keep their pictures.
        pictures.assign(unique.rbegin(), unique.rend());
        return true;
    }
    bool Run(CameraRun& run) override {
        return ActOnPictures(run, "erase", pictures, "erasing picture ", "erased",
                             [](int n) { return LMR_ErasePicture(static_cast<int16_t>(n)); });
    }

  private:
    std::vector<std::string> items;
    std::vector<int> pictures;
};

class EraseAllCommand : public Command {
  public:
    void Define(CLI::App&) override {}
    bool Run(CameraRun& run) override {
        const int16_t before = LMR_GetNumberPicturesTaken();
        const int16_t rc = LMR_EraseAllPictures();
        const std::string cause = LastCause();  // before the calls below clear it
        const int16_t after = LMR_GetNumberPicturesTaken();
        int kept = 0;
        for (int n = 1; n <= after; ++n) {
            tagPICTUREINFO info = EmptyPictureInfo();
            if (LMR_GetPictureInformation(static_cast<int16_t>(n), &info) == LMR_OK &&
                info.nProtect != 0)
                ++kept;
        }
        run.report.Start("erase-all");
        if (run.report.On()) {
            run.report.Field("erased", std::to_string(rc == LMR_OK ? before - after : 0));
            run.report.Field("kept", std::to_string(after < 0 ? 0 : after));
            run.report.Field("protected", std::to_string(kept));
        }
        if (rc != LMR_OK) {
            if (before > 0 && after == before && kept == after) {
                run.Problem("erasing all pictures",
                            "nothing erased: all " + std::to_string(after) +
                                " picture(s) are protected (LMR_ERR_ERASE_FAILED, -16)");
            } else {
                run.Fail("erasing all pictures", rc, cause);
            }
            if (run.report.On()) {
                run.report.AddFailure(-1, false, std::string());
                run.report.Print(false);
            }
            return false;
        }
        if (run.report.On()) {
            run.report.Print(true);
        } else if (after <= 0) {
            std::printf("all pictures erased\n");
        } else {
            std::printf("%d picture(s) erased, %d kept%s\n", before - after, after,
                        kept == after ? " because they are protected" : "");
        }
        return true;
    }
};

// ---- protect
class ProtectCommand : public Command {
  public:
    void Define(CLI::App& app) override {
        app.add_option("N", items, "Picture numbers and ranges, then on or off")->required();
    }
    bool Validate(std::string& why) override {
        if (items.size() < 2 || (items.back() != "on" && items.back() != "off")) {
            why = "give the pictures and then on or off";
            return false;
        }
        on = items.back() == "on";
        items.pop_back();
        return ParsePictures(items, pictures, why);
    }
    bool Run(CameraRun& run) override {
        return ActOnPictures(
            run, "protect", pictures, "protecting picture ", on ? "protected" : "released",
            [this](int n) { return LMR_ProtectPicture(static_cast<int16_t>(n), on ? 1 : 0); });
    }

  private:
    std::vector<std::string> items;
    std::vector<int> pictures;
    bool on = false;
};

// ---- lcd
class LcdCommand : public Command {
  public:
    void Define(CLI::App& app) override {
        app.add_option("MODE", mode, "0 or 1 (closing the connection sets 0 again)")
            ->required()
            ->check(CLI::IsMember({0, 1}));
    }
    bool Run(CameraRun& run) override {
        run.report.Start("lcd");
        if (!run.Check("setting the LCD mode", LMR_SetLCDMode(static_cast<int16_t>(mode)))) {
            if (run.report.On()) {
                run.report.AddFailure(-1, false, std::string());
                run.report.Print(false);
            }
            return false;
        }
        if (run.report.On()) {
            run.report.Field("mode", std::to_string(mode));
            run.report.Print(true);
            return true;
        }
        std::printf("LCD mode %d\n", mode);
        return true;
    }

  private:
    int mode = 0;
};

// ---- settings
class SettingsCommand : public Command {
  public:
    void Define(CLI::App& app) override {
        app.add_option("--set", sets, "NAME=VALUE; may be given several times");
        app.add_flag("--json", bJson, "Print JSON");
    }
    bool Validate(std::string& why) override {
        std::memset(&staged, 0xFF, sizeof staged);  // -1 in every number: left alone
        std::strcpy(staged.szSetting22, "__CamIgnore");
        std::strcpy(staged.szSetting26, "__CamIgnore");
        staged.nSize = LMR_CAMERAINFO_SIZE_SHORT;
        for (const std::string& s : sets)
            if (!StageSetting(staged, s, why)) return false;
        return true;
    }
    bool Run(CameraRun& run) override {
        if (!sets.empty()) {
            std::string why;
            if (!CheckForClass(staged, run.CameraClass(), why)) {
                run.Problem("changing the settings", why);
                return false;
            }
            if (!run.Check("changing the settings", LMR_SetCameraInfo(&staged))) return false;
        }
        tagCAMERAINFO now = RequestAllSettings();
        if (!run.Check("reading the settings", LMR_GetCameraInfo(&now))) return false;
        run.nClass = now.nCameraClass;
        if (bJson || run.bJson) {
            JsonWriter out;
            out.BeginArray();
            for (const SettingSpec& s : Settings()) {
                out.BeginObject().Key("name").String(s.szName).Key("value");
                if (s.bText) {
                    out.String(std::string(s.szName) == "setting22"
                                   ? FieldText(now.szSetting22, sizeof now.szSetting22)
                                   : FieldText(now.szSetting26, sizeof now.szSetting26));
                } else {
                    out.Number(SettingNumber(now, s));
                }
                out.Key("writable")
                    .Bool(s.bWritable &&
                          (std::string(s.szName) != "setting71" || now.nCameraClass == 4))
                    .Key("allowed")
                    .String(std::string(s.szName) == "setting1" ? Setting1Values(now.nCameraClass)
                                                                : s.szAllowed)
                    .Key("about")
                    .String(s.szAbout)
                    .EndObject();
            }
            out.EndArray();
            std::printf("%s\n", out.Text().c_str());
            return true;
        }
        for (const SettingSpec& s : Settings()) {
            const bool writable =
                s.bWritable && (std::string(s.szName) != "setting71" || now.nCameraClass == 4);
            const std::string allowed = std::string(s.szName) == "setting1"
                                            ? Setting1Values(now.nCameraClass)
                                            : s.szAllowed;
            std::printf("%s=%s\n    %s; %s%s\n", s.szName, SettingValue(now, s).c_str(), s.szAbout,
                        writable ? "takes " : "", writable ? allowed.c_str() : "read only");
        }
        return true;
    }

  private:
    std::vector<std::string> sets;
    tagCAMERAINFO staged{};
    bool bJson = false;
};

// ---- info
class InfoCommand : public Command {
  public:
    void Define(CLI::App& app) override {
        app.add_option("N", items, "Picture numbers and ranges")->required();
        app.add_flag("--json", bJson, "Print JSON");
    }
    bool Validate(std::string& why) override { return ParsePictures(items, pictures, why); }
    bool Run(CameraRun& run) override {
        const bool json = bJson || run.bJson;
        JsonWriter out;
        if (pictures.size() > 1) out.BeginArray();
        bool ok = true;
        for (int n : pictures) {
            tagPICTUREINFO info = EmptyPictureInfo();
            if (!run.Check("reading the information of picture " + std::to_string(n),
                           LMR_GetPictureInformation(static_cast<int16_t>(n), &info))) {
                ok = false;
                continue;
            }
            if (json) {
                WritePictureInfoJson(out, info);
            } else {
                if (pictures.size() > 1) std::printf("picture %d\n", n);
                PrintPictureInfo(info, pictures.size() > 1 ? "  " : "");
            }
        }
        if (pictures.size() > 1) out.EndArray();
        if (json && !out.Text().empty()) std::printf("%s\n", out.Text().c_str());
        return ok;
    }

  private:
    std::vector<std::string> items;
    std::vector<int> pictures;
    bool bJson = false;
};

// ---- put
class PutCommand : public Command {
  public:
    void Define(CLI::App& app) override {
        app.add_option("FILE", files, "JPEG pictures taken by a camera of this kind")->required();
        app.add_flag("--memory", memory, "Upload from memory blocks");
    }
    bool Run(CameraRun& run) override {
        run.report.Start("put");
        int position = 0;
        for (const std::string& file : files) {
            // The entry of a file whose failure was just reported.
            auto failed = [&] {
                if (run.report.On()) run.report.AddFailure(-1, false, file);
            };
            SetProgressPosition(++position, static_cast<int>(files.size()));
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

// ---- gallery (tools/lmr/gallery): opens the camera on its own thread
class GalleryCommand : public Command {
  public:
    void Define(CLI::App& app) override { DefineGalleryOptions(app, options); }
    bool Validate(std::string& why) override { return ValidateGalleryOptions(options, why); }
    bool NeedsCamera() const override { return false; }
    bool Run(CameraRun& run) override {
        return RunGallery(options, {[&run] { return run.Open(); }, [&run] { run.Close(); },
                                    [&run](int n) { return run.PortLabel(n); }});
    }

  private:
    GalleryOptions options;
};

const std::vector<CommandInfo>& CommandTable() {
    static const std::vector<CommandInfo> table = {
        {"status",
         "Show the connection, counts and settings",
         [] { return std::make_unique<StatusCommand>(); },
         {}},
        {"detect",
         "List the serial ports and whether a camera answers on each",
         [] { return std::make_unique<DetectCommand>(); },
         {}},
        {"list",
         "List the pictures: number, date, size, protection, id",
         [] { return std::make_unique<ListCommand>(); },
         {}},
        {"info",
         "Show the picture information of pictures",
         [] { return std::make_unique<InfoCommand>(); },
         {}},
        {"get",
         "Download pictures or thumbnails (get 1 3 5-9)",
         [] { return std::make_unique<GetCommand>(); },
         {"-o", "--output", "-d", "--dir", "--filename", "--hook"}},
        {"get-all",
         "Download every picture into a folder",
         [] { return std::make_unique<GetAllCommand>(false); },
         {"--filename", "--hook"}},
        {"sync",
         "Download the pictures not downloaded into the folder before",
         [] { return std::make_unique<GetAllCommand>(true); },
         {"--filename", "--hook"}},
        {"take", "Take a picture", [] { return std::make_unique<TakeCommand>(); }, {"--mode"}},
        {"capture",
         "Take a picture and download it; a series with --frames and --interval",
         [] { return std::make_unique<CaptureCommand>(); },
         {"-d", "--dir", "--filename", "--frames", "--interval", "--hook"}},
        {"erase", "Erase pictures", [] { return std::make_unique<EraseCommand>(); }, {}},
        {"erase-all",
         "Erase every picture that is not protected",
         [] { return std::make_unique<EraseAllCommand>(); },
         {}},
        {"protect",
         "Protect pictures from erasing, or release them (protect 1 3 on)",
         [] { return std::make_unique<ProtectCommand>(); },
         {}},
        {"lcd", "Switch the LCD mode (0 or 1)", [] { return std::make_unique<LcdCommand>(); }, {}},
        {"settings",
         "List every setting with its allowed values, or change them with --set",
         [] { return std::make_unique<SettingsCommand>(); },
         {"--set"}},
        {"put",
         "Upload pictures (a picture turned on the computer is turned back)",
         [] { return std::make_unique<PutCommand>(); },
         {}},
        {"gallery",
         "Show the pictures in a browser: lmr serves a page on 127.0.0.1",
         [] { return std::make_unique<GalleryCommand>(); },
         {"--listen", "--into", "--filename"}},
    };
    return table;
}

const CommandInfo* FindCommand(const std::string& name) {
    for (const CommandInfo& c : CommandTable())
        if (name == c.szName) return &c;
    return nullptr;
}

// `lead` goes before the first line (the man page's text indents it).
void PrintCameraHelp(const char* lead = "") {
    std::printf(
        "%sWork with the camera on a serial port. Several commands share one connection.\n"
        "  lmr camera [OPTIONS] COMMAND [ARGS] [COMMAND [ARGS]]...\n"
        "  lmr camera -p /dev/ttyUSB0 take --mode 1 get 0 -o held.jpg\n\n"
        "Options (anywhere on the line):\n"
        "  -p, --port PORT   1 to 9, COMn, or a device path (/dev/ttyUSB0,\n"
        "                    /dev/serial/by-id/..., \\\\.\\COM12 on Windows); default: the first\n"
        "                    of COM1 to COM9 that answers. COMn leads to the device named by\n"
        "                    the variable LMR_COMn, else /dev/ttyS<n-1> (on Windows, to COMn)\n"
        "  --baud RATE       9600, 19200, 38400, 57600, 115200 or 230400 (default: the\n"
        "                    fastest both ends take)\n"
        "  --json            JSON output for every listing command, and one JSON document\n"
        "                    for each command that acts (get, sync, take, put, erase ...)\n"
        "  --quiet           No progress line\n"
        "  --progress        A progress line even when stderr is not a terminal\n"
        "  --debug FILE      Write a log of the serial line (every byte, with its time)\n"
        "                    to FILE, for a bug report\n"
        "  -h, --help        this text; 'lmr camera COMMAND --help' for a command\n\n"
        "Commands:\n",
        lead);
    for (const CommandInfo& c : CommandTable()) std::printf("  %-10s %s\n", c.szName, c.szAbout);
}

struct Parsed {
    const CommandInfo* info;
    std::unique_ptr<Command> command;
};

int UsageError(const std::string& why) {
    std::fprintf(stderr, "lmr camera: %s\n", why.c_str());
    std::fprintf(stderr, "Run with --help for more information.\n");
    return 2;
}

}  // namespace

int RunCameraCommand(const std::vector<std::string>& args) {
    CameraRun run;
    std::string portText, baudText, debugFile;
    std::vector<std::vector<std::string>> segments;
    const CommandInfo* current = nullptr;
    bool help = false;
    // The camera's own options first, wherever they stand; then the commands.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const std::string& opt, std::string& out) {
            if (a == opt || (opt == "--port" && a == "-p")) {
                if (i + 1 >= args.size()) return -1;
                out = args[++i];
                return 1;
            }
            if (a.rfind(opt + "=", 0) == 0) {
                out = a.substr(opt.size() + 1);
                return 1;
            }
            if (opt == "--port" && a.size() > 2 && a.rfind("-p", 0) == 0 && a[2] != '-') {
                out = a.substr(2);
                return 1;
            }
            return 0;
        };
        int r = value("--port", portText);
        if (r == 0) r = value("--baud", baudText);
        if (r == 0) r = value("--debug", debugFile);
        if (r < 0) return UsageError(a + " needs a value");
        if (r > 0) continue;
        if (a == "--json") {
            run.bJson = true;
            continue;
        }
        if (a == "--quiet" || a == "--progress") {
            SetProgressMode(a == "--quiet" ? ProgressMode::Never : ProgressMode::Always);
            continue;
        }
        if ((a == "-h" || a == "--help") && current == nullptr) {
            help = true;
            continue;
        }
        if (a == "--help-all" && current == nullptr) return PrintCameraHelpAll();
        const bool takesValue = current != nullptr && !segments.back().empty() &&
                                current->valueOptions.count(segments.back().back()) > 0 &&
                                segments.back().size() > 1;
        const CommandInfo* command = takesValue ? nullptr : FindCommand(a);
        if (command != nullptr) {
            current = command;
            segments.push_back({a});
            continue;
        }
        if (current == nullptr) {
            if (!a.empty() && a[0] == '-') return UsageError("unknown option " + a);
            std::vector<std::string> names;
            for (const CommandInfo& c : CommandTable()) names.push_back(c.szName);
            return UsageError(UnknownCommand(a, names));
        }
        segments.back().push_back(a);
    }
    if (help || segments.empty()) {
        PrintCameraHelp();
        return help ? 0 : 2;
    }
    if (!portText.empty()) {
        std::string why;
        if (!ParsePort(portText, run.port, why)) return UsageError("--port: " + why);
    }
    if (!baudText.empty()) {
        long baud = 0;
        static const long rates[] = {9600, 19200, 38400, 57600, 115200, 230400};
        bool known = ParseInt(baudText, 0, 230400, baud);
        bool listed = false;
        for (long r : rates) listed = listed || r == baud;
        if (!known || !listed)
            return UsageError("--baud " + baudText +
                              ": the line speeds are 9600, 19200, 38400, 57600, 115200 and 230400");
        run.lBaud = baud;
    }

    std::vector<Parsed> commands;
    for (std::vector<std::string>& seg : segments) {
        Parsed p{FindCommand(seg[0]), nullptr};
        p.command = p.info->make();
        CLI::App app{p.info->szAbout, std::string("lmr camera ") + p.info->szName};
        p.command->Define(app);
        std::vector<std::string> rest(seg.rbegin(), seg.rend() - 1);
        try {
            app.parse(rest);
        } catch (const CLI::CallForHelp&) {
            std::printf("%s", app.help().c_str());
            return 0;
        } catch (const CLI::ParseError& e) {
            return UsageError(std::string(p.info->szName) + ": " + e.what());
        }
        std::string why;
        if (!p.command->Validate(why)) return UsageError(std::string(p.info->szName) + ": " + why);
        commands.push_back(std::move(p));
    }

    if (run.bJson) run.report.Enable();
    if (!debugFile.empty()) {
        std::string why;
        if (!StartDebugLog(debugFile, why)) {
            ReportProblem("--debug " + debugFile, why);
            return 1;
        }
    }
    for (Parsed& p : commands) {
        if (p.command->NeedsCamera() && !run.Open()) break;
        if (!p.command->Run(run)) {
            run.bFailed = true;
            break;
        }
    }
    run.Close();
    std::string why;
    if (!FinishDebugLog(why)) {
        ReportProblem("--debug " + debugFile, why);
        run.bFailed = true;
    }
    return run.bFailed ? 1 : 0;
}

int PrintCameraHelpAll() {
    std::printf("lmr camera [OPTIONS] COMMAND [ARGS] [COMMAND [ARGS]]...:\n");
    PrintCameraHelp("  ");
    for (const CommandInfo& c : CommandTable()) {
        std::unique_ptr<Command> command = c.make();
        CLI::App app{c.szAbout, std::string("lmr camera ") + c.szName};
        command->Define(app);
        std::printf("\n%s", HelpSection(app).c_str());
    }
    return 0;
}

void AddCameraCommand(CLI::App& app) {
    // Listed for 'lmr --help'; main() hands 'lmr camera ...' to RunCameraCommand.
    auto* camera = app.add_subcommand("camera", "Work with the camera on a serial port");
    camera->allow_extras();
}

}  // namespace lmr_cli
