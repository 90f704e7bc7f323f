// The barrier every export runs its body behind: nothing thrown inside the
// library crosses the exported C interface.
//
//     return lmr::Guarded(LMR_ERR_CONVERT_FAILED, [&] { return ConvertFile(...); });
//
// On entry the cause of the previous failure is cleared. A body that throws
// gives the export's `failure` code (the specified code for a failure that
// has no code of its own) and leaves the cause for lmr_failure_cause: "out of
// memory" for a std::bad_alloc, an unexpected failure for anything else.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "platform/status.h"

namespace lmr {

// Stores the cause of a failure the barrier caught; never throws.
void NoteCaughtFailure(Fault fault, const char* reason) noexcept;

template <typename Body>
std::int16_t Guarded(std::int16_t failure, Body&& body) noexcept {
    ClearLastFailure();
    try {
        return static_cast<std::int16_t>(std::forward<Body>(body)());
    } catch (const std::bad_alloc&) {
        NoteCaughtFailure(Fault::NoMemory, "out of memory");
    } catch (...) {
        NoteCaughtFailure(Fault::Internal, "an unexpected failure inside the library");
    }
    return failure;
}

}  // namespace lmr
