#include "session/connection.h"

#include <cstring>

#include "link/camera.h"
#include "link/serial_port.h"
#include "lumora/lumora.h"
#include "lumora_build_config.h"

namespace {

// The line speeds of the automatic search, slowest first.
constexpr long kRates[] = {19200, 38400, 57600, 115200, 230400};
constexpr int kRateCount = 5;
constexpr unsigned kMakerNameLength = sizeof(LMR_MAKER_NAME) - 1;
static_assert(kMakerNameLength == 11, "the maker name has 11 characters");

// A camera whose type is not known is accepted only when it names our maker.
bool IdentityAccepted(CCamera& cam) {
    short cls = GetCameraClass();
    if (cls == kCameraClass550) cls = kCameraClassUnknown;
    if (cls != kCameraClassUnknown) return true;
    char text[kCameraTextSize + 1] = {};
    if (!cam.GetMakerText(text)) return false;
    return std::memcmp(text, LMR_MAKER_NAME, kMakerNameLength) == 0;
}

}  // namespace

LibraryFlags& Flags() {
    static LibraryFlags flags;
    return flags;
}

short GetCameraClass() {
    return TheCamera().GetCameraClass();
}

bool CameraResponds(bool reconnect) {
    long value = 0;
    if (TheCamera().SendCameraGetLong(1, &value)) return true;
    return reconnect && ReconnectCamera();
}

int16_t CameraFrame() {
    if (!TheCamera().IsConnected()) return LMR_ERR_NOT_OPEN;
    if (!CameraResponds(true)) return LMR_ERR_NO_RESPONSE;
    return LMR_OK;
}

bool OpenSequence(short port, long baudRate) {
    CCamera& cam = TheCamera();
    bool connected = false;

    if (port == 0) {
        cam.SetBaudRate(baudRate == 0 ? kRates[0] : baudRate);  // port closed: only recorded
        if (!cam.ConnectSearch(0, 9)) return false;
        connected = true;
    } else {
        cam.SetPortIndex(static_cast<short>(port - 1));
    }

    if (baudRate != 0) {
        // A rate the camera object does not take leaves the previous one.
        cam.SetBaudRate(baudRate);
        if (!connected && !cam.Connect()) return false;
    } else {
        int k = 1;  // position in kRates, counted from 1: the speed in force
        if (connected) {
            if (!CameraResponds(false)) {
                cam.Disconnect();
                BusyWait(100);
                connected = false;
            }
        } else {
            cam.SetBaudRate(kRates[0]);
            if (cam.Connect()) {
                connected = true;
                if (!CameraResponds(false)) {
                    cam.Disconnect();
                    BusyWait(100);
                    connected = false;
                }
            }
        }
        // Step up while both ends keep up. Both port changes are made: they
        // test whether the host's port takes the next speed at all.
        while (connected && k < kRateCount) {
            const long next = kRates[k];
            const SerialPortOps& ops = cam.GetPortOps();
            const bool up = ops.ConfigurePort(static_cast<int>(next));
            BusyWait(60);
            const bool back = ops.ConfigurePort(static_cast<int>(kRates[k - 1]));
            BusyWait(60);
            if (!(up && back && cam.SetBaudRate(next) && CameraResponds(false))) connected = false;
            ++k;
        }
        if (!connected) {
            if (k == 1) {
                if (!cam.Connect()) return false;
            } else {
                // Back to the last speed that worked, through a full wake-up.
                cam.GetPortOps().PurgePort();
                cam.Disconnect();
                BusyWait(100);
                cam.SetBaudRate(kRates[k - 2]);
                cam.Connect();
                if (!CameraResponds(false) && !cam.Connect()) return false;
            }
        }
    }

    if (!IdentityAccepted(cam)) {
        cam.Disconnect();
        return false;
    }
    return true;
}

bool ReconnectCamera() {
    CCamera& cam = TheCamera();
    const bool wasOpen = cam.IsConnected();
    cam.Disconnect();
    if (wasOpen) BusyWait(50);
    return OpenSequence(static_cast<short>(cam.GetPortIndex() + 1), cam.GetBaudRate());
}
