// lmr camera status, detect, list and info: the connection, the ports, and
// what the camera holds.
#include <cstdio>
#include <string>
#include <vector>

#include "camera_commands.h"
#include "camera_settings_table.h"
#include "file_names.h"
#include "json_writer.h"
#include "picture_info_output.h"
#include "port_search.h"
#include "return_code_names.h"
#include "serial_devices.h"
#include "text.h"

namespace lmr_cli {
namespace {

// ---- status
class StatusCommand : public Command {
  public:
    void Define(CLI::App& app) override { app.add_flag("--json", bJson, "Print JSON"); }
    // Reads the connection first and the settings second, and either failure ends the command
    // before anything is printed, so the output is complete or absent. Both records are filled
    // before the JSON and text branches part, and both forms draw on the same values.
    bool Run(CameraRun& run) override {
        tagCONNECTIONINFO conn{};
        // The record carries its own size, so this has to be set before the library is asked to
        // fill it.
        conn.nSize = sizeof conn;
        if (!run.Check("reading the connection", LMR_GetConnectionInfo(&conn))) return false;
        tagCAMERAINFO info = RequestAllSettings();
        if (!run.Check("reading the settings", LMR_GetCameraInfo(&info))) return false;
        // Keeps the class just read in the run, so a later CameraClass() returns it without asking
        // the camera again.
        run.nClass = info.nCameraClass;
        // JSON is chosen by the command's own flag or by the run's, so either place on the command
        // line works.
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
            // The keys come from the settings table, in table order, so a new number row appears
            // here by itself. A new text row does not: any text setting not named "setting22" is
            // written from szSetting26, so a third text field needs its own branch.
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
        // SettingValue formats text and numbers alike, so this form needs no branch on bText.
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
    // The command opens each port itself, and finding no camera is a normal result, so it does not
    // ask for a connected one.
    bool NeedsCamera() const override { return false; }
    bool Run(CameraRun& run) override {
        // The library calls take no connection argument, so the run's own connection must be
        // closed before other ports are opened through them.
        run.Close();
        JsonWriter out;
        out.BeginArray();
        // The port named with -p, else every serial device of the machine.
        std::vector<std::string> devices = SerialDevices();
        // A device path wins over a port number, and the number is turned into a device name, so
        // the loop below handles one kind of value. With number 3 and no device, the list becomes
        // the single entry ComDevice(3).
        if (!run.port.device.empty())
            devices = {run.port.device};
        else if (run.port.nNumber != 0)
            devices = {ComDevice(run.port.nNumber)};
        // Said in text mode only: in JSON an empty search is the empty array, and a line of prose
        // before it would spoil the document.
        if (!(bJson || run.bJson) && devices.empty()) std::printf("no serial ports found\n");
        for (const std::string& device : devices) {
            // BindDevice gives the number under which the library can open this device, since
            // LMR_OpenCamera takes a number and not a path.
            const int n = BindDevice(device);
            // Each port is tried at a fixed 19200, whatever speed the run was given.
            const int16_t rc = LMR_OpenCamera(static_cast<int16_t>(n), 19200);
            tagCAMERAINFO info = RequestAllSettings();
            // Shortens the record that RequestAllSettings sized in full. The zeros in its fields
            // still ask for their values, among them the class and the picture count printed
            // below.
            info.nSize = LMR_CAMERAINFO_SIZE_SHORT;
            std::string cause;
            bool camera = rc == LMR_OK;
            if (camera) {
                // An open port counts as a camera only when the information is read as well. If
                // that read fails, cause stays empty, and the text line falls back to "no camera
                // answered".
                camera = LMR_GetCameraInfo(&info) == LMR_OK;
                // Closed whether or not the read worked, so that the next device in the loop can
                // be opened.
                LMR_CloseCamera();
            } else {
                cause = LastCause();
                // The device leads the line already: "COM3 (/dev/ttyS0): " goes.
                const std::string label = "(" + device + "): ";
                const size_t at = cause.find(label);
                // Cuts only when the text starts with "COM" and also names this device, so other
                // messages stay whole. For /dev/ttyS0 and "COM3 (/dev/ttyS0): no answer", the
                // label is found at 5 and is 14 long, so 19 characters go and "no answer" is left.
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
        // Ports without a camera are results and not failures, so the command succeeds even when
        // nothing answered.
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
        // One return value serves two purposes: zero or more is the count, and a negative number
        // is the error code, which is handed to Fail as it is.
        const int16_t count = LMR_GetNumberPicturesTaken();
        if (count < 0) {
            run.Fail("counting the pictures", count);
            return false;
        }
        const bool json = bJson || run.bJson;
        JsonWriter out;
        out.BeginArray();
        if (!json) std::printf("%d picture(s)\n", count);
        // Stored pictures are numbered from 1 up to the count, so a picture held as number 0 is
        // not listed.
        for (int n = 1; n <= count; ++n) {
            tagPICTUREINFO info = EmptyPictureInfo();
            const int16_t rc = LMR_GetPictureInformation(static_cast<int16_t>(n), &info);
            if (rc != LMR_OK) {
                // One unreadable picture does not end the list. Fail marks the run as failed, the
                // row is still written with its error in place of the data, and the loop goes on;
                // Run itself returns true at the end.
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
                // Writes the value that belongs to the "info" key left open just above, so nothing
                // may be written between the two.
                WritePictureInfoJson(out, info);
                out.EndObject();
            } else {
                const std::string size =
                    std::to_string(info.lWidth) + " x " + std::to_string(info.lHeight);
                // CameraDate can give an empty string, which is replaced here so that the columns
                // stay aligned. In JSON the date stays empty.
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

// ---- info
class InfoCommand : public Command {
  public:
    void Define(CLI::App& app) override {
        app.add_option("N", items, "Picture numbers and ranges")->required();
        app.add_flag("--json", bJson, "Print JSON");
    }
    // Parsing happens before a camera is needed, and Run relies on the list made here. Order and
    // duplicates stay as typed: "5 1-2 5" gives 5, 1, 2, 5.
    bool Validate(std::string& why) override { return ParsePictures(items, pictures, why); }
    bool Run(CameraRun& run) override {
        const bool json = bJson || run.bJson;
        JsonWriter out;
        // The shape of the JSON depends on how many pictures were asked for: "3" prints a bare
        // object, while "3-4" prints an array, even if one of them then fails.
        if (pictures.size() > 1) out.BeginArray();
        bool ok = true;
        for (int n : pictures) {
            tagPICTUREINFO info = EmptyPictureInfo();
            if (!run.Check("reading the information of picture " + std::to_string(n),
                           LMR_GetPictureInformation(static_cast<int16_t>(n), &info))) {
                // Later pictures are still read after a failure, but the command as a whole
                // reports false.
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
        // When the single picture asked for could not be read, nothing was written to out, and
        // this test keeps an empty line from being printed. With several pictures the brackets are
        // there, so the array is printed even if each of them failed.
        if (json && !out.Text().empty()) std::printf("%s\n", out.Text().c_str());
        return ok;
    }

  private:
    std::vector<std::string> items;
    std::vector<int> pictures;
    bool bJson = false;
};

}  // namespace

std::unique_ptr<Command> MakeStatusCommand() {
    return std::make_unique<StatusCommand>();
}
std::unique_ptr<Command> MakeDetectCommand() {
    return std::make_unique<DetectCommand>();
}
std::unique_ptr<Command> MakeListCommand() {
    return std::make_unique<ListCommand>();
}
std::unique_ptr<Command> MakeInfoCommand() {
    return std::make_unique<InfoCommand>();
}

}  // namespace lmr_cli
