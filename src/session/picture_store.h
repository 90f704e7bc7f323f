// Counting, taking, erasing and protecting pictures, and the LCD mode: the
// work of the picture-store exports. The counts are the exports' results; the
// commands give a status that carries the export's return code.
#pragma once

#include <cstdint>

#include "platform/status.h"

namespace lmr::session {

int16_t PicturesTaken();      // the count, or a negative code
int16_t PicturesRemaining();  // the count, or a negative code
Status TakePicture(int16_t mode);
Status ErasePicture(int16_t picture);
Status EraseAllPictures();
Status ProtectPicture(int16_t picture, int16_t protect);
Status SetLcdMode(int16_t mode);

}  // namespace lmr::session
