// Reading and writing the camera settings record.
#include "api/export_barrier.h"
#include "lumora/lumora.h"
#include "session/camera_settings.h"

extern "C" {

LMR_API int16_t LMR_CALL LMR_GetCameraInfo(tagCAMERAINFO* info) {
    return lmr::Guarded(LMR_ERR_NO_RESPONSE, [&] { return lmr::session::GetCameraInfo(info); });
}

LMR_API int16_t LMR_CALL LMR_SetCameraInfo(tagCAMERAINFO* info) {
    return lmr::Guarded(LMR_ERR_NO_RESPONSE, [&] { return lmr::session::SetCameraInfo(info); });
}

}  // extern "C"
