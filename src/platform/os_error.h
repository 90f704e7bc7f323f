// OS errors as lmr::Status::Os takes them: the Win32 error on Windows, the
// matching errno value elsewhere (the POSIX layer keeps Win32 numbers, and
// the cause is told in the system's own words).
#pragma once

#include <cstdint>

namespace lmr {

std::uint32_t OsErrorOf(std::uint32_t win32Error);
// Of the calling thread's last error (GetLastError).
std::uint32_t LastOsError();

}  // namespace lmr
