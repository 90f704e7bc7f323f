/*
 * Adds the convert subcommand, which turns a JPEG picture into a bitmap either straight from file
 * to file or, with --memory, from one memory block to another. Problems met while converting are
 * reported and set the exit status to 1, while a target with a foreign extension is thrown as a
 * usage error before the conversion starts. A conversion that succeeds with a warning still leaves
 * its output but ends with status 1.
 */
#include <cerrno>
#include <cstdio>
#include <string>

#include "commands.h"
#include "lumora/cause.h"
#include "memory_block.h"
#include "output_target.h"
#include "progress_bar.h"
#include "return_code_names.h"
#include "text.h"

namespace lmr_cli {

namespace {

// A picture whose data is damaged or ends early still converts (the library
// fills in what is missing), but the bitmap is not the whole picture: the
// user is told, and the command fails.
bool ReportConversionWarning(const std::string& source) {
    return ReportNote(lmr_conversion_warning, "converting", source);
}

}  // namespace

void AddConvertCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("convert", "Convert a JPEG picture into a Windows bitmap");
    // Static because the callback runs after this function has returned, when locals would be
    // gone.
    static std::string source, target;
    static bool memory = false;
    cmd->add_option("IN", source, "JPEG picture")->required();
    cmd->add_option("OUT", target, "Bitmap file to write")->required();
    cmd->add_flag("--memory", memory,
                  "Convert memory block to memory block (the file is read into a block first)");
    cmd->callback([] {
        const std::string foreign = ForeignExtension(target, OutputKind::Bitmap);
        if (!foreign.empty()) throw CLI::ValidationError("OUT", foreign);
        // Standard output takes the whole bitmap once it is complete.
        const bool toStdout = NamesStandardOutput(target);
        if (toStdout) ClaimStandardOutput();
        ProgressBar bar("converting");
        if (!memory) {
            const std::string written = toStdout ? StandardOutputStaging() : FollowLinks(target);
            const int16_t rc = LMR_Convert_File(source.c_str(), written.c_str(), bar.Callback());
            std::string why;
            // At most one branch reports: standard output gets the staged bitmap only after the
            // library succeeded, and the warning is looked at only once that delivery worked.
            if (rc != LMR_OK) {
                ReportFailureWithCause("converting", source, rc);
                ExitStatus() = 1;
            } else if (toStdout && !SendToStandardOutput(written, why)) {
                ReportProblem("converting " + source, why);
                ExitStatus() = 1;
            } else if (ReportConversionWarning(source)) {
                ExitStatus() = 1;
            }
            return;
        }
        void* in = FileToBlock(source);
        if (in == nullptr) {
            ReportProblem("converting " + source, "cannot be read: " + OsErrorText(errno));
            ExitStatus() = 1;
            return;
        }
        void* out = nullptr;
        const int16_t rc = LMR_Convert_Memory(in, &out, bar.Callback());
        // Released before the result is examined, so neither outcome below has to deal with the
        // source block.
        FreeBlock(in);
        if (rc != LMR_OK) {
            ReportFailure("converting " + source, rc);
            ExitStatus() = 1;
            return;
        }
        if (!BlockToFile(out, target)) {
            ReportFailureWithCause("writing", target, LMR_ERR_CONVERT_FAILED);
            ExitStatus() = 1;
        } else if (ReportConversionWarning(source)) {
            ExitStatus() = 1;
        }
        FreeBlock(out);
    });
}

}  // namespace lmr_cli
