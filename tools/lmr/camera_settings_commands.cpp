// lmr camera lcd and settings: the camera's settings, read and changed.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "camera_commands.h"
#include "camera_settings_table.h"
#include "json_writer.h"
#include "text.h"

namespace lmr_cli {
namespace {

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
            // Check has already reported the failure; this completes the JSON report, with -1
            // standing where a picture number would go.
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
    // Builds the whole change before the camera is needed, so a misspelt name or a bad value is
    // refused without any setting being touched. Run relies on the record prepared here.
    bool Validate(std::string& why) override {
        std::memset(&staged, 0xFF, sizeof staged);  // -1 in every number: left alone
        // The two text fields cannot hold -1, so this marker is what leaves them alone unless
        // --set names them.
        std::strcpy(staged.szSetting22, "__CamIgnore");
        std::strcpy(staged.szSetting26, "__CamIgnore");
        staged.nSize = LMR_CAMERAINFO_SIZE_SHORT;
        for (const std::string& s : sets)
            if (!StageSetting(staged, s, why)) return false;
        return true;
    }
    bool Run(CameraRun& run) override {
        // Without --set the command only reads and prints.
        if (!sets.empty()) {
            std::string why;
            // What a setting takes can depend on the camera's class, which is known only once
            // connected, so this second check sits here and not in Validate. It must come before
            // the write.
            if (!CheckForClass(staged, run.CameraClass(), why)) {
                run.Problem("changing the settings", why);
                return false;
            }
            // All the assignments go to the camera in a single call.
            if (!run.Check("changing the settings", LMR_SetCameraInfo(&staged))) return false;
        }
        // Reads the settings back after a change, so what is printed is what the camera reports
        // and not what was asked for.
        tagCAMERAINFO now = RequestAllSettings();
        if (!run.Check("reading the settings", LMR_GetCameraInfo(&now))) return false;
        run.nClass = now.nCameraClass;
        if (bJson || run.bJson) {
            JsonWriter out;
            out.BeginArray();
            for (const SettingSpec& s : Settings()) {
                out.BeginObject().Key("name").String(s.szName).Key("value");
                // Both text settings are told apart by name, and any text row other than
                // "setting22" shows szSetting26.
                if (s.bText) {
                    out.String(std::string(s.szName) == "setting22"
                                   ? FieldText(now.szSetting22, sizeof now.szSetting22)
                                   : FieldText(now.szSetting26, sizeof now.szSetting26));
                } else {
                    out.Number(SettingNumber(now, s));
                }
                // The table alone does not decide this: setting71 can be written only on a camera
                // of class 4, and the values of setting1 are looked up for the connected class.
                // The text output below applies the same two exceptions, so change both together.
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
            // Two lines for each setting: the name and value, then the description followed by
            // "takes " and the allowed values, or by "read only".
            std::printf("%s=%s\n    %s; %s%s\n", s.szName, SettingValue(now, s).c_str(), s.szAbout,
                        writable ? "takes " : "", writable ? allowed.c_str() : "read only");
        }
        return true;
    }

  private:
    std::vector<std::string> sets;
    // Filled by Validate and sent by Run, so it has to live as long as the command.
    tagCAMERAINFO staged{};
    bool bJson = false;
};

}  // namespace

std::unique_ptr<Command> MakeLcdCommand() {
    return std::make_unique<LcdCommand>();
}
std::unique_ptr<Command> MakeSettingsCommand() {
    return std::make_unique<SettingsCommand>();
}

}  // namespace lmr_cli
