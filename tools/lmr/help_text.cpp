#include "help_text.h"

#include <sstream>

namespace lmr_cli {

std::string HelpSection(const CLI::App& app) {
    std::istringstream in(app.help());
    std::string line, usage, about, items;
    while (std::getline(in, line)) {
        if (line.rfind("Usage: ", 0) == 0) {
            // A subcommand of lmr's own parser names itself alone.
            usage = line.substr(7);
            if (usage.rfind("lmr ", 0) != 0) usage = "lmr " + usage;
        } else if (line == "Positionals:" || line == "Options:" || line.empty()) {
            continue;
        } else if (line.rfind("  -h,--help ", 0) == 0 || line.rfind("  --help-all ", 0) == 0) {
            continue;
        } else if (usage.empty()) {
            about += "  " + line + "\n";
        } else {
            items += line + "\n";
        }
    }
    // A heading help2man knows: a line of its own that ends in a colon, the
    // text under it indented.
    return usage + ":\n" + about + (items.empty() ? "" : "\n" + items);
}

}  // namespace lmr_cli
