// The connection to the camera: the open sequence with its line-speed
// search, reconnection, and the camera frame every camera function runs first.
#pragma once
#include <cstdint>

#include "lumora/lumora.h"
#include "platform/status.h"

// Library-wide flags; a successful LMR_OpenCamera clears both.
struct LibraryFlags {
    bool bPictureZeroAvailable = false;  // set by LMR_TakePicture with a nonzero mode
    bool bLcdMode1 = false;              // LMR_CloseCamera sets mode 0 first when true
};
LibraryFlags& Flags();

// The work of LMR_OpenCamera, also used to reconnect: ok, or why no
// connection was made (the port's OS error, no answer, a refused speed).
lmr::Status OpenSequence(short port, long baudRate);
// Closes the connection and opens it again on the same port and speed.
lmr::Status ReconnectCamera();
// The readiness read: register 1. With reconnect, a failed read closes and
// reopens the connection; the result is then that of the reopening.
lmr::Status CameraResponds(bool reconnect);
// The camera frame every camera function runs first: ok, or the cause with
// LMR_ERR_NOT_OPEN or LMR_ERR_NO_RESPONSE attached.
lmr::Status CameraFrame();
// The class code of the connected camera.
short GetCameraClass();

namespace lmr::session {

// The work of the connection exports: ok, or the cause with the export's
// return code attached.
lmr::Status OpenCamera(int16_t port, long baudRate);
lmr::Status CloseCamera();
lmr::Status GetConnectionInfo(tagCONNECTIONINFO* info);

}  // namespace lmr::session
