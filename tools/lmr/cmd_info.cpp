/*
 * Registers the info subcommand, which reads the picture information of each named file in turn
 * and shows it as indented text or as one JSON array. Text is printed as the loop goes, while JSON
 * collects in a writer until the end. A file that cannot be read sets the exit status to 1 but
 * does not stop the rest.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "picture_info_output.h"
#include "return_code_names.h"

namespace lmr_cli {

void AddInfoCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("info", "Show the picture information held in JPEG files");
    static std::vector<std::string> files;
    static bool json = false;
    cmd->add_option("FILE", files, "Picture files")->required();
    cmd->add_flag("--json", json, "Print one JSON array of objects");
    cmd->callback([] {
        JsonWriter out;
        out.BeginArray();
        for (const std::string& file : files) {
            tagPICTUREINFO info = EmptyPictureInfo();
            const int16_t rc = LMR_GetFileInformation(file.c_str(), &info);
            if (rc != LMR_OK) {
                ReportFailure("reading the picture information of " + file, rc);
                ExitStatus() = 1;
                // A failed file still gets an object, with error and code in place of info, so the
                // array has one entry per file in the order given.
                if (json) {
                    out.BeginObject()
                        .Key("file")
                        .String(file)
                        .Key("error")
                        .String(ReturnCodeName(rc))
                        .Key("code")
                        .Number(rc)
                        .EndObject();
                }
                continue;
            }
            if (json) {
                out.BeginObject().Key("file").String(file).Key("info");
                WritePictureInfoJson(out, info);
                out.EndObject();
            } else {
                std::printf("%s\n", file.c_str());
                PrintPictureInfo(info, "  ");
            }
        }
        out.EndArray();
        if (json) std::printf("%s\n", out.Text().c_str());
    });
}

}  // namespace lmr_cli
