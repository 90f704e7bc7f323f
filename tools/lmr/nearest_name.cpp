/*
 * Measures a mistyped word against known names with an edit-distance table and words the answer as
 * a hint. An empty result from NearestName makes UnknownCommand leave the hint out.
 */
#include "nearest_name.h"

#include <algorithm>

namespace lmr_cli {

namespace {

// Optimal string alignment distance.
size_t Distance(const std::string& a, const std::string& b) {
    // d[i][j] is the cost of turning the first i letters of a into the first j of b; row and
    // column 0 stand for the empty text.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two swapped neighbours cost one edit here, not two: "camrea" is 1 away from
            // "camera".
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::string NearestName(const std::string& word, const std::vector<std::string>& names) {
    std::string best;
    // With the strict comparison below, 3 admits at most two edits, and on a tie the earlier name
    // stays.
    size_t bestDistance = 3;
    for (const std::string& name : names) {
        const size_t distance = Distance(word, name);
        // A short word is not "near" a name it shares almost nothing with.
        if (distance < bestDistance && distance < std::max<size_t>(name.size(), 2)) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

std::string UnknownCommand(const std::string& word, const std::vector<std::string>& names) {
    const std::string nearest = NearestName(word, names);
    return "unknown command '" + word + "'" +
           (nearest.empty() ? std::string() : " (did you mean '" + nearest + "'?)");
}

}  // namespace lmr_cli
