// Counting, taking, erasing and protecting pictures, and the LCD mode.
#include "api/export_barrier.h"
#include "lumora/lumora.h"
#include "session/picture_store.h"

extern "C" {

// The session's result goes out unchanged apart from the narrowing to 16 bits, without
// ReturnCodeOf; LMR_ERR_COUNT_UNREADABLE is supplied here just for a body that throws.
LMR_API int16_t LMR_CALL LMR_GetNumberPicturesTaken() {
    return lmr::Guarded(LMR_ERR_COUNT_UNREADABLE, [] { return lmr::session::PicturesTaken(); });
}

LMR_API int16_t LMR_CALL LMR_GetNumberPicturesRemaining() {
    return lmr::Guarded(LMR_ERR_COUNT_UNREADABLE, [] { return lmr::session::PicturesRemaining(); });
}

LMR_API int16_t LMR_CALL LMR_TakePicture(int16_t mode) {
    return lmr::Guarded(LMR_ERR_TAKE_FAILED, [&] { return lmr::session::TakePicture(mode); });
}

// The code named here covers an exception alone. Any other failure code is the session's own, and
// storing its cause is left to the session too, since the barrier merely clears the old one.
LMR_API int16_t LMR_CALL LMR_ErasePicture(int16_t picture) {
    return lmr::Guarded(LMR_ERR_ERASE_FAILED, [&] { return lmr::session::ErasePicture(picture); });
}

LMR_API int16_t LMR_CALL LMR_EraseAllPictures() {
    return lmr::Guarded(LMR_ERR_ERASE_FAILED, [] { return lmr::session::EraseAllPictures(); });
}

LMR_API int16_t LMR_CALL LMR_ProtectPicture(int16_t picture, int16_t protect) {
    return lmr::Guarded(LMR_ERR_PROTECT_FAILED,
                        [&] { return lmr::session::ProtectPicture(picture, protect); });
}

LMR_API int16_t LMR_CALL LMR_SetLCDMode(int16_t mode) {
    return lmr::Guarded(LMR_ERR_LCD_MODE, [&] { return lmr::session::SetLcdMode(mode); });
}

}  // extern "C"
