/*
 * Adds the info subcommand, which reads each named file in two independent ways, as camera picture
 * information and as JPEG facts with EXIF, XMP and IPTC basics, and shows what either reading
 * yields. The data is printed as text file by file, or gathered into a JSON array that is printed
 * whole after the last file. With --set-mtime the time found in that data also becomes the file's
 * modification time. A file that fails sets the exit status to 1 and the loop goes on to the next.
 */
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "download_files.h"
#include "file_names.h"
#include "jpeg_facts.h"
#include "lmr_os.h"
#include "picture_info_output.h"
#include "return_code_names.h"
#include "text.h"

namespace lmr_cli {

namespace {

void PrintBasics(const char* label, const MetadataBasics& m) {
    if (!m.bPresent) return;
    const std::string l = std::string(label) + " ";
    auto line = [&l](const char* what, const std::string& value) {
        if (!value.empty())
            std::printf("  %-18s%s\n", (l + what + ":").c_str(), Shown(value).c_str());
    };
    line("date", m.date);
    // The space is added only when both parts exist: make "A" and model "B" give "A B", the model
    // alone gives "B", and neither gives an empty string, for which no line is printed.
    const std::string camera = m.make + (m.make.empty() || m.model.empty() ? "" : " ") + m.model;
    line("camera", camera);
    if (m.nWidth > 0 && m.nHeight > 0)
        line("size", std::to_string(m.nWidth) + " x " + std::to_string(m.nHeight) + " pixels");
    if (m.nOrientation != 0) line("orientation", OrientationText(m.nOrientation));
    line("creator", m.creator);
    line("title", m.title);
}

// Unlike PrintBasics, a block that is present gets all of its keys, with empty strings and zeros
// left in, so its JSON object has the same shape for every picture. An absent block leaves out the
// key itself.
void WriteBasics(JsonWriter& out, const char* key, const MetadataBasics& m) {
    if (!m.bPresent) return;
    out.Key(key).BeginObject();
    out.Key("date").String(AsUtf8(m.date));
    out.Key("make").String(AsUtf8(m.make));
    out.Key("model").String(AsUtf8(m.model));
    out.Key("width").Number(m.nWidth);
    out.Key("height").Number(m.nHeight);
    out.Key("orientation").Number(m.nOrientation);
    out.Key("creator").String(AsUtf8(m.creator));
    out.Key("title").String(AsUtf8(m.title));
    out.EndObject();
}

// The picture's time: the camera's clock, else what EXIF, XMP or IPTC say.
bool PictureTime(const tagPICTUREINFO* info, const JpegFacts& facts, long long& when,
                 std::string& shown) {
    // A zero time counts as not set and falls through to the metadata dates, as does a null info.
    if (info != nullptr && info->lTimeDate != 0) {
        when = CameraTimeAsLocal(info->lTimeDate);
        shown = CameraDate(info->lTimeDate);
        return true;
    }
    // The order is the preference. A date that LocalTimeOf cannot turn into a time is passed over,
    // so an unusable EXIF date still lets the XMP one be taken.
    for (const MetadataBasics* m : {&facts.exif, &facts.xmp, &facts.iptc}) {
        if (m->bPresent && LocalTimeOf(m->date, when)) {
            shown = m->date;
            return true;
        }
    }
    return false;
}

}  // namespace

void AddInfoCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand(
        "info",
        "Show what JPEG files say about themselves: the picture information a camera of this\n"
        "kind wrote, and the EXIF, XMP and IPTC basics (date, camera, size, orientation)");
    static std::vector<std::string> files;
    static bool json = false;
    static bool setTime = false;
    cmd->add_option("FILE", files, "Picture files")->required();
    cmd->add_flag("--json", json, "Print one JSON array of objects");
    cmd->add_flag("--set-mtime", setTime,
                  "Set each file's modification time to the time the picture was taken");
    cmd->callback([] {
        JsonWriter out;
        out.BeginArray();
        for (const std::string& file : files) {
            tagPICTUREINFO info = EmptyPictureInfo();
            const int16_t rc = LMR_GetFileInformation(file.c_str(), &info);
            JpegFacts facts;
            std::string why;
            const bool jpeg = ReadJpegFacts(file, facts, why);
            // An error only when both readings fail: a JPEG without camera information is still
            // shown from its facts.
            if (rc != LMR_OK && !jpeg) {
                ReportFailure("reading " + file, rc, why);
                ExitStatus() = 1;
                if (json) {
                    // This object is opened and closed here because the continue below skips the
                    // EndObject at the foot of the loop.
                    out.BeginObject()
                        .Key("file")
                        .String(AsUtf8(file))
                        .Key("error")
                        .String(ReturnCodeName(rc))
                        .Key("code")
                        .Number(rc)
                        .Key("reason")
                        .String(why)
                        .EndObject();
                }
                continue;
            }
            const bool camera = rc == LMR_OK;
            if (json) {
                out.BeginObject().Key("file").String(AsUtf8(file));
                if (camera) WritePictureInfoJson(out.Key("info"), info);
                out.Key("jpeg")
                    .BeginObject()
                    .Key("width")
                    .Number(facts.nWidth)
                    .Key("height")
                    .Number(facts.nHeight)
                    .Key("components")
                    .Number(facts.nComponents)
                    .Key("coding")
                    .String(facts.coding)
                    .EndObject();
                WriteBasics(out, "exif", facts.exif);
                WriteBasics(out, "xmp", facts.xmp);
                WriteBasics(out, "iptc", facts.iptc);
            } else {
                std::printf("%s\n", file.c_str());
                if (camera) {
                    PrintPictureInfo(info, "  ");
                } else {
                    std::printf("  picture:     %d x %d pixels, %d component(s), %s JPEG\n",
                                facts.nWidth, facts.nHeight, facts.nComponents,
                                facts.coding.c_str());
                    std::printf(
                        "  camera:      no picture information from a camera of this "
                        "kind\n");
                }
                PrintBasics("EXIF", facts.exif);
                PrintBasics("XMP", facts.xmp);
                PrintBasics("IPTC", facts.iptc);
                if (!facts.bExifRead) std::printf("  EXIF:        not read by this build\n");
            }
            if (setTime) {
                long long when = 0;
                std::string shown;
                // The info is handed over only when the library read it; otherwise null sends
                // PictureTime straight to the metadata dates.
                if (!PictureTime(camera ? &info : nullptr, facts, when, shown)) {
                    ReportProblem("setting the time of " + file,
                                  "the picture does not say when it was taken");
                    ExitStatus() = 1;
                } else if (!SetFileTime(file, when)) {
                    ReportProblem("setting the time of " + file, OsErrorText(errno));
                    ExitStatus() = 1;
                } else if (json) {
                    // The file's object is still open at this point, which is why it is closed
                    // only after the time is set. When setting fails, the key is left out.
                    out.Key("fileTime").String(shown);
                } else {
                    std::printf("  file time:   set to %s\n", shown.c_str());
                }
            }
            if (json) out.EndObject();
        }
        out.EndArray();
        // Printed once, after the array is closed, so that several files still make one JSON
        // document.
        if (json) std::printf("%s\n", out.Text().c_str());
    });
}

}  // namespace lmr_cli
