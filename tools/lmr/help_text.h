// `lmr --help-all`: every command's help in one text, the source of the man
// page (help2man reads it at build time), so that the page says what --help
// says.
#pragma once
#include <CLI/CLI.hpp>
#include <string>

namespace lmr_cli {

// One command's help as a section of that text: "USAGE:" as the heading,
// the description, then the arguments and options as CLI11 lists them
// (without the group titles and -h, which every command has).
std::string HelpSection(const CLI::App& app);

}  // namespace lmr_cli
