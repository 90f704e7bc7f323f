// The picture information of a picture in the camera: its thumbnail carries
// the same block as the picture, so only the thumbnail is read. The work of
// LMR_GetPictureInformation; the status carries its return code.
#pragma once

#include <cstdint>

#include "lumora/lumora.h"
#include "platform/status.h"

namespace lmr::session {

Status GetPictureInformation(int16_t picture, tagPICTUREINFO* info);

}  // namespace lmr::session
