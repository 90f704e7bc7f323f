// The one place where an export turns the status of the work below into its
// return code and keeps the cause for lmr_failure_cause.
#pragma once

#include <cstdint>

#include "platform/status.h"

namespace lmr::api {

// LMR_OK for success (and the last failure is cleared); otherwise the code
// the status carries, or fallback when it carries none.
int16_t ReturnCodeOf(Status status, int16_t fallback);

}  // namespace lmr::api
