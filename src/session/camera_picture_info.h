// The picture information of a picture in the camera: its thumbnail carries
// the same block as the picture, so only the thumbnail is read. The work of
// LMR_GetPictureInformation, giving its return code.
#pragma once

#include <cstdint>

#include "lumora/lumora.h"

namespace lmr::session {

int16_t GetPictureInformation(int16_t picture, tagPICTUREINFO* info);

}  // namespace lmr::session
