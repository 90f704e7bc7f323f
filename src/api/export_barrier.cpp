#include "api/export_barrier.h"

#include "lumora/lumora.h"

namespace lmr {

std::int16_t ReturnCodeOf(Status status, std::int16_t failure) noexcept {
    if (status.ok()) {
        ClearLastFailure();
        return LMR_OK;
    }
    const auto code = static_cast<std::int16_t>(status.ResultOr(failure));
    try {
        SetLastFailure(std::move(status));
    } catch (...) {
        // No memory even for the cause: the return code alone says it.
        ClearLastFailure();
    }
    return code;
}

}  // namespace lmr
