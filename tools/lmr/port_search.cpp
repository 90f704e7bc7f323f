/*
 * Searches for a camera in two passes: first the library's own search, then each serial device
 * that COM1 to COM9 did not already cover, bound to a number and opened singly. The first open
 * that succeeds ends the search. COM numbers are resolved through environment variables that
 * binding may change, so names and devices are recorded between the passes. On failure these
 * records make up the explanation.
 */
#include "port_search.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#if !defined(_WIN32)
#include <grp.h>
#include <unistd.h>
#endif

#include "lumora/lumora.h"
#include "port_names.h"
#include "serial_devices.h"

namespace lmr_cli {

namespace {

// COM2 becomes "COM2 (/dev/ttyS1)", or plain "COM2" where the device has that same name.
std::string ComLabel(int n) {
    const std::string com = "COM" + std::to_string(n);
    const std::string device = ComDevice(n);
    return device == com ? com : com + " (" + device + ")";
}

// COM1 to COM9 in few words: "COM1 to COM9 (/dev/ttyS0 to /dev/ttyS8)"
// when none is bound elsewhere.
std::string ComRange() {
    // One variable set is enough to have all nine ports listed singly, so that the short range
    // does not hide a rebound port.
    bool bound = false;
    for (int n = 1; n <= 9; ++n)
        bound = bound || std::getenv(("LMR_COM" + std::to_string(n)).c_str());
    if (!bound) {
#if defined(_WIN32)
        return "COM1 to COM9";
#else
        return "COM1 to COM9 (/dev/ttyS0 to /dev/ttyS8)";
#endif
    }
    std::string out;
    for (int n = 1; n <= 9; ++n) out += (n > 1 ? ", " : "") + ComLabel(n);
    return out;
}

bool SameDevice(const std::string& a, const std::string& b) {
    if (a == b) return true;
#if defined(_WIN32)
    return false;
#else
    // stat follows links, so a name under /dev/serial/by-id matches the device it leads to.
    // Character devices are also compared by st_rdev, which is equal for two separate nodes of one
    // device.
    struct stat x, y;
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 &&
           ((S_ISCHR(x.st_mode) && x.st_rdev == y.st_rdev) ||
            (x.st_dev == y.st_dev && x.st_ino == y.st_ino));
#endif
}

bool Forbidden(const std::string& device) {
#if defined(_WIN32)
    (void)device;
    return false;
#else
    // errno is read only after the second access has failed. EACCES leaves out other causes, which
    // joining a group would not cure.
    return ::access(device.c_str(), F_OK) == 0 && ::access(device.c_str(), R_OK | W_OK) != 0 &&
           errno == EACCES;
#endif
}

}  // namespace

std::string ComDevice(int n) {
    const char* v = std::getenv(("LMR_COM" + std::to_string(n)).c_str());
    // An empty variable counts as unset.
    if (v != nullptr && *v != '\0') return v;
#if defined(_WIN32)
    return "COM" + std::to_string(n);
#else
    // COM numbers start at 1 and ttyS numbers at 0: COM1 is /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(n - 1);
#endif
}

std::string PermissionHint(const std::string& device) {
#if defined(_WIN32)
    (void)device;
    return std::string();
#else
    struct stat st;
    if (::stat(device.c_str(), &st) != 0) return std::string();
    const struct group* g = ::getgrgid(st.st_gid);
    // A group without a name in the system's list is shown by its number.
    const std::string group = g != nullptr ? g->gr_name : std::to_string(st.st_gid);
    return "to use " + device + ", join the group '" + group + "' that owns it (sudo usermod -aG " +
           group + " $USER, then log in again)";
#endif
}

SearchOutcome OpenBySearch(long baud, const std::string& devices) {
    SearchOutcome out;
    out.nResult = LMR_OpenCamera(0, baud);
    if (out.nResult == LMR_OK) {
        tagCONNECTIONINFO conn{};
        conn.nSize = sizeof conn;
        // The camera is already open here; an unknown port number only makes the label less exact.
        const int n = LMR_GetConnectionInfo(&conn) == LMR_OK ? conn.nPort : 0;
        out.device = n >= 1 && n <= 9 ? ComLabel(n) : "one of COM1 to COM9";
        return out;
    }
    // Said as they were searched: binding the other devices may rename them.
    const std::string searched = ComRange();
    std::vector<std::string> com, tried;
    // Kept as a list, since asking ComDevice again after a binding could give another answer.
    for (int n = 1; n <= 9; ++n) com.push_back(ComDevice(n));
    for (const std::string& device : SerialDevices(devices)) {
        bool isCom = false;
        // Skips a device the first pass already reached under another name.
        for (const std::string& c : com) isCom = isCom || SameDevice(device, c);
        if (isCom) continue;
        tried.push_back(device);
        // nResult keeps the last attempt's result; with no further device it stays that of the COM
        // search.
        out.nResult = LMR_OpenCamera(static_cast<int16_t>(BindDevice(device)), baud);
        if (out.nResult == LMR_OK) {
            out.device = device;
            return out;
        }
    }
    out.why = "no camera answered on " + searched;
    for (const std::string& t : tried) out.why += ", " + t;
    out.why +=
        "; name the port with -p PORT ('lmr camera detect' lists the serial ports and "
        "where a camera answers)";
    std::vector<std::string> all = com;
    all.insert(all.end(), tried.begin(), tried.end());
    // One hint is enough: the first forbidden device gets it, COM ports before the others.
    for (const std::string& device : all) {
        if (Forbidden(device)) {
            out.why += "; " + PermissionHint(device);
            break;
        }
    }
    return out;
}

}  // namespace lmr_cli
