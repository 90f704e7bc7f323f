#include "api/export_barrier.h"

namespace lmr {

void NoteCaughtFailure(Fault fault, const char* reason) noexcept {
    try {
        SetLastFailure(Status::Fail(fault, reason));
    } catch (...) {
        // No memory even for the text: the return code alone says it.
        ClearLastFailure();
    }
}

}  // namespace lmr
