#include "io/progress.h"

#include <cstdint>

namespace {

// Set by lmr_stop_call from within the callback; read once the callback
// returns, so a request never outlives the report it was made in.
thread_local bool tStopAsked = false;

}  // namespace

void AskToStop() {
    tStopAsked = true;
}

int CProgress::Report(int value) {
    if (callback == nullptr) return PROGRESS_CONTINUE;
    if (value > INT16_MAX) value = INT16_MAX;
    if (value < INT16_MIN) value = INT16_MIN;
    tStopAsked = false;
    callback(static_cast<int16_t>(value));
    const bool stop = tStopAsked;
    tStopAsked = false;
    return stop ? PROGRESS_STOP : PROGRESS_CONTINUE;
}
