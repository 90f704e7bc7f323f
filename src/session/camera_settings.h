// Reading and writing the camera settings record: the work of
// LMR_GetCameraInfo and LMR_SetCameraInfo; the status carries the export's
// return code.
#pragma once

#include <cstdint>

#include "lumora/lumora.h"
#include "platform/status.h"

namespace lmr::session {

Status GetCameraInfo(tagCAMERAINFO* info);
// Every requested setting is written even after one failed; the status is
// that of the last one that failed.
Status SetCameraInfo(tagCAMERAINFO* info);

}  // namespace lmr::session
