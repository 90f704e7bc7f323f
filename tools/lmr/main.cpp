// lmr: the command line over the Lumora camera library.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "help_text.h"
#include "lumora/cause.h"
#include "nearest_name.h"
#include "output_target.h"

namespace lmr_cli {

int& ExitStatus() {
    static int status = 0;
    return status;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Through the library's writer: an existing file changes only when the new
// content is complete, and a device or pipe is written through.
bool WriteWholeFile(const std::string& path, const void* data, size_t size) {
    if (NamesStandardOutput(path)) {
        std::string why;
        return WriteStandardOutput(data, size, why);
    }
    return lmr_write_file(FollowLinks(path).c_str(), data, size) == 0;
}

}  // namespace lmr_cli

int main(int argc, char** argv) {
#ifdef SIGXFSZ
    // A write beyond the file-size limit (`ulimit -f`) then fails with its
    // reason, "file too large", instead of ending lmr without a word.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // The camera commands parse their own line: several commands share one
    // connection, and the camera's options may stand anywhere.
    if (argc >= 2 && std::string(argv[1]) == "camera") {
        return lmr_cli::RunCameraCommand(std::vector<std::string>(argv + 2, argv + argc));
    }
    CLI::App app{
        "lmr - work with a digital still camera on a serial port, and with its pictures.\n"
        "Camera commands are under 'lmr camera'; 'lmr info', 'lmr convert' and 'lmr rotate'\n"
        "need no camera."};
    app.require_subcommand(1);
    app.set_version_flag("--version", lmr_cli::VersionText());
    app.set_help_all_flag("--help-all", "Print the help of every command, the camera's too");
    struct Command {
        const char* name;
        void (*add)(CLI::App&);
    };
    static constexpr Command kCommands[] = {
        {"version", lmr_cli::AddVersionCommand}, {"camera", lmr_cli::AddCameraCommand},
        {"info", lmr_cli::AddInfoCommand},       {"convert", lmr_cli::AddConvertCommand},
        {"rotate", lmr_cli::AddRotateCommand},
    };
    // Only the command named first is set up, so that a turn of one small
    // picture does not wait for every other command's options; help, a
    // misspelt command or anything else gets them all.
    const Command* named = nullptr;
    for (const Command& c : kCommands)
        if (argc > 1 && std::strcmp(argv[1], c.name) == 0) named = &c;
    if (named == nullptr && argc > 1 && argv[1][0] != '-') {
        std::vector<std::string> names;
        for (const Command& c : kCommands) names.push_back(c.name);
        std::fprintf(stderr, "lmr: %s\nRun with --help for more information.\n",
                     lmr_cli::UnknownCommand(argv[1], names).c_str());
        return 2;
    }
    if (named != nullptr)
        named->add(app);
    else
        for (const Command& c : kCommands) c.add(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp&) {
        // Every command's help, the camera's too: the text the man page is made from.
        std::printf("%s", app.help().c_str());
        for (const CLI::App* command : app.get_subcommands({}))
            if (command->get_name() != "camera")
                std::printf("\n%s", lmr_cli::HelpSection(*command).c_str());
        std::printf("\n");
        return lmr_cli::PrintCameraHelpAll();
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }
    return lmr_cli::ExitStatus();
}
