/*
 * Text from the user becomes either a port number from 1 to 9 or a device path, and a path is then
 * tied to a number through an LMR_COM variable in this process's environment. ParsePort only sorts
 * the text; BindPort or BindDevice must run before the number of a device can be used.
 */
#include "port_names.h"

#include <sys/stat.h>

#include <cstdlib>

namespace lmr_cli {

namespace {

// An unset variable and an empty one look the same, and BindDevice takes both as free.
std::string Variable(int n) {
    const char* v = std::getenv(("LMR_COM" + std::to_string(n)).c_str());
    return v != nullptr ? std::string(v) : std::string();
}

void SetVariable(int n, const std::string& value) {
    const std::string name = "LMR_COM" + std::to_string(n);
#if defined(_WIN32)
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

// False when no characters are left from the given position, so an empty text is not a number.
bool AllDigits(const std::string& s, size_t from) {
    if (from >= s.size()) return false;
    for (size_t i = from; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

}  // namespace

std::string PortChoice::Label() const {
    if (!device.empty()) return device;
    if (nNumber == 0) return "COM1 to COM9";
    return "COM" + std::to_string(nNumber);
}

bool ParsePort(const std::string& text, PortChoice& out, std::string& why) {
    out = PortChoice{};
    if (AllDigits(text, 0)) {
        // Longer digit strings become 100, which is out of range, so strtol never sees a value
        // that could overflow. "07" gives port 7, and "12" is refused.
        const long n = text.size() > 2 ? 100 : std::strtol(text.c_str(), nullptr, 10);
        if (n < 1 || n > 9) {
            why = "port " + text + " is out of range: give 1 to 9, COMn or a device path";
            return false;
        }
        out.nNumber = static_cast<int>(n);
        return true;
    }
    const bool com = text.size() > 3 && (text[0] == 'C' || text[0] == 'c') &&
                     (text[1] == 'O' || text[1] == 'o') && (text[2] == 'M' || text[2] == 'm');
    if (com && AllDigits(text, 3)) {
        // Up to three digits are read after "COM"; a longer number becomes 1000, beyond both
        // ranges below.
        const long n = text.size() > 6 ? 1000 : std::strtol(text.c_str() + 3, nullptr, 10);
        if (n >= 1 && n <= 9) {
            out.nNumber = static_cast<int>(n);
            return true;
        }
#if defined(_WIN32)
        if (n >= 10 && n <= 255) {
            out.device = "\\\\.\\COM" + std::to_string(n);
            return true;
        }
#endif
        why = "there is no " + text + ": give 1 to 9, COMn or a device path";
        return false;
    }
    // A text with a slash counts as a path even if nothing exists there. A bare name such as
    // "ttyS0" is accepted only when stat finds it from the current folder.
    struct stat st;
    const bool path = text.find('/') != std::string::npos || text.rfind("\\\\.\\", 0) == 0 ||
                      ::stat(text.c_str(), &st) == 0;
    if (!path) {
        why = "'" + text + "' names no port: give 1 to 9, COMn or a device path";
        return false;
    }
    out.device = text;
    return true;
}

int BindDevice(const std::string& name) {
#if defined(_WIN32)
    // "COM12" opens only as "\\.\COM12".
    const std::string device = name.rfind("COM", 0) == 0 ? "\\\\.\\" + name : name;
#else
    const std::string& device = name;
#endif
    // A number already bound to this device is used again, so repeated calls do not use up
    // numbers. Otherwise the first free one is taken: with only LMR_COM1 set to another device,
    // the answer is 2.
    int n = 0;
    for (int i = 1; i <= 9 && n == 0; ++i)
        if (Variable(i) == device) n = i;
    for (int i = 1; i <= 9 && n == 0; ++i)
        if (Variable(i).empty()) n = i;
    // With all nine taken, number 9 is bound anew and loses its earlier device.
    if (n == 0) n = 9;
    SetVariable(n, device);
    return n;
}

void BindPort(PortChoice& port) {
    if (!port.device.empty()) port.nNumber = BindDevice(port.device);
}

}  // namespace lmr_cli
