// Reading and writing the camera settings record: the work of
// LMR_GetCameraInfo and LMR_SetCameraInfo, each giving the export's code.
#pragma once

#include <cstdint>

#include "lumora/lumora.h"

namespace lmr::session {

int16_t GetCameraInfo(tagCAMERAINFO* info);
int16_t SetCameraInfo(tagCAMERAINFO* info);

}  // namespace lmr::session
