// The barrier every export runs its body behind, and the one place where the
// status of the work below becomes the export's return code.
//
//     return lmr::Guarded(LMR_ERR_CONVERT_FAILED, [&] { return ConvertFile(...); });
//
// On entry the cause of the previous failure is cleared. A body gives either
// its return code or the Status of its work, which ReturnCodeOf turns into the
// code. A body that throws gives the export's `failure` code (the specified
// code for a failure that has no code of its own) and leaves the cause for
// lmr_failure_cause: "out of memory" for a std::bad_alloc, an unexpected
// failure for anything else.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/status.h"

namespace lmr {

// LMR_OK for success (and the last failure is cleared); otherwise the return
// code the status carries, or `failure` when it carries none, and the status
// is kept as the cause for lmr_failure_cause. Never throws.
std::int16_t ReturnCodeOf(Status status, std::int16_t failure) noexcept;

template <typename Body>
std::int16_t Guarded(std::int16_t failure, Body&& body) noexcept {
    ClearLastFailure();
    try {
        if constexpr (std::is_same_v<std::invoke_result_t<Body>, Status>)
            return ReturnCodeOf(std::forward<Body>(body)(), failure);
        else
            return static_cast<std::int16_t>(std::forward<Body>(body)());
    } catch (const std::bad_alloc&) {
        return ReturnCodeOf(Status::Fail(Fault::NoMemory, "out of memory"), failure);
    } catch (...) {
        return ReturnCodeOf(
            Status::Fail(Fault::Internal, "an unexpected failure inside the library"), failure);
    }
}

}  // namespace lmr
