// The names of downloads: the --filename pattern of get, get-all, sync and
// capture, which the gallery follows too.
#include "download_names.h"

#include <cstdio>

#include "file_names.h"
#include "json_writer.h"
#include "text.h"

namespace lmr_cli {

bool ValidPattern(const std::string& pattern, std::string& why) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        // A '%' as the last character has no field after it and is refused too; the message then
        // quotes the '%' alone.
        if (i + 1 >= pattern.size() ||
            std::string("nNikYmdHMS%").find(pattern[i + 1]) == std::string::npos) {
            why = "--filename: '%" +
                  (i + 1 < pattern.size() ? std::string(1, pattern[i + 1]) : "") +
                  "' is not a field (use %n %N %i %k %Y %m %d %H %M %S %%)";
            return false;
        }
        // Steps over the field's letter, so that the second '%' of "%%" does not start a field:
        // "%%n" is a percent sign and a plain n.
        ++i;
    }
    // The test for an empty pattern comes first, as back() must not be called on an empty string.
    if (pattern.empty() || pattern.back() == '/') {
        why = "--filename must name a file";
        return false;
    }
    return CheckNamePattern(pattern, why);
}

// A text from the camera made safe as one part of a file name.
std::string SafePart(const std::string& text) {
    return SafeNamePart(text);
}

std::string ExpandPattern(const std::string& pattern, int picture, bool thumbnail,
                          const tagPICTUREINFO* info) {
    std::string date = info != nullptr ? CameraDate(info->lTimeDate) : std::string();
    // Keeps the layout the cuts below count on: month at 5, day at 8, hour at 11. A picture
    // without a time gets 0000 for %Y and 00 for the rest.
    if (date.empty()) date = "0000-00-00T00:00:00";
    std::string out;
    char num[16];
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 >= pattern.size()) {
            out += pattern[i];
            continue;
        }
        const char f = pattern[++i];
        switch (f) {
            case 'n':
                // Picture 7 gives 0007; 12345 keeps its five digits.
                std::snprintf(num, sizeof num, "%04d", picture);
                out += num;
                break;
            case 'N':
                out += std::to_string(picture);
                break;
            case 'i':
                // The id may hold separators, so it is made safe first; without info it becomes
                // "unnamed".
                out += SafePart(info != nullptr ? FieldText(info->szID, sizeof info->szID) : "");
                break;
            case 'k':
                out += thumbnail ? "thumb" : "pict";
                break;
            case 'Y':
                out += date.substr(0, 4);
                break;
            case 'm':
                out += date.substr(5, 2);
                break;
            case 'd':
                out += date.substr(8, 2);
                break;
            case 'H':
                out += date.substr(11, 2);
                break;
            case 'M':
                out += date.substr(14, 2);
                break;
            case 'S':
                out += date.substr(17, 2);
                break;
            default:
                // "%%" comes here and gives one '%'.
                out += f;
                break;
        }
    }
    // Done on the finished name, after the fields are in.
    return InsideFolder(out);
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir == ".") return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// "a/b.jpg" gives "a", "/b.jpg" gives "/" and "b.jpg" gives ".".
std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace lmr_cli
