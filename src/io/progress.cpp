/*
 * Passes a progress value to the callback, clamped to 16 bits: 40000 arrives as 32767.
 */
#include "io/progress.h"

#include <cstdint>

int CProgress::Report(int value) {
    if (callback != nullptr) {
        if (value > INT16_MAX) value = INT16_MAX;
        if (value < INT16_MIN) value = INT16_MIN;
        callback(static_cast<int16_t>(value));
    }
    return PROGRESS_CONTINUE;
}
