// The connection exports: open, close, state and connection information.
#include "api/export_barrier.h"
#include "link/camera.h"
#include "lumora/lumora.h"
#include "session/connection.h"

extern "C" {

// Each export runs its work behind lmr::Guarded, which keeps exceptions from reaching the caller
// and supplies the code for a failure that carries none of its own.
LMR_API int16_t LMR_CALL LMR_OpenCamera(int16_t port, long baudRate) {
    return lmr::Guarded(LMR_ERR_OPEN_FAILED,
                        [&] { return lmr::session::OpenCamera(port, baudRate); });
}

LMR_API int16_t LMR_CALL LMR_CloseCamera() {
    return lmr::Guarded(LMR_ERR_NO_RESPONSE, [] { return lmr::session::CloseCamera(); });
}

// An exception also reads as 0, not connected. Asking clears the last failure, so read
// lmr_failure_cause first.
LMR_API int16_t LMR_CALL LMR_IsCameraOpen() {
    return lmr::Guarded(0, [] { return TheCamera().IsConnected() ? 1 : 0; });
}

LMR_API int16_t LMR_CALL LMR_GetConnectionInfo(tagCONNECTIONINFO* info) {
    return lmr::Guarded(LMR_ERR_NO_RESPONSE, [&] { return lmr::session::GetConnectionInfo(info); });
}

}  // extern "C"
