// Causes of a failed turn in the system's words.
#pragma once

#include <cstdint>

#include "platform/os_error.h"
#include "platform/status.h"
#include "rotate/picture_survey.h"

// The engine's refusal of a picture, with what the survey saw of the frame to
// name the feature (progressive scans, 12-bit samples, four components) and
// what the engine found (LjtContext::problem, empty when it said nothing).
lmr::Status EngineFailure(int ljtResult, const PictureSurvey& survey, const char* problem = "");

using lmr::LastOsError;
