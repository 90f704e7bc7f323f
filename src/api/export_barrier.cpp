#include "api/export_barrier.h"

#include "lumora/lumora.h"

namespace lmr {

void NoteCaughtFailure(Fault fault, const char* reason) noexcept {
    try {
        SetLastFailure(Status::Fail(fault, reason));
    } catch (...) {
        // No memory even for the text: the return code alone says it.
        ClearLastFailure();
    }
}

std::int16_t Answer(Status status, std::int16_t failure) noexcept {
    if (status.ok()) {
        ClearLastFailure();
        return LMR_OK;
    }
    const auto code = static_cast<std::int16_t>(status.ResultOr(failure));
    SetLastFailure(std::move(status));
    return code;
}

}  // namespace lmr
