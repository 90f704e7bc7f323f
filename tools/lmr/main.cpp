// lmr: the command line over the Lumora camera library.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"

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

bool WriteWholeFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    return !out.fail();
}

}  // namespace lmr_cli

int main(int argc, char** argv) {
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
    lmr_cli::AddVersionCommand(app);
    lmr_cli::AddCameraCommand(app);
    lmr_cli::AddInfoCommand(app);
    lmr_cli::AddConvertCommand(app);
    lmr_cli::AddRotateCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }
    return lmr_cli::ExitStatus();
}
