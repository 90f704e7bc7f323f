// Each subcommand of lmr adds itself to the application here. A command's
// callback stores the process exit status in ExitStatus().
#pragma once
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace lmr_cli {

int& ExitStatus();  // 0 success, 1 a failure (usage errors exit with 2)

void AddVersionCommand(CLI::App& app);
void AddInfoCommand(CLI::App& app);
void AddConvertCommand(CLI::App& app);
void AddRotateCommand(CLI::App& app);
void AddCameraCommand(CLI::App& app);
// 'lmr camera ARGS...'; returns the exit status.
int RunCameraCommand(const std::vector<std::string>& args);
// 'lmr camera --help' followed by every camera command's help; returns 0.
int PrintCameraHelpAll();
// "lmr 1.20.0 (library interface 1.20)".
std::string VersionText();

// Whole-file helpers shared by the commands that move memory blocks.
bool ReadWholeFile(const std::string& path, std::string& out);
bool WriteWholeFile(const std::string& path, const void* data, size_t size);

}  // namespace lmr_cli
