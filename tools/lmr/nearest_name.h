// The known name nearest to a mistyped one, for "did you mean" hints.
#pragma once
#include <string>
#include <vector>

namespace lmr_cli {

// The name of `names` within two edits of `word` (a letter added, dropped,
// changed, or two neighbours swapped) that is nearest; empty when none is.
std::string NearestName(const std::string& word, const std::vector<std::string>& names);
// "unknown command 'camra' (did you mean 'camera'?)", or without the hint.
std::string UnknownCommand(const std::string& word, const std::vector<std::string>& names);

}  // namespace lmr_cli
