/*
 * Turns a status into a return code and updates the last failure to match.
 */
#include "api/return_code.h"

#include <utility>

#include "lumora/lumora.h"

namespace lmr::api {

int16_t ReturnCodeOf(Status status, int16_t fallback) {
    if (status.ok()) {
        ClearLastFailure();
        return LMR_OK;
    }
    // Read before the move below gives the status away.
    const int16_t code = static_cast<int16_t>(status.ResultOr(fallback));
    SetLastFailure(std::move(status));
    return code;
}

}  // namespace lmr::api
