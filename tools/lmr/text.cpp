/*
 * Converts the camera's one-byte texts to UTF-8 and back, and words dates, system errors and
 * exposure times. One encoder and one strict decoder serve the text functions: a byte's value is
 * its code point, so going to UTF-8 needs no table, and going back works only up to 0xFF. The date
 * functions both break the camera's seconds down without a time zone, then differ in how they read
 * the result.
 */
#include "text.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace lmr_cli {

namespace {

// Expects a code point of at most 0x10FFFF. For example 0xE9 takes two bytes: 0xC0 | 3 is 0xC3,
// and 0x80 | 0x29 is 0xA9.
void AppendCodePoint(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at s[i]; false for an invalid one.
bool DecodeUtf8(const std::string& s, size_t& i, unsigned& cp) {
    const auto c = static_cast<unsigned char>(s[i]);
    int extra = 0;
    // The smallest code point that needs this many bytes. It rejects overlong forms: C0 80 decodes
    // to 0, which is below 0x80.
    unsigned min = 0;
    if (c < 0x80) {
        cp = c;
        ++i;
        return true;
    } else if ((c & 0xE0) == 0xC0) {
        extra = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
        return false;
    }
    if (i + static_cast<size_t>(extra) >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
        const auto d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((d & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (d & 0x3F);
    }
    // Surrogates are not characters in UTF-8. The index moves only on success, so a caller must
    // stop at false or it would loop on the same byte.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<size_t>(extra) + 1;
    return true;
}

bool IsUtf8(const std::string& s) {
    unsigned cp = 0;
    for (size_t i = 0; i < s.size();)
        if (!DecodeUtf8(s, i, cp)) return false;
    return true;
}

}  // namespace

std::string CameraText(const char* field, size_t size) {
    std::string out;
    for (size_t n = 0; n < size && field[n] != '\0'; ++n)
        AppendCodePoint(out, static_cast<unsigned char>(field[n]));
    return out;
}

bool ToCameraText(const std::string& utf8, std::string& out) {
    out.clear();
    unsigned cp = 0;
    for (size_t i = 0; i < utf8.size();) {
        // On false, out holds the characters converted so far and is not to be used.
        if (!DecodeUtf8(utf8, i, cp) || cp > 0xFF) return false;
        out += static_cast<char>(cp);
    }
    return true;
}

std::string AsUtf8(const std::string& bytes) {
    if (IsUtf8(bytes)) return bytes;
    std::string out;
    for (unsigned char c : bytes) AppendCodePoint(out, c);
    return out;
}

std::string CameraDate(int32_t timeDate) {
    if (timeDate == 0) return std::string();
    // Going through uint32_t reads the field as unsigned: where time_t has 64 bits, -1 becomes
    // 4294967295, a date in 2106 and not one in 1969.
    const std::time_t t = static_cast<std::time_t>(static_cast<uint32_t>(timeDate));
    std::tm tm{};
#if defined(_WIN32)
    if (gmtime_s(&tm, &t) != 0) return std::string();
#else
    if (gmtime_r(&t, &tm) == nullptr) return std::string();
#endif
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

int64_t CameraTimeAsLocal(int32_t timeDate) {
    const std::time_t t = static_cast<std::time_t>(static_cast<uint32_t>(timeDate));
    std::tm tm{};
#if defined(_WIN32)
    if (gmtime_s(&tm, &t) != 0) return 0;
#else
    if (gmtime_r(&t, &tm) == nullptr) return 0;
#endif
    // Lets mktime work out whether daylight saving time applies on that date. gmtime left 0 here,
    // which would put summer times off by the daylight saving shift.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

std::string OsErrorText(int err) {
    std::string text = std::strerror(err);
    // Lowers the first letter unless the second is a capital, as in an abbreviation: "No such
    // file" becomes "no such file".
    if (!text.empty() && !(text.size() > 1 && std::isupper(static_cast<unsigned char>(text[1]))))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

std::string ExposureText(int32_t shutter) {
    if (shutter <= 0) return std::string();
    return "1/" + std::to_string(shutter) + " s";
}

}  // namespace lmr_cli
