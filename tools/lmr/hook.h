// --hook CMD: a command of the user's run for every file a download wrote.
// CMD is handed to the shell as it stands; the file's name reaches it only
// as an argument ($1) and as the variable LMR_FILE, never inside the text
// the shell reads, so no name can change what the command does.
#pragma once
#include <string>

namespace lmr_cli {

// Runs CMD for `file` and waits for it; false with the reason when it could
// not run or did not exit 0. `stdoutToStderr`: its output goes to stderr
// (stdout carries JSON).
bool RunHook(const std::string& command, const std::string& file, bool stdoutToStderr,
             std::string& why);

}  // namespace lmr_cli
