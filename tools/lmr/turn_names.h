// The turns and mirrors of 'lmr rotate' by the names people know from
// jpegtran and their viewers: 90 and cw turn clockwise.
#pragma once
#include <cstdint>
#include <string>

namespace lmr_cli {

struct TurnRequest {
    int16_t nDegrees = 0;   // LMR_RotateFile's degrees: 90 counter-clockwise, 270 clockwise
    unsigned nOptions = 0;  // LMR_ROTATE_TRANSFORM(...) or LMR_ROTATE_UPRIGHT
};

// False for a name that is no turn.
bool ParseTurn(const std::string& name, TurnRequest& out);
// "0, 90 (cw, right), 180, 270 (ccw, left), flip-h, ..." for help and errors.
const char* TurnNames();
// "0|90|cw|...": every name, for the help's value list (completion reads it).
std::string TurnChoices();

}  // namespace lmr_cli
