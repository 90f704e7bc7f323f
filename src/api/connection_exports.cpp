// The connection exports: open, close, state and connection information.
#include <string>
#include <utility>

#include "link/camera.h"
#include "lumora/lumora.h"
#include "platform/serial_ports.h"
#include "platform/status.h"
#include "session/connection.h"

namespace {

std::string PortLabel(short port) {
    return lmr::platform::ComPortLabel(static_cast<unsigned>(port));
}

}  // namespace

extern "C" {

LMR_API int16_t LMR_CALL LMR_OpenCamera(int16_t port, long baudRate) {
    lmr::Status status;
    if (TheCamera().IsConnected()) {
        status = lmr::Status::Fail(lmr::Fault::Refused, "a connection is already open",
                                   PortLabel(static_cast<short>(TheCamera().GetPortIndex() + 1)));
    } else if (port < 0) {
        status = lmr::Status::Fail(
            lmr::Fault::BadArgument,
            "port " + std::to_string(port) + " is not a port number (1 to 9, or 0 to search)");
    } else {
        status = OpenSequenceStatus(port, baudRate);
    }
    if (!status.ok()) {
        lmr::SetLastFailure(std::move(status).WithResult(LMR_ERR_OPEN_FAILED));
        return LMR_ERR_OPEN_FAILED;
    }
    Flags() = LibraryFlags{};
    lmr::ClearLastFailure();
    return LMR_OK;
}

LMR_API int16_t LMR_CALL LMR_CloseCamera() {
    if (!TheCamera().IsConnected()) {
        lmr::SetLastFailure(lmr::Status::Fail(lmr::Fault::NotFound, "no connection is open")
                                .WithResult(LMR_ERR_NOT_OPEN));
        return LMR_ERR_NOT_OPEN;
    }
    if (Flags().bLcdMode1) LMR_SetLCDMode(0);
    TheCamera().Disconnect();
    lmr::ClearLastFailure();
    return LMR_OK;
}

LMR_API int16_t LMR_CALL LMR_IsCameraOpen() {
    return TheCamera().IsConnected() ? 1 : 0;
}

LMR_API int16_t LMR_CALL LMR_GetConnectionInfo(tagCONNECTIONINFO* info) {
    const int16_t frame = CameraFrame();
    if (frame != LMR_OK) return frame;
    if (info == nullptr) {
        lmr::SetLastFailure(lmr::Status::Fail(lmr::Fault::BadArgument, "the record is null")
                                .WithResult(LMR_ERR_BAD_STRUCT));
        return LMR_ERR_BAD_STRUCT;
    }
    info->nPort = static_cast<int16_t>(TheCamera().GetPortIndex() + 1);
    info->lBaudRate = static_cast<int32_t>(TheCamera().GetBaudRate());
    return LMR_OK;
}

}  // extern "C"
