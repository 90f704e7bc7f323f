// Finding the camera as lmr does when no port is named: COM1 to COM9 as the
// library searches them, then every other serial device of the machine
// (USB and ACM adapters, /dev/serial/by-id, COM ports above 9 on Windows).
// LMR_OpenCamera itself keeps its own search of COM1 to COM9.
#pragma once
#include <cstdint>
#include <string>

namespace lmr_cli {

struct SearchOutcome {
    int16_t nResult = 0;  // LMR_OpenCamera's of the last port tried
    std::string device;   // where the camera answered ("COM2 (/dev/ttyS1)", "/dev/ttyUSB0")
    std::string why;      // a failed search: what was tried, and what to do
};

// `devices` is the folder of the device files ("/dev"; ignored on Windows).
SearchOutcome OpenBySearch(long baud, const std::string& devices = "/dev");

// What to do about a port that could not be opened for want of permission
// ("join the group 'dialout' that owns /dev/ttyUSB0: ..."); empty elsewhere.
std::string PermissionHint(const std::string& device);

// The device COMn leads to: LMR_COMn, else /dev/ttyS<n-1> (COMn on Windows).
std::string ComDevice(int n);

}  // namespace lmr_cli
