// Counting, taking, erasing and protecting pictures, and the LCD mode.
#include "api/export_barrier.h"
#include "lumora/lumora.h"
#include "session/picture_store.h"

extern "C" {

LMR_API int16_t LMR_CALL LMR_GetNumberPicturesTaken() {
    return lmr::Guarded(LMR_ERR_COUNT_UNREADABLE, [] { return lmr::session::PicturesTaken(); });
}

LMR_API int16_t LMR_CALL LMR_GetNumberPicturesRemaining() {
    return lmr::Guarded(LMR_ERR_COUNT_UNREADABLE, [] { return lmr::session::PicturesRemaining(); });
}

LMR_API int16_t LMR_CALL LMR_TakePicture(int16_t mode) {
    return lmr::Guarded(LMR_ERR_TAKE_FAILED, [&] {
        return lmr::ReturnCodeOf(lmr::session::TakePicture(mode), LMR_ERR_TAKE_FAILED);
    });
}

LMR_API int16_t LMR_CALL LMR_ErasePicture(int16_t picture) {
    return lmr::Guarded(LMR_ERR_ERASE_FAILED, [&] {
        return lmr::ReturnCodeOf(lmr::session::ErasePicture(picture), LMR_ERR_ERASE_FAILED);
    });
}

LMR_API int16_t LMR_CALL LMR_EraseAllPictures() {
    return lmr::Guarded(LMR_ERR_ERASE_FAILED, [] {
        return lmr::ReturnCodeOf(lmr::session::EraseAllPictures(), LMR_ERR_ERASE_FAILED);
    });
}

LMR_API int16_t LMR_CALL LMR_ProtectPicture(int16_t picture, int16_t protect) {
    return lmr::Guarded(LMR_ERR_PROTECT_FAILED, [&] {
        return lmr::ReturnCodeOf(lmr::session::ProtectPicture(picture, protect),
                                 LMR_ERR_PROTECT_FAILED);
    });
}

LMR_API int16_t LMR_CALL LMR_SetLCDMode(int16_t mode) {
    return lmr::Guarded(LMR_ERR_LCD_MODE, [&] {
        return lmr::ReturnCodeOf(lmr::session::SetLcdMode(mode), LMR_ERR_LCD_MODE);
    });
}

}  // extern "C"
