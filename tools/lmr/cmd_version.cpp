/*
 * Asks the library for its interface version, both for the version subcommand and for the one-line
 * text that puts the tool's own version first.
 */
#include <cstdio>

#include "commands.h"
#include "lumora/lumora.h"
#include "return_code_names.h"

namespace lmr_cli {

std::string VersionText() {
    int16_t major = 0, minor = 0;
    std::string text = "lmr " LMR_TOOL_VERSION;
    // If the library call fails, the text is the tool version alone.
    if (LMR_GetAPIVersion(&major, &minor) == LMR_OK) {
        char v[64];
        // The minor number is padded to two digits, so 1 and 5 give 1.05.
        std::snprintf(v, sizeof v, " (library interface %d.%02d)", major, minor);
        text += v;
    }
    return text;
}

void AddVersionCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("version", "Print the library's interface version");
    cmd->callback([] {
        int16_t major = 0, minor = 0;
        const int16_t rc = LMR_GetAPIVersion(&major, &minor);
        if (rc != LMR_OK) {
            ReportFailure("reading the interface version", rc);
            ExitStatus() = 1;
            return;
        }
        std::printf("%d.%02d\n", major, minor);
    });
}

}  // namespace lmr_cli
