// The connection to the camera: the open sequence with its line-speed
// search, reconnection, and the camera frame every camera function runs first.
#pragma once
#include <cstdint>

// Library-wide flags; a successful LMR_OpenCamera clears both.
struct LibraryFlags {
    bool bPictureZeroAvailable = false;  // set by LMR_TakePicture with a nonzero mode
    bool bLcdMode1 = false;              // LMR_CloseCamera sets mode 0 first when true
};
LibraryFlags& Flags();

// The work of LMR_OpenCamera, also used to reconnect.
bool OpenSequence(short port, long baudRate);
// Closes the connection and opens it again on the same port and speed.
bool ReconnectCamera();
// The readiness read: register 1. With reconnect, a failed read closes and
// reopens the connection; the result is then that of the reopening.
bool CameraResponds(bool reconnect);
// LMR_OK, LMR_ERR_NOT_OPEN or LMR_ERR_NO_RESPONSE.
int16_t CameraFrame();
// The class code of the connected camera.
short GetCameraClass();
