// Causes of a failed turn in the system's words.
#pragma once

#include <cstdint>

#include "platform/status.h"
#include "rotate/picture_survey.h"

// The engine's refusal of a picture, with what the survey saw of the frame to
// name the feature (progressive scans, 12-bit samples, four components).
lmr::Status EngineFailure(int ljtResult, const PictureSurvey& survey);

// The calling thread's last OS error, as lmr::Status::Os takes it: the Win32
// error on Windows, the matching errno value elsewhere (the POSIX layer keeps
// Win32 numbers).
std::uint32_t LastOsError();
// The same for a Win32 error noted earlier.
std::uint32_t OsError(std::uint32_t win32Error);
