// The serial devices of this machine: the devices bound to COM1 to COM9 by
// LMR_COMn first, then /dev/serial/by-id, USB and ACM adapters and the
// ttyS ports that have a UART (on Windows, every COMn the system knows).
#pragma once
#include <string>
#include <vector>

namespace lmr_cli {

// `root` is the folder of the device files ("/dev"; ignored on Windows).
std::vector<std::string> SerialDevices(const std::string& root = "/dev");

}  // namespace lmr_cli
