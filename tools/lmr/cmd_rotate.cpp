#include <string>
#include <vector>

#include "commands.h"
#include "progress_bar.h"
#include "return_code_names.h"

namespace lmr_cli {

void AddRotateCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand(
        "rotate",
        "Turn JPEG pictures losslessly, with their thumbnails and picture information.\n"
        "DEGREES is 90 (counter-clockwise), 180 or 270 (clockwise); 0 copies.");
    static int degrees = 0;
    static std::vector<std::string> files;
    static std::string output;
    cmd->add_option("DEGREES", degrees, "0, 90, 180 or 270")->required();
    cmd->add_option("FILE", files, "Pictures, turned in place unless -o is given")->required();
    cmd->add_option("-o,--output", output, "Write the turned picture here (one FILE only)");
    cmd->callback([] {
        if (!output.empty() && files.size() != 1) {
            throw CLI::ValidationError("--output", "takes exactly one FILE");
        }
        for (const std::string& file : files) {
            ProgressBar bar("turning " + file);
            const int16_t rc = LMR_RotateFile(file.c_str(), output.empty() ? nullptr : output.c_str(),
                                              static_cast<int16_t>(degrees), bar.Callback());
            if (rc != LMR_OK) {
                ReportFailure("turning " + file, rc);
                ExitStatus() = 1;
            }
        }
    });
}

}  // namespace lmr_cli
