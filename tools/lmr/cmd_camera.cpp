// lmr camera: several commands share one connection.
//
//   lmr camera [-p PORT] [--baud RATE] [--json] COMMAND [ARGS] [COMMAND [ARGS]]...
//
// The options of the camera may stand anywhere on the line. Every command is
// parsed and checked before the camera is touched; a usage error exits 2.
// The connection is opened once, before the first command that needs the
// camera, and closed after the last; a failing command ends the run.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "camera_commands.h"
#include "commands.h"
#include "debug_log.h"
#include "help_text.h"
#include "nearest_name.h"
#include "port_names.h"
#include "progress_bar.h"
#include "return_code_names.h"

namespace lmr_cli {
namespace {

const std::vector<CommandInfo>& CommandTable() {
    static const std::vector<CommandInfo> table = {
        {"status", "Show the connection, counts and settings", [] { return MakeStatusCommand(); }},
        {"detect", "List the serial ports and whether a camera answers on each",
         [] { return MakeDetectCommand(); }},
        {"list", "List the pictures: number, date, size, protection, id",
         [] { return MakeListCommand(); }},
        {"info", "Show the picture information of pictures", [] { return MakeInfoCommand(); }},
        {"get", "Download pictures or thumbnails (get 1 3 5-9)", [] { return MakeGetCommand(); }},
        {"get-all", "Download every picture into a folder",
         [] { return MakeGetAllCommand(false); }},
        {"sync", "Download the pictures not downloaded into the folder before",
         [] { return MakeGetAllCommand(true); }},
        {"take", "Take a picture", [] { return MakeTakeCommand(); }},
        {"capture", "Take a picture and download it; a series with --frames and --interval",
         [] { return MakeCaptureCommand(); }},
        {"erase", "Erase pictures", [] { return MakeEraseCommand(); }},
        {"erase-all", "Erase every picture that is not protected",
         [] { return MakeEraseAllCommand(); }},
        {"protect", "Protect pictures from erasing, or release them (protect 1 3 on)",
         [] { return MakeProtectCommand(); }},
        {"lcd", "Switch the LCD mode (0 or 1)", [] { return MakeLcdCommand(); }},
        {"settings", "List every setting with its allowed values, or change them with --set",
         [] { return MakeSettingsCommand(); }},
        {"put", "Upload pictures (a picture turned on the computer is turned back)",
         [] { return MakePutCommand(); }},
        {"gallery", "Show the pictures in a browser: lmr serves a page on 127.0.0.1",
         [] { return MakeGalleryCommand(); }},
    };
    return table;
}

// Names must match exactly. A null result tells RunCameraCommand that the word is an argument and
// not a new command.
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

// A command on the line: the command, its own parser (defined by the
// command), and the words that followed its name.
struct Parsed {
    const CommandInfo* info;
    std::unique_ptr<Command> command;
    std::unique_ptr<CLI::App> app;
    std::vector<std::string> words;
};

Parsed Begin(const CommandInfo& info) {
    Parsed p{&info,
             info.make(),
             std::make_unique<CLI::App>(info.szAbout, std::string("lmr camera ") + info.szName),
             {}};
    p.command->Define(*p.app);
    return p;
}

// An option of the command that takes the next word as its value: that word
// is not a command even when it is a command's name (get -o list).
bool TakesValue(const Parsed& p, const std::string& word) {
    if (word.size() < 2 || word[0] != '-') return false;
    const CLI::Option* option = p.app->get_option_no_throw(word);
    return option != nullptr && option->get_type_size_max() > 0;
}

// Returns the exit status for a usage error, so that callers can report and leave in one
// statement.
int UsageError(const std::string& why) {
    std::fprintf(stderr, "lmr camera: %s\n", why.c_str());
    std::fprintf(stderr, "Run with --help for more information.\n");
    return 2;
}

// The camera's own options, wherever they stood on the line, and the rest
// of the line in order: the commands and their words.
struct CameraOptions {
    std::string port, baud, debug;
    bool bJson = false;
    std::vector<std::string> words;
};

// CLI11 takes the camera's options out of the line; false with the reason.
bool TakeCameraOptions(const std::vector<std::string>& args, CameraOptions& out, std::string& why) {
    CLI::App line{"", "lmr camera"};
    line.set_help_flag();
    line.allow_extras();
    const auto last = CLI::MultiOptionPolicy::TakeLast;
    line.add_option("-p,--port", out.port)->multi_option_policy(last);
    line.add_option("--baud", out.baud)->multi_option_policy(last);
    line.add_option("--debug", out.debug)->multi_option_policy(last);
    line.add_flag("--json", out.bJson)->multi_option_policy(last);
    const CLI::Option* quiet = line.add_flag("--quiet")->multi_option_policy(last);
    const CLI::Option* progress = line.add_flag("--progress")->multi_option_policy(last);
    // An option given an empty value (--port= in a script whose variable is
    // empty) is as if left out: CLI11 would take the next word instead.
    std::vector<std::string> rest;
    for (auto word = args.rbegin(); word != args.rend(); ++word)
        if (*word != "--port=" && *word != "--baud=" && *word != "--debug=") rest.push_back(*word);
    try {
        line.parse(rest);
    } catch (const CLI::ArgumentMismatch&) {
        // An option that takes a value takes the next word, whatever it is:
        // only the last word of the line can have none.
        why = args.back() + " needs a value";
        return false;
    } catch (const CLI::ParseError& e) {
        why = e.what();
        return false;
    }
    // The later of --quiet and --progress holds.
    for (const CLI::Option* option : line.parse_order()) {
        if (option == quiet) SetProgressMode(ProgressMode::Never);
        if (option == progress) SetProgressMode(ProgressMode::Always);
    }
    out.words = line.remaining();
    return true;
}

}  // namespace

int RunCameraCommand(const std::vector<std::string>& args) {
    CameraRun run;
    CameraOptions options;
    std::string problem;
    if (!TakeCameraOptions(args, options, problem)) return UsageError(problem);
    run.bJson = options.bJson;
    const std::string& portText = options.port;
    const std::string& baudText = options.baud;
    const std::string& debugFile = options.debug;
    std::vector<Parsed> commands;
    bool help = false;
    for (const std::string& a : options.words) {
        if ((a == "-h" || a == "--help") && commands.empty()) {
            help = true;
            continue;
        }
        if (a == "--help-all" && commands.empty()) return PrintCameraHelpAll();
        const bool takesValue = !commands.empty() && !commands.back().words.empty() &&
                                TakesValue(commands.back(), commands.back().words.back());
        const CommandInfo* command = takesValue ? nullptr : FindCommand(a);
        if (command != nullptr) {
            commands.push_back(Begin(*command));
            continue;
        }
        if (commands.empty()) {
            if (!a.empty() && a[0] == '-') return UsageError("unknown option " + a);
            std::vector<std::string> names;
            for (const CommandInfo& c : CommandTable()) names.push_back(c.szName);
            return UsageError(UnknownCommand(a, names));
        }
        commands.back().words.push_back(a);
    }
    if (help || commands.empty()) {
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

    for (Parsed& p : commands) {
        // CLI11 takes its words last first.
        std::vector<std::string> rest(p.words.rbegin(), p.words.rend());
        try {
            p.app->parse(rest);
        } catch (const CLI::CallForHelp&) {
            std::printf("%s", p.app->help().c_str());
            return 0;
        } catch (const CLI::ParseError& e) {
            return UsageError(std::string(p.info->szName) + ": " + e.what());
        }
        std::string why;
        if (!p.command->Validate(why)) return UsageError(std::string(p.info->szName) + ": " + why);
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
    for (const CommandInfo& c : CommandTable())
        std::printf("\n%s", HelpSection(*Begin(c).app).c_str());
    return 0;
}

void AddCameraCommand(CLI::App& app) {
    // Listed for 'lmr --help'; main() hands 'lmr camera ...' to RunCameraCommand.
    auto* camera = app.add_subcommand("camera", "Work with the camera on a serial port");
    // Lets CLI11 accept the words after "camera", which are not declared as options here.
    camera->allow_extras();
}

}  // namespace lmr_cli
