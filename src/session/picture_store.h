// Counting, taking, erasing and protecting pictures, and the LCD mode: the
// work of the picture-store exports, each giving the export's return code.
#pragma once

#include <cstdint>

namespace lmr::session {

int16_t PicturesTaken();      // the count, or a negative code
int16_t PicturesRemaining();  // the count, or a negative code
int16_t TakePicture(int16_t mode);
int16_t ErasePicture(int16_t picture);
int16_t EraseAllPictures();
int16_t ProtectPicture(int16_t picture, int16_t protect);
int16_t SetLcdMode(int16_t mode);

}  // namespace lmr::session
