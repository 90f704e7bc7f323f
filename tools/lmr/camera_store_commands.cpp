// lmr camera take, erase, erase-all and protect: the commands that change
// what the camera's picture store holds.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "camera_commands.h"
#include "picture_info_output.h"
#include "return_code_names.h"

namespace lmr_cli {
namespace {

// ---- take
class TakeCommand : public Command {
  public:
    void Define(CLI::App& app) override {
        app.add_option("--mode", modeText,
                       "0 stores a new picture; any other mode (up to 32767) holds it as "
                       "picture 0 for 'get 0'");
    }
    // The mode arrives as text and is parsed here, with limits that match the int16_t it is cast
    // to in Run.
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
            // A stored picture is reported under the count read after the shot, so with 12
            // pictures in the camera the new one is listed as 12. Any other mode reports picture
            // 0, the held one.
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
    // The default is parsed by Validate like a typed value, so mode 0 applies when the option is
    // absent.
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
        // Stops at the first failure. Pictures already done stay done and stay in the report,
        // which is printed once after the loop with the overall result.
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

// ---- erase
class EraseCommand : public Command {
  public:
    void Define(CLI::App& app) override {
        app.add_option("N", items, "Picture numbers and ranges (erased from the highest down)")
            ->required();
    }
    bool Validate(std::string& why) override {
        if (!ParsePictures(items, pictures, why)) return false;
        // The set drops duplicates as well as sorting. Numbers shift after an erase, so erasing 3
        // twice would also remove the picture that was 4. "3 3-5" becomes 3, 4, 5 and is then
        // stored as 5, 4, 3.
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

// Erases everything the camera lets go of and explains what stayed. The count is taken before and
// after, and the remaining pictures are checked for protection, because the return code alone does
// not say how many were erased or why some were kept.
class EraseAllCommand : public Command {
  public:
    void Define(CLI::App&) override {}
    bool Run(CameraRun& run) override {
        const int16_t before = LMR_GetNumberPicturesTaken();
        const int16_t rc = LMR_EraseAllPictures();
        const std::string cause = LastCause();  // before the calls below clear it
        const int16_t after = LMR_GetNumberPicturesTaken();
        int kept = 0;
        // Counts the protected pictures among those left. A picture whose information cannot be
        // read is not counted, so kept can be lower than after, and a negative count skips the
        // loop.
        for (int n = 1; n <= after; ++n) {
            tagPICTUREINFO info = EmptyPictureInfo();
            if (LMR_GetPictureInformation(static_cast<int16_t>(n), &info) == LMR_OK &&
                info.nProtect != 0)
                ++kept;
        }
        run.report.Start("erase-all");
        if (run.report.On()) {
            // On failure the report gives 0 erased, whatever the two counts say.
            run.report.Field("erased", std::to_string(rc == LMR_OK ? before - after : 0));
            run.report.Field("kept", std::to_string(after < 0 ? 0 : after));
            run.report.Field("protected", std::to_string(kept));
        }
        if (rc != LMR_OK) {
            // When nothing went and every picture left is protected, as with 4 before, 4 after and
            // 4 protected, the refusal has a plain reason, which is given in place of the
            // library's cause.
            if (before > 0 && after == before && kept == after) {
                run.Problem("erasing all pictures",
                            "nothing erased: all " + std::to_string(after) +
                                " picture(s) are protected (LMR_ERR_ERASE_FAILED, -16)");
            } else {
                // Uses the cause saved above, since the counting since then may have cleared the
                // library's own.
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
            // With 10 before, 3 after and 3 protected this prints "7 picture(s) erased, 3 kept
            // because they are protected". The reason is left off when some of the kept pictures
            // were not found to be protected.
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
        // Pictures and the final word share one option, so at least two items are needed and the
        // last must be the word.
        if (items.size() < 2 || (items.back() != "on" && items.back() != "off")) {
            why = "give the pictures and then on or off";
            return false;
        }
        on = items.back() == "on";
        // The word has to go before parsing, as ParsePictures would refuse it. "1 3-5 on" leaves
        // "1 3-5", which becomes 1, 3, 4, 5.
        items.pop_back();
        return ParsePictures(items, pictures, why);
    }
    bool Run(CameraRun& run) override {
        // One command covers both directions: the same flag picks the word shown for each picture
        // and the 1 or 0 sent to the camera.
        return ActOnPictures(
            run, "protect", pictures, "protecting picture ", on ? "protected" : "released",
            [this](int n) { return LMR_ProtectPicture(static_cast<int16_t>(n), on ? 1 : 0); });
    }

  private:
    std::vector<std::string> items;
    std::vector<int> pictures;
    bool on = false;
};

}  // namespace

std::unique_ptr<Command> MakeTakeCommand() {
    return std::make_unique<TakeCommand>();
}
std::unique_ptr<Command> MakeEraseCommand() {
    return std::make_unique<EraseCommand>();
}
std::unique_ptr<Command> MakeEraseAllCommand() {
    return std::make_unique<EraseAllCommand>();
}
std::unique_ptr<Command> MakeProtectCommand() {
    return std::make_unique<ProtectCommand>();
}

}  // namespace lmr_cli
