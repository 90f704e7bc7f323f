// lmr camera --debug FILE: the library's trace of the serial line (every
// byte with its time, line speeds, waits, failure points) written to FILE
// for a bug report. The log grows in a new file beside FILE and takes its
// name when the run ends, also when a signal (Ctrl-C) ends it.
#pragma once
#include <string>

namespace lmr_cli {

// Starts the log; false with the reason. One log per process.
bool StartDebugLog(const std::string& path, std::string& why);
// Ends the trace and puts the log in place; false with the reason.
bool FinishDebugLog(std::string& why);

}  // namespace lmr_cli
