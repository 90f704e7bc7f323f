// Counting, taking, erasing and protecting pictures, and the LCD mode: the
// work of the picture-store exports. Each gives a status that carries the
// export's return code.
#pragma once

#include <cstdint>

#include "platform/status.h"

namespace lmr::session {

// The count, 0 or more, into *count.
Status PicturesTaken(int16_t* count);
Status PicturesRemaining(int16_t* count);
Status TakePicture(int16_t mode);
Status ErasePicture(int16_t picture);
Status EraseAllPictures();
Status ProtectPicture(int16_t picture, int16_t protect);
Status SetLcdMode(int16_t mode);

}  // namespace lmr::session
