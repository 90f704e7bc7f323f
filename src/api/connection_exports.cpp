// The connection exports: open, close, state and connection information.
#include "link/camera.h"
#include "lumora/lumora.h"
#include "session/connection.h"

extern "C" {

LMR_API int16_t LMR_CALL LMR_OpenCamera(int16_t port, long baudRate) {
    if (TheCamera().IsConnected() || port < 0) return LMR_ERR_OPEN_FAILED;
    if (!OpenSequence(port, baudRate)) return LMR_ERR_OPEN_FAILED;
    Flags() = LibraryFlags{};
    return LMR_OK;
}

LMR_API int16_t LMR_CALL LMR_CloseCamera() {
    if (!TheCamera().IsConnected()) return LMR_ERR_NOT_OPEN;
    if (Flags().bLcdMode1) LMR_SetLCDMode(0);
    TheCamera().Disconnect();
    return LMR_OK;
}

LMR_API int16_t LMR_CALL LMR_IsCameraOpen() {
    return TheCamera().IsConnected() ? 1 : 0;
}

LMR_API int16_t LMR_CALL LMR_GetConnectionInfo(tagCONNECTIONINFO* info) {
    const int16_t frame = CameraFrame();
    if (frame != LMR_OK) return frame;
    if (info == nullptr) return LMR_ERR_BAD_STRUCT;
    info->nPort = static_cast<int16_t>(TheCamera().GetPortIndex() + 1);
    info->lBaudRate = static_cast<int32_t>(TheCamera().GetBaudRate());
    return LMR_OK;
}

}  // extern "C"
