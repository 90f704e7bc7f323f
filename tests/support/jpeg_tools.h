// The JPEG tools that tests use as independent oracles (cjpeg, djpeg,
// jpegtran): Debian's from the search path, or on Windows the Windows build
// of the same libjpeg-turbo in the folder that LMR_JPEG_TOOLS_DIR names.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#endif

namespace jpeg_tools {

inline std::string ToolCommand(const char* tool) {
#ifdef _WIN32
    const char* dir = std::getenv("LMR_JPEG_TOOLS_DIR");
    if (dir == nullptr || *dir == '\0') return {};
    return (std::filesystem::path(dir) / (std::string(tool) + ".exe")).string();
#else
    return tool;
#endif
}

inline bool HaveTool(const char* tool) {
#ifdef _WIN32
    const std::string path = ToolCommand(tool);
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
#else
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
#endif
}

// A path as one word of a command line.
inline std::string Quoted(const std::string& path) {
#ifdef _WIN32
    const char quote = '"';
#else
    const char quote = '\'';
#endif
    // Appended piece by piece: gcc 12 at -O3 misreads char + string + char.
    std::string quoted;
    quoted.reserve(path.size() + 2);
    quoted += quote;
    quoted += path;
    quoted += quote;
    return quoted;
}
inline std::string Quoted(const std::filesystem::path& path) {
    return Quoted(path.string());
}

// The exit code in what std::system returned; -1 when the command did not end
// normally.
inline int ExitCode(int systemStatus) {
#ifdef _WIN32
    return systemStatus;
#else
    return WIFEXITED(systemStatus) ? WEXITSTATUS(systemStatus) : -1;
#endif
}

// Runs a tool with its options and Quoted() paths; true on exit status 0.
// Its messages are discarded on POSIX; on Windows they reach the test's output.
inline bool RunTool(const char* tool, const std::string& arguments) {
#ifdef _WIN32
    // Started directly, without cmd.exe, which would double the cost of every
    // run; the runtime joins the two words into the tool's command line.
    const std::string program = ToolCommand(tool);
    if (program.empty()) return false;
    const intptr_t status =
        _spawnl(_P_WAIT, program.c_str(), Quoted(program).c_str(), arguments.c_str(), nullptr);
    return status == 0;
#else
    return std::system((ToolCommand(tool) + ' ' + arguments + " 2>/dev/null").c_str()) == 0;
#endif
}

}  // namespace jpeg_tools
