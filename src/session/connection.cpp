#include "session/connection.h"

#include <string>

#include "link/camera.h"
#include "link/port_gone.h"
#include "link/serial_port.h"
#include "lumora/lumora.h"
#include "lumora_build_config.h"
#include "platform/serial_ports.h"
#include "platform/status.h"
#include "session/picture_store.h"

namespace {

// The line speeds of the automatic search, slowest first.
constexpr long kRates[] = {19200, 38400, 57600, 115200, 230400};
// Must match the number of entries in kRates, since the step-up loop indexes kRates up to this
// bound.
constexpr int kRateCount = 5;

// A camera whose type is not known is accepted only when it names our maker.
// The maker text itself, when it cannot be read, says why.
lmr::Status IdentityRead(CCamera& cam, bool* accepted) {
    *accepted = true;
    short cls = GetCameraClass();
    if (cls == kCameraClass550) cls = kCameraClassUnknown;
    if (cls != kCameraClassUnknown) return lmr::Status::Ok();
    char text[kCameraTextSize + 1] = {};
    lmr::Status read = cam.GetMakerText(text);
    *accepted = read.ok() && MakerTextMatches(text, kCameraTextSize);
    return read;
}

std::string PortLabel(short port) {
    return lmr::platform::ComPortLabel(static_cast<unsigned>(port));
}

}  // namespace

LibraryFlags& Flags() {
    static LibraryFlags flags;
    return flags;
}

short GetCameraClass() {
    return TheCamera().GetCameraClass();
}

lmr::Status CameraResponds(bool reconnect) {
    long value = 0;
    lmr::Status read = TheCamera().SendCameraGetLong(1, &value);
    if (read.ok() || !reconnect) return read;
    return ReconnectCamera();
}

lmr::Status CameraFrame() {
    CCamera& cam = TheCamera();
    if (!cam.IsConnected()) {
        return lmr::Status::Fail(lmr::Fault::NotFound, "no connection is open")
            .WithResult(LMR_ERR_NOT_OPEN);
    }
    long value = 0;
    if (cam.SendCameraGetLong(1, &value).ok()) return lmr::Status::Ok();
    const short port = static_cast<short>(cam.GetPortIndex() + 1);
    // A port that went away is opened again too (an adapter plugged back in
    // comes back under its name); when it does not open, the cause is that
    // it went away, not that nobody answers.
    lmr::Status gone = lmr::link::PortGone();
    lmr::Status again = ReconnectCamera();
    if (again.ok()) return again;
    if (!gone.ok()) return std::move(gone).WithResult(LMR_ERR_NO_RESPONSE);
    const lmr::Fault fault = again.fault();
    return lmr::Status::Fail(fault,
                             "the camera stopped answering, and reopening the connection failed",
                             PortLabel(port))
        .Because(std::move(again))
        .WithResult(LMR_ERR_NO_RESPONSE);
}

lmr::Status OpenSequence(short port, long baudRate) {
    CCamera& cam = TheCamera();
    bool connected = false;
    lmr::platform::ResetComPortOpen();

    if (port == 0) {
        // The port is closed: the rate is only recorded.
        static_cast<void>(cam.SetBaudRate(baudRate == 0 ? kRates[0] : baudRate));
        LMR_TRY(cam.ConnectSearch(0, 9));
        connected = true;
    } else {
        cam.SetPortIndex(static_cast<short>(port - 1));
    }

    if (baudRate != 0) {
        // A rate the camera object does not take leaves the previous one.
        static_cast<void>(cam.SetBaudRate(baudRate));
        if (!connected) LMR_TRY(cam.Connect());
    } else {
        int k = 1;  // position in kRates, counted from 1: the speed in force
        if (connected) {
            if (!CameraResponds(false).ok()) {
                cam.Disconnect();
                BusyWait(100);
                connected = false;
            }
        } else {
            static_cast<void>(cam.SetBaudRate(kRates[0]));
            if (cam.Connect().ok()) {
                connected = true;
                if (!CameraResponds(false).ok()) {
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
            if (!(up && back && cam.SetBaudRate(next).ok() && CameraResponds(false).ok()))
                connected = false;
            ++k;
        }
        if (!connected) {
            if (k == 1) {
                LMR_TRY(cam.Connect());
            } else {
                // Back to the last speed that worked, through a full wake-up.
                cam.GetPortOps().PurgePort();
                cam.Disconnect();
                BusyWait(100);
                static_cast<void>(cam.SetBaudRate(kRates[k - 2]));
                static_cast<void>(cam.Connect());
                if (!CameraResponds(false).ok()) LMR_TRY(cam.Connect());
            }
        }
    }

    bool accepted = true;
    lmr::Status makerRead = IdentityRead(cam, &accepted);
    if (!accepted) {
        const short at = static_cast<short>(cam.GetPortIndex() + 1);
        cam.Disconnect();
        return lmr::Status::Fail(lmr::Fault::Refused,
                                 "the camera's type is unknown and it does not name its maker as " +
                                     std::string("\"") + LMR_MAKER_NAME + "\"",
                                 PortLabel(at))
            .Because(std::move(makerRead));
    }
    return lmr::Status::Ok();
}

lmr::Status ReconnectCamera() {
    CCamera& cam = TheCamera();
    const bool wasOpen = cam.IsConnected();
    cam.Disconnect();
    if (wasOpen) BusyWait(50);
    return OpenSequence(static_cast<short>(cam.GetPortIndex() + 1), cam.GetBaudRate());
}

namespace lmr::session {

lmr::Status OpenCamera(int16_t port, long baudRate) {
    if (TheCamera().IsConnected()) {
        return lmr::Status::Fail(lmr::Fault::Refused, "a connection is already open",
                                 PortLabel(static_cast<short>(TheCamera().GetPortIndex() + 1)))
            .WithResult(LMR_ERR_OPEN_FAILED);
    }
    if (port < 0) {
        return lmr::Status::Fail(lmr::Fault::BadArgument, "port " + std::to_string(port) +
                                                              " is not a port number (1 to 9, "
                                                              "or 0 to search)")
            .WithResult(LMR_ERR_OPEN_FAILED);
    }
    TheCamera().ClearHistory();
    LMR_TRY(OpenSequence(port, baudRate).WithResult(LMR_ERR_OPEN_FAILED));
    Flags() = LibraryFlags{};
    return lmr::Status::Ok();
}

lmr::Status CloseCamera() {
    if (!TheCamera().IsConnected()) {
        return lmr::Status::Fail(lmr::Fault::NotFound, "no connection is open")
            .WithResult(LMR_ERR_NOT_OPEN);
    }
    // Has to come before Disconnect, while the camera can still be reached; the result is dropped
    // so that closing goes on regardless.
    if (Flags().bLcdMode1) static_cast<void>(SetLcdMode(0));
    TheCamera().Disconnect();
    return lmr::Status::Ok();
}

lmr::Status GetConnectionInfo(tagCONNECTIONINFO* info) {
    LMR_TRY(CameraFrame());
    if (info == nullptr) {
        return lmr::Status::Fail(lmr::Fault::BadArgument, "the record is null")
            .WithResult(LMR_ERR_BAD_STRUCT);
    }
    info->nPort = static_cast<int16_t>(TheCamera().GetPortIndex() + 1);
    info->lBaudRate = static_cast<int32_t>(TheCamera().GetBaudRate());
    return lmr::Status::Ok();
}

}  // namespace lmr::session
