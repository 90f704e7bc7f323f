// lmr camera ...: a connection is opened for the subcommand and closed after it.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "json_writer.h"
#include "memory_block.h"
#include "picture_info_output.h"
#include "progress_bar.h"
#include "return_code_names.h"

namespace lmr_cli {
namespace {

struct CameraOptions {
    int nPort = 0;   // 0: search COM1 to COM9
    long lBaud = 0;  // 0: fastest common speed
};
CameraOptions g_options;

// Opens the camera for one subcommand and closes it afterwards.
class Session {
  public:
    Session() {
        const int16_t rc = LMR_OpenCamera(static_cast<int16_t>(g_options.nPort), g_options.lBaud);
        bOpen = rc == LMR_OK;
        if (!bOpen) Fail("opening the camera", rc);
    }
    ~Session() {
        if (bOpen) {
            const int16_t rc = LMR_CloseCamera();
            if (rc != LMR_OK) Fail("closing the camera", rc);
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    bool Open() const { return bOpen; }

    static void Fail(const std::string& what, int16_t rc) {
        ReportFailure(what, rc);
        ExitStatus() = 1;
    }

  private:
    bool bOpen = false;
};

// Runs body only when the session opened.
template <typename Body>
void WithCamera(Body body) {
    Session session;
    if (session.Open()) body();
}

bool Check(const std::string& what, int16_t rc) {
    if (rc == LMR_OK) return true;
    Session::Fail(what, rc);
    return false;
}

tagCAMERAINFO RequestAllSettings() {
    tagCAMERAINFO info;
    std::memset(&info, 0, sizeof info);
    info.nSize = LMR_CAMERAINFO_SIZE;
    // Zero in every field asks for it; -1 or "__CamIgnore" would skip it.
    return info;
}

std::string PictureFileName(int picture, bool thumbnail) {
    char name[32];
    std::snprintf(name, sizeof name, thumbnail ? "thumb%04d.jpg" : "pict%04d.jpg", picture);
    return name;
}

bool Download(int picture, bool thumbnail, const std::string& path, bool memory) {
    ProgressBar bar((thumbnail ? "thumbnail " : "picture ") + std::to_string(picture));
    const std::string what = "downloading " + std::string(thumbnail ? "thumbnail " : "picture ") +
                             std::to_string(picture);
    if (!memory) {
        return Check(what, LMR_GetPicture_File(static_cast<int16_t>(picture), thumbnail ? 1 : 0,
                                               path.c_str(), bar.Callback()));
    }
    void* block = nullptr;
    if (!Check(what, LMR_GetPicture_Memory(static_cast<int16_t>(picture), thumbnail ? 1 : 0, &block,
                                           bar.Callback()))) {
        return false;
    }
    const bool ok = BlockToFile(block, path);
    FreeBlock(block);
    if (!ok) Session::Fail("writing " + path, LMR_ERR_DOWNLOAD_FAILED);
    return ok;
}

void AddStatus(CLI::App& camera) {
    auto* cmd = camera.add_subcommand("status", "Show the connection, counts and settings");
    static bool json = false;
    cmd->add_flag("--json", json, "Print JSON");
    cmd->callback([] {
        WithCamera([] {
            tagCONNECTIONINFO conn{};
            conn.nSize = sizeof conn;
            if (!Check("reading the connection", LMR_GetConnectionInfo(&conn))) return;
            tagCAMERAINFO info = RequestAllSettings();
            const int16_t rc = LMR_GetCameraInfo(&info);
            if (!Check("reading the settings", rc)) return;
            const std::string s22 = FieldText(info.szSetting22, sizeof info.szSetting22);
            const std::string s26 = FieldText(info.szSetting26, sizeof info.szSetting26);
            if (json) {
                JsonWriter out;
                out.BeginObject()
                    .Key("open")
                    .Bool(LMR_IsCameraOpen() == 1)
                    .Key("port")
                    .Number(conn.nPort)
                    .Key("baudRate")
                    .Number(conn.lBaudRate)
                    .Key("cameraClass")
                    .Number(info.nCameraClass)
                    .Key("picturesTaken")
                    .Number(info.nPicturesTaken)
                    .Key("picturesRemaining")
                    .Number(info.nPicturesRemaining)
                    .Key("settings")
                    .BeginObject()
                    .Key("setting1")
                    .Number(info.nSetting1)
                    .Key("setting2")
                    .Number(info.lSetting2)
                    .Key("setting3")
                    .Number(info.lSetting3)
                    .Key("setting6")
                    .Number(info.nSetting6)
                    .Key("setting7")
                    .Number(info.nSetting7)
                    .Key("setting16")
                    .Number(info.nSetting16)
                    .Key("setting22")
                    .String(s22)
                    .Key("setting26")
                    .String(s26)
                    .Key("setting33")
                    .Number(info.nSetting33)
                    .Key("setting71")
                    .Number(info.nSetting71)
                    .EndObject()
                    .EndObject();
                std::printf("%s\n", out.Text().c_str());
                return;
            }
            std::printf("connection:         %s\n", LMR_IsCameraOpen() == 1 ? "open" : "closed");
            std::printf("port:               COM%d\n", conn.nPort);
            std::printf("line speed:         %d baud\n", conn.lBaudRate);
            std::printf("camera class:       %d\n", info.nCameraClass);
            std::printf("pictures taken:     %d\n", info.nPicturesTaken);
            std::printf("pictures remaining: %d\n", info.nPicturesRemaining);
            std::printf("settings:\n");
            std::printf("  setting1  %d\n  setting2  %d\n  setting3  %d\n", info.nSetting1,
                        info.lSetting2, info.lSetting3);
            std::printf("  setting6  %d\n  setting7  %d\n  setting16 %d\n", info.nSetting6,
                        info.nSetting7, info.nSetting16);
            std::printf("  setting22 \"%s\"\n  setting26 \"%s\"\n", s22.c_str(), s26.c_str());
            std::printf("  setting33 %d\n  setting71 %d\n", info.nSetting33, info.nSetting71);
        });
    });
}

void AddList(CLI::App& camera) {
    auto* cmd = camera.add_subcommand("list", "List the pictures with their size and information");
    static bool json = false;
    cmd->add_flag("--json", json, "Print JSON");
    cmd->callback([] {
        WithCamera([] {
            const int16_t count = LMR_GetNumberPicturesTaken();
            if (count < 0) {
                Session::Fail("counting the pictures", count);
                return;
            }
            JsonWriter out;
            out.BeginArray();
            if (!json) std::printf("%d picture(s)\n", count);
            for (int n = 1; n <= count; ++n) {
                tagPICTUREINFO info = EmptyPictureInfo();
                const int16_t rc = LMR_GetPictureInformation(static_cast<int16_t>(n), &info);
                if (rc != LMR_OK) {
                    Session::Fail("reading the information of picture " + std::to_string(n), rc);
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
                if (json) {
                    out.BeginObject().Key("picture").Number(n).Key("info");
                    WritePictureInfoJson(out, info);
                    out.EndObject();
                } else {
                    std::printf("%4d  %-36s id %s\n", n, PictureInfoSummary(info).c_str(),
                                FieldText(info.szID, sizeof info.szID).c_str());
                }
            }
            out.EndArray();
            if (json) std::printf("%s\n", out.Text().c_str());
        });
    });
}

void AddGet(CLI::App& camera) {
    auto* cmd = camera.add_subcommand("get", "Download a picture or its thumbnail");
    static int picture = 0;
    static bool thumbnail = false, memory = false;
    static std::string output;
    cmd->add_option("N", picture, "Picture number (0: the picture held after 'take --mode')")
        ->required();
    cmd->add_flag("--thumbnail", thumbnail, "Download the thumbnail");
    cmd->add_option("-o,--output", output, "File to write (default pictNNNN.jpg / thumbNNNN.jpg)");
    cmd->add_flag("--memory", memory, "Download into a memory block, then write the file");
    cmd->callback([] {
        WithCamera([] {
            const std::string path = output.empty() ? PictureFileName(picture, thumbnail) : output;
            if (Download(picture, thumbnail, path, memory)) std::printf("%s\n", path.c_str());
        });
    });
}

void AddGetAll(CLI::App& camera) {
    auto* cmd = camera.add_subcommand("get-all", "Download every picture into a folder");
    static std::string dir;
    static bool thumbnails = false, memory = false;
    cmd->add_option("DIR", dir, "Folder for pictNNNN.jpg (created if missing)")->required();
    cmd->add_flag("--thumbnails", thumbnails, "Also download each thumbnail as thumbNNNN.jpg");
    cmd->add_flag("--memory", memory, "Download through memory blocks");
    cmd->callback([] {
        WithCamera([] {
            ::mkdir(dir.c_str(), 0777);
            const int16_t count = LMR_GetNumberPicturesTaken();
            if (count < 0) {
                Session::Fail("counting the pictures", count);
                return;
            }
            int done = 0;
            for (int n = 1; n <= count; ++n) {
                done += Download(n, false, dir + "/" + PictureFileName(n, false), memory) ? 1 : 0;
                if (thumbnails) Download(n, true, dir + "/" + PictureFileName(n, true), memory);
            }
            std::printf("%d of %d picture(s) downloaded into %s\n", done, count, dir.c_str());
        });
    });
}

void AddTake(CLI::App& camera) {
    auto* cmd = camera.add_subcommand("take", "Take a picture");
    static int mode = 0;
    cmd->add_option("--mode", mode,
                    "0 stores a new picture; any other mode holds it as picture 0 for 'get 0'");
    cmd->callback([] {
        WithCamera([] {
            if (!Check("taking a picture", LMR_TakePicture(static_cast<int16_t>(mode)))) return;
            if (mode == 0) {
                std::printf("picture taken: %d picture(s) in the camera\n",
                            LMR_GetNumberPicturesTaken());
            } else {
                std::printf("picture taken and held as picture 0\n");
            }
        });
    });
}

void AddErase(CLI::App& camera) {
    auto* cmd = camera.add_subcommand("erase", "Erase one picture");
    static int picture = 0;
    cmd->add_option("N", picture, "Picture number")->required();
    cmd->callback([] {
        WithCamera([] {
            if (Check("erasing picture " + std::to_string(picture),
                      LMR_ErasePicture(static_cast<int16_t>(picture)))) {
                std::printf("picture %d erased\n", picture);
            }
        });
    });
    auto* all = camera.add_subcommand("erase-all", "Erase every picture");
    all->callback([] {
        WithCamera([] {
            if (Check("erasing all pictures", LMR_EraseAllPictures()))
                std::printf("all pictures erased\n");
        });
    });
}

void AddProtect(CLI::App& camera) {
    auto* cmd = camera.add_subcommand("protect", "Protect a picture from erasing, or release it");
    static int picture = 0;
    static std::string state;
    cmd->add_option("N", picture, "Picture number")->required();
    cmd->add_option("STATE", state, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
    cmd->callback([] {
        WithCamera([] {
            if (Check("protecting picture " + std::to_string(picture),
                      LMR_ProtectPicture(static_cast<int16_t>(picture), state == "on" ? 1 : 0))) {
                std::printf("picture %d %s\n", picture, state == "on" ? "protected" : "released");
            }
        });
    });
}

void AddLcd(CLI::App& camera) {
    auto* cmd = camera.add_subcommand("lcd", "Switch the LCD mode (closing the connection sets mode 0 again)");
    static int mode = 0;
    cmd->add_option("MODE", mode, "0 or 1")->required();
    cmd->callback([] {
        WithCamera([] {
            if (Check("setting the LCD mode", LMR_SetLCDMode(static_cast<int16_t>(mode)))) {
                std::printf("LCD mode %d\n", mode);
            }
        });
    });
}

// Names accepted by 'settings --set'.
bool ApplySetting(tagCAMERAINFO& info, const std::string& name, const std::string& value) {
    auto number = [&](long lo, long hi, long& out) {
        try {
            size_t used = 0;
            out = std::stol(value, &used, 0);
            return used == value.size() && out >= lo && out <= hi;
        } catch (...) {
            return false;
        }
    };
    long v = 0;
    if (name == "setting22") {
        if (value.size() > sizeof info.szSetting22) return false;
        std::memset(info.szSetting22, 0, sizeof info.szSetting22);
        std::memcpy(info.szSetting22, value.data(), value.size());
        return true;
    }
    std::map<std::string, int16_t*> shorts = {{"setting1", &info.nSetting1},
                                              {"setting6", &info.nSetting6},
                                              {"setting7", &info.nSetting7},
                                              {"setting33", &info.nSetting33},
                                              {"setting71", &info.nSetting71}};
    if (auto it = shorts.find(name); it != shorts.end()) {
        if (!number(-32768, 32767, v)) return false;
        *it->second = static_cast<int16_t>(v);
        return true;
    }
    if (name == "setting2" || name == "setting3") {
        if (!number(-2147483647L - 1, 2147483647L, v)) return false;
        (name == "setting2" ? info.lSetting2 : info.lSetting3) = static_cast<int32_t>(v);
        return true;
    }
    return false;
}

void AddSettings(CLI::App& camera) {
    auto* cmd = camera.add_subcommand(
        "settings",
        "Show the settings, or change them with --set NAME=VALUE (setting1, setting2, setting3,\n"
        "setting6, setting7, setting22 (text), setting33, setting71)");
    static std::vector<std::string> sets;
    cmd->add_option("--set", sets, "NAME=VALUE; may be given several times");
    cmd->callback([] {
        tagCAMERAINFO info;
        std::memset(&info, 0xFF, sizeof info);  // -1 in every number: left alone
        std::strcpy(info.szSetting22, "__CamIgnore");
        std::strcpy(info.szSetting26, "__CamIgnore");
        info.nSize = LMR_CAMERAINFO_SIZE;
        bool has71 = false;
        for (const std::string& s : sets) {
            const size_t eq = s.find('=');
            if (eq == std::string::npos || !ApplySetting(info, s.substr(0, eq), s.substr(eq + 1))) {
                throw CLI::ValidationError("--set", "not a valid NAME=VALUE: " + s);
            }
            has71 = has71 || s.substr(0, eq) == "setting71";
        }
        if (!has71) info.nSize = LMR_CAMERAINFO_SIZE_SHORT;
        WithCamera([&] {
            if (!sets.empty() && !Check("changing the settings", LMR_SetCameraInfo(&info))) return;
            tagCAMERAINFO now = RequestAllSettings();
            if (!Check("reading the settings", LMR_GetCameraInfo(&now))) return;
            std::printf("setting1=%d\nsetting2=%d\nsetting3=%d\nsetting6=%d\nsetting7=%d\n",
                        now.nSetting1, now.lSetting2, now.lSetting3, now.nSetting6, now.nSetting7);
            std::printf("setting16=%d\nsetting22=%s\nsetting26=%s\nsetting33=%d\nsetting71=%d\n",
                        now.nSetting16, FieldText(now.szSetting22, 32).c_str(),
                        FieldText(now.szSetting26, 32).c_str(), now.nSetting33, now.nSetting71);
        });
    });
}

void AddInfo(CLI::App& camera) {
    auto* cmd = camera.add_subcommand("info", "Show the picture information of a picture");
    static int picture = 0;
    static bool json = false;
    cmd->add_option("N", picture, "Picture number")->required();
    cmd->add_flag("--json", json, "Print JSON");
    cmd->callback([] {
        WithCamera([] {
            tagPICTUREINFO info = EmptyPictureInfo();
            if (!Check("reading the information of picture " + std::to_string(picture),
                       LMR_GetPictureInformation(static_cast<int16_t>(picture), &info))) {
                return;
            }
            if (json) {
                JsonWriter out;
                WritePictureInfoJson(out, info);
                std::printf("%s\n", out.Text().c_str());
            } else {
                PrintPictureInfo(info, "");
            }
        });
    });
}

void AddPut(CLI::App& camera) {
    auto* cmd = camera.add_subcommand(
        "put", "Upload pictures to the camera (a picture turned on the computer is turned back)");
    static std::vector<std::string> files;
    static bool memory = false;
    cmd->add_option("FILE", files, "JPEG pictures taken by a camera of this kind")->required();
    cmd->add_flag("--memory", memory, "Upload from memory blocks");
    cmd->callback([] {
        WithCamera([] {
            for (const std::string& file : files) {
                ProgressBar bar("uploading " + file);
                int16_t rc;
                if (memory) {
                    void* block = FileToBlock(file);
                    rc = block == nullptr ? static_cast<int16_t>(LMR_ERR_FILE_OPEN)
                                          : LMR_SetPicture_Memory(block, bar.Callback());
                    FreeBlock(block);
                } else {
                    rc = LMR_SetPicture_File(file.c_str(), bar.Callback());
                }
                if (Check("uploading " + file, rc)) std::printf("%s uploaded\n", file.c_str());
            }
        });
    });
}

}  // namespace

void AddCameraCommand(CLI::App& app) {
    auto* camera = app.add_subcommand("camera", "Work with the camera on a serial port");
    camera->require_subcommand(1);
    camera->add_option("--port", g_options.nPort, "COM port 1 to 9 (default: search COM1 to COM9)")
        ->check(CLI::Range(0, 9));
    camera->add_option("--baud", g_options.lBaud,
                       "Line speed: 19200, 38400, 57600, 115200 or 230400 (default: fastest)");
    AddStatus(*camera);
    AddList(*camera);
    AddGet(*camera);
    AddGetAll(*camera);
    AddTake(*camera);
    AddErase(*camera);
    AddProtect(*camera);
    AddLcd(*camera);
    AddSettings(*camera);
    AddInfo(*camera);
    AddPut(*camera);
}

}  // namespace lmr_cli
