// Ports as people name them: 1 to 9, COMn, or a device path. The library
// opens COM1 to COM9; a device path is bound to one of those numbers through
// the LMR_COMn variable that the library's platform layer reads.
#pragma once
#include <string>

namespace lmr_cli {

struct PortChoice {
    int nNumber = 0;            // 1 to 9; 0 searches COM1 to COM9
    std::string device;         // the device path the user named, if any
    std::string Label() const;  // "COM2", "/dev/ttyUSB0" or "COM1 to COM9"
};

// False with a reason for a text that names no port.
bool ParsePort(const std::string& text, PortChoice& out, std::string& why);
// Binds a named device to a free COM number (sets LMR_COMn in this process).
void BindPort(PortChoice& port);
// Binds `device` to a number for a probe and returns that number.
int BindDevice(const std::string& device);

}  // namespace lmr_cli
