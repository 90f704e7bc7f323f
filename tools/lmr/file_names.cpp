/*
 * Cleans texts that come from the camera or the user before they become file names or reach a
 * terminal. The functions walk a text by whole UTF-8 characters, so that one is kept or replaced
 * as a unit, or split it at both kinds of slash. SafeNamePart handles a single part of a name,
 * InsideFolder a whole relative path, and CheckNamePattern refuses a bad pattern with a reason.
 */
#include "file_names.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "output_target.h"

namespace lmr_cli {

namespace {

// The length of the valid UTF-8 sequence at s[i], 0 for an invalid byte.
size_t Utf8Length(const std::string& s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80             ? 1
               : (c & 0xE0) == 0xC0 ? 2
               : (c & 0xF0) == 0xE0 ? 3
               : (c & 0xF8) == 0xF0 ? 4
                                    : 0;
    // The end is tested before the loop reads on, so a character cut off at the end of the text is
    // invalid. 0xC0 and 0xC1 could only begin an overlong form of a plain character.
    if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2)) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

// U+0080 to U+009F, the second set of control characters, in UTF-8.
bool IsC1(const std::string& s, size_t i, size_t n) {
    return n == 2 && static_cast<unsigned char>(s[i]) == 0xC2 &&
           static_cast<unsigned char>(s[i + 1]) < 0xA0;
}

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

std::vector<std::string> Parts(const std::string& name) {
    // Starts with one empty part, so the list is not empty even for ""; "/a" gives "" and "a".
    std::vector<std::string> parts(1);
    for (char c : name) {
        if (c == '/' || c == '\\')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

}  // namespace

std::string SafeNamePart(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8Length(text, i);
        const auto c = static_cast<unsigned char>(text[i]);
        // strchr also finds the ending zero of its list, but a zero byte is already caught by
        // IsControl.
        if (n == 0 || IsC1(text, i, n) ||
            (n == 1 && (IsControl(c) || std::strchr("/\\<>:\"|?*", c)))) {
            out += '_';
            // A bad byte is passed alone, so reading resumes at the very next one.
            i += n == 0 ? 1 : n;
            continue;
        }
        out.append(text, i, n);
        i += n;
    }
    while (!out.empty() && (out[0] == '.' || out[0] == ' ')) out.erase(0, 1);
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    return out.empty() ? "unnamed" : out;
}

std::string InsideFolder(const std::string& name) {
    std::vector<std::string> parts = Parts(name);
    // "C:" at the start names another drive.
    if (!parts.empty() && parts[0].size() >= 2 && parts[0][1] == ':') parts[0].erase(0, 2);
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty() || part == ".") continue;
        if (!out.empty()) out += '/';
        // "/a/./../b" ends as "a/_/b".
        out += part == ".." ? "_" : part;
    }
    return out.empty() ? "unnamed" : out;
}

bool CheckNamePattern(const std::string& pattern, std::string& why) {
    for (const std::string& part : Parts(pattern)) {
        if (part == "..") {
            why = "--filename " + pattern + ": '..' would lead out of the folder";
            return false;
        }
    }
    const std::string foreign = ForeignExtension(pattern, OutputKind::Jpeg);
    if (!foreign.empty()) {
        why = "--filename " + foreign;
        return false;
    }
    return true;
}

std::string Shown(const std::string& text) {
    std::string out;
    char hex[8];
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8Length(text, i);
        const auto c = static_cast<unsigned char>(text[i]);
        if (n == 0 || (n == 1 && IsControl(c))) {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
            ++i;
        } else if (IsC1(text, i, n)) {
            // The lead byte 0xC2 is left out: U+009B, stored as C2 9B, shows as \x9B.
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[i + 1]));
            out += hex;
            i += 2;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

}  // namespace lmr_cli
