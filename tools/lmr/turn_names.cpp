/*
 * Translates the turn names a user types into the degrees and option bits of a TurnRequest. One
 * table serves both the parser and the list of choices, so a new row reaches both.
 */
#include "turn_names.h"

#include "lumora/rotate_options.h"

namespace lmr_cli {

namespace {

// The user's degrees run clockwise, so "90" is stored as 270 and "270" as 90. Flips and "auto"
// leave the degrees at 0 and work through the options.
struct Name {
    const char* szName;
    int16_t nDegrees;
    unsigned nOptions;
};

// The library counts its degrees counter-clockwise.
constexpr Name kNames[] = {
    {"0", 0, 0},
    {"90", 270, 0},
    {"cw", 270, 0},
    {"right", 270, 0},
    {"180", 180, 0},
    {"270", 90, 0},
    {"ccw", 90, 0},
    {"left", 90, 0},
    {"flip-h", 0, LMR_ROTATE_TRANSFORM(LMR_TRANSFORM_FLIP_H)},
    {"flip-v", 0, LMR_ROTATE_TRANSFORM(LMR_TRANSFORM_FLIP_V)},
    {"transpose", 0, LMR_ROTATE_TRANSFORM(LMR_TRANSFORM_TRANSPOSE)},
    {"transverse", 0, LMR_ROTATE_TRANSFORM(LMR_TRANSFORM_TRANSVERSE)},
    {"auto", 0, LMR_ROTATE_UPRIGHT},
};

}  // namespace

// The match is exact, case included; on false, out is untouched.
bool ParseTurn(const std::string& name, TurnRequest& out) {
    for (const Name& n : kNames) {
        if (name == n.szName) {
            out.nDegrees = n.nDegrees;
            out.nOptions = n.nOptions;
            return true;
        }
    }
    return false;
}

std::string TurnChoices() {
    std::string out;
    for (const Name& n : kNames) out += (out.empty() ? "" : "|") + std::string(n.szName);
    return out;
}

// Written by hand, so it must be kept in step with kNames.
const char* TurnNames() {
    return "90, cw or right (clockwise), 270, ccw or left (counter-clockwise), 180, flip-h, "
           "flip-v, transpose, transverse, auto, or 0 (a copy)";
}

}  // namespace lmr_cli
