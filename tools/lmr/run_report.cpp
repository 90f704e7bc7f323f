/*
 * Gathers what one command did and prints it as a single JSON document on stdout. Start drops what
 * an earlier command left; entries, extra fields and hook failures then collect in memory until
 * Print writes them and settles the overall result. The last noted error text is shared state:
 * AddFailure and NoteHookFailure copy it, so it must be noted before either is called.
 */
#include "run_report.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>

namespace lmr_cli {

void RunReport::Start(const std::string& command) {
    strCommand = command;
    strLastError.clear();
    entries.clear();
    fields.clear();
    hookFailures.clear();
}

void RunReport::Add(ReportEntry entry) {
    entries.push_back(std::move(entry));
}

void RunReport::AddFailure(int picture, bool thumbnail, const std::string& file) {
    ReportEntry e;
    e.nPicture = picture;
    e.bThumbnail = thumbnail;
    e.file = file;
    e.result = "failed";
    e.error = strLastError;
    entries.push_back(std::move(e));
}

void RunReport::Field(const std::string& key, const std::string& json) {
    fields.emplace_back(key, json);
}

std::string JsonString(const std::string& text) {
    JsonWriter w;
    w.String(text);
    return w.Text();
}

bool RunReport::Print(bool commandSucceeded) {
    JsonWriter out;
    // Seeded so that "failed" is printed even when it is 0; other results get a count only once
    // they occur.
    std::map<std::string, int> counts = {{"failed", 0}};
    bool ok = commandSucceeded;
    out.BeginObject().Key("command").String(strCommand).Key("results").BeginArray();
    for (const ReportEntry& e : entries) {
        out.BeginObject();
        if (e.nPicture >= 0) out.Key("picture").Number(e.nPicture);
        if (e.bThumbnail) out.Key("thumbnail").Bool(true);
        if (!e.file.empty()) out.Key("file").String(e.file);
        out.Key("result").String(e.result);
        struct stat st;
        if (e.result != "failed" && !e.file.empty() && ::stat(e.file.c_str(), &st) == 0 &&
            S_ISREG(st.st_mode))
            out.Key("bytes").Number(static_cast<int64_t>(st.st_size));
        if (!e.error.empty()) out.Key("error").String(e.error);
        // Matched by file name, so the hook must be noted under the same spelling as the entry.
        // The entry keeps its result, such as "downloaded", yet the document is no longer ok.
        for (const auto& [file, words] : hookFailures) {
            if (file != e.file) continue;
            out.Key("hook").String(words);
            ok = false;
        }
        out.EndObject();
        ++counts[e.result];
        if (e.result == "failed") ok = false;
    }
    out.EndArray();
    // Written unquoted and unescaped, so a text value must have gone through JsonString first.
    for (const auto& [key, value] : fields) out.Key(key).Raw(value);
    for (const auto& [result, count] : counts) out.Key(result).Number(count);
    out.Key("ok").Bool(ok);
    out.EndObject();
    std::printf("%s\n", out.Text().c_str());
    std::fflush(stdout);
    return ok;
}

}  // namespace lmr_cli
