// Counting, taking, erasing and protecting pictures, and the LCD mode.
#include <utility>

#include "api/export_barrier.h"
#include "lumora/lumora.h"
#include "session/picture_store.h"

namespace {

// A count export returns the count itself, or the code of its failure.
int16_t CountOf(lmr::Status (*count)(int16_t*)) {
    // The body yields an int16_t, not a Status, so Guarded passes the number through unchanged: a
    // count of 12 is returned as 12. LMR_ERR_COUNT_UNREADABLE given here serves only when
    // something throws.
    return lmr::Guarded(LMR_ERR_COUNT_UNREADABLE, [count] {
        int16_t value = 0;
        lmr::Status counted = count(&value);
        // Guarded records a cause only for a Status or an exception, so a failed count has to go
        // through ReturnCodeOf here; otherwise lmr_failure_cause would have nothing to tell. A
        // code carried by the status wins over the fallback.
        if (!counted.ok()) return lmr::ReturnCodeOf(std::move(counted), LMR_ERR_COUNT_UNREADABLE);
        return value;
    });
}

}  // namespace

extern "C" {

LMR_API int16_t LMR_CALL LMR_GetNumberPicturesTaken() {
    return CountOf(lmr::session::PicturesTaken);
}

LMR_API int16_t LMR_CALL LMR_GetNumberPicturesRemaining() {
    return CountOf(lmr::session::PicturesRemaining);
}

LMR_API int16_t LMR_CALL LMR_TakePicture(int16_t mode) {
    return lmr::Guarded(LMR_ERR_TAKE_FAILED, [&] { return lmr::session::TakePicture(mode); });
}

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
