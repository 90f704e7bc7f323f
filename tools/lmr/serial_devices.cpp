// The serial devices of this machine, by the names people know them, for
// 'lmr camera detect'.
#include "serial_devices.h"

#include <algorithm>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/serial.h>
#endif
#endif

namespace lmr_cli {

#if defined(_WIN32)
std::vector<std::string> SerialDevices(const std::string&) {
    std::vector<std::string> out;
    // QueryDosDevice lists every COM name the system knows, beyond COM9.
    std::vector<char> names(65536);
    const DWORD n = QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()));
    for (DWORD i = 0; i < n && names[i] != '\0';) {
        const std::string name(&names[i]);
        i += static_cast<DWORD>(name.size()) + 1;
        bool com = name.size() > 3 && name.compare(0, 3, "COM") == 0;
        for (size_t k = 3; com && k < name.size(); ++k) com = name[k] >= '0' && name[k] <= '9';
        if (com) out.push_back(name);
    }
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return std::atoi(a.c_str() + 3) < std::atoi(b.c_str() + 3);
    });
    return out;
}
#else
namespace {

// A ttyS device whose driver reports no UART behind it is only a name.
bool HasUart(const std::string& device) {
#if defined(__linux__)
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EBUSY || errno == EACCES;  // there, but not ours to open
    struct serial_struct info;
    const bool uart = ::ioctl(fd, TIOCGSERIAL, &info) != 0 || info.type != PORT_UNKNOWN;
    ::close(fd);
    return uart;
#else
    (void)device;
    return true;
#endif
}

void AddDirectory(const std::string& dir, const std::string& prefix, bool checkUart,
                  std::vector<std::string>& out) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!prefix.empty() && name.compare(0, prefix.size(), prefix) != 0) continue;
        names.push_back(dir + "/" + name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        if (checkUart && !HasUart(n)) continue;
        out.push_back(n);
    }
}

}  // namespace

std::vector<std::string> SerialDevices(const std::string& root) {
    std::vector<std::string> out;
    // Devices bound to a COM number first, then the system's, stable names
    // (by-id) before the kernel's.
    for (unsigned n = 1; n <= 9; ++n) {
        const std::string name = "LMR_COM" + std::to_string(n);
        const char* v = ::getenv(name.c_str());
        if (v != nullptr && *v != '\0') out.push_back(v);
    }
    AddDirectory(root + "/serial/by-id", "", false, out);
    AddDirectory(root, "ttyUSB", false, out);
    AddDirectory(root, "ttyACM", false, out);
    AddDirectory(root, "ttyS", true, out);
    // The same device under two names is probed once.
    std::vector<std::string> unique;
    std::vector<std::pair<dev_t, ino_t> > seen;
    for (const std::string& n : out) {
        struct stat st;
        if (::stat(n.c_str(), &st) != 0) continue;
        const auto key = std::make_pair(st.st_rdev, st.st_ino);
        if (S_ISCHR(st.st_mode)) {
            bool dup = false;
            for (const auto& k : seen) dup = dup || k.first == st.st_rdev;
            if (dup) continue;
        }
        seen.push_back(key);
        unique.push_back(n);
    }
    return unique;
}

#endif

}  // namespace lmr_cli
