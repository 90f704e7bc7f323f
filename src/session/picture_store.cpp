#include "session/picture_store.h"

#include <string>

#include "link/camera.h"
#include "link/registers.h"
#include "lumora/lumora.h"
#include "session/connection.h"

namespace {

using lmr::Fault;
using lmr::Status;
using namespace lmr::link;

// Every command that changes the camera ends with this wait.
constexpr unsigned kReadyTimeoutMs = 30000;

Status WaitReady() {
    if (TheCamera().WaitReady(kReadyTimeoutMs)) return Status::Ok();
    return Status::Fail(Fault::NoAnswer, "the camera did not become ready within " +
                                             std::to_string(kReadyTimeoutMs / 1000) + " seconds");
}

int16_t CountResult(long count) {
    return count < 0 ? static_cast<int16_t>(LMR_ERR_COUNT_UNREADABLE) : static_cast<int16_t>(count);
}

Status NoCount() {
    return Status::Fail(Fault::NoAnswer, "the camera did not report its picture count");
}

Status NoSuchPicture(long count) {
    return Status::Fail(Fault::NotFound, "no such picture: the camera holds " +
                                             std::to_string(count) + " picture(s)")
        .WithResult(LMR_ERR_BAD_PICTURE);
}

// The frame's count before an erase: a camera without pictures has none to
// erase.
Status CountToErase(CCamera& cam, long* count) {
    *count = cam.GetPicturesTaken();
    if (*count < 0) return NoCount().WithResult(LMR_ERR_ERASE_FAILED);
    if (*count == 0)
        return Status::Fail(Fault::NotFound, "the camera holds no pictures")
            .WithResult(LMR_ERR_ERASE_FAILED);
    return Status::Ok();
}

// The selected picture's action, as the camera's EraseOne and Protect send it.
Status ActOnPicture(CCamera& cam, long picture, int action, int argument) {
    LMR_TRY(cam.SetLong(kRegPictureSelect, picture));
    return cam.RunAction(action, argument);
}

}  // namespace

namespace lmr::session {

int16_t PicturesTaken() {
    const int16_t frame = CameraFrame();
    if (frame != LMR_OK) return frame;
    return CountResult(TheCamera().GetPicturesTaken());
}

int16_t PicturesRemaining() {
    const int16_t frame = CameraFrame();
    if (frame != LMR_OK) return frame;
    return CountResult(TheCamera().GetPicturesRemaining());
}

Status TakePicture(int16_t mode) {
    LMR_TRY(CameraFrameStatus());
    CCamera& cam = TheCamera();
    LMR_TRY(cam.RunAction(mode == 0 ? kActionCapture : kActionCapturePictureZero, 0)
                .WithResult(LMR_ERR_TAKE_FAILED));
    if (mode != 0) Flags().bPictureZeroAvailable = true;
    return WaitReady().WithResult(LMR_ERR_TAKE_FAILED);
}

Status ErasePicture(int16_t picture) {
    LMR_TRY(CameraFrameStatus());
    CCamera& cam = TheCamera();
    long count = 0;
    LMR_TRY(CountToErase(cam, &count));
    if (picture < 1 || picture > count) return NoSuchPicture(count);
    if (cam.GetPictureStatus(picture) == 1)
        return Status::Fail(Fault::Refused, "picture " + std::to_string(picture) +
                                                " is protected: the camera does not erase it")
            .WithResult(LMR_ERR_ERASE_FAILED);
    if (GetCameraClass() != kCameraClass0) {
        LMR_TRY(
            ActOnPicture(cam, picture, kActionEraseSelected, 0).WithResult(LMR_ERR_ERASE_FAILED));
    } else {
        // This class can only erase its last picture.
        if (picture != count)
            return Status::Fail(Fault::Unsupported, "this camera erases only its last picture")
                .WithResult(LMR_ERR_ERASE_FAILED);
        LMR_TRY(cam.RunAction(kActionEraseLast, 0).WithResult(LMR_ERR_ERASE_FAILED));
    }
    return WaitReady().WithResult(LMR_ERR_ERASE_FAILED);
}

Status EraseAllPictures() {
    LMR_TRY(CameraFrameStatus());
    CCamera& cam = TheCamera();
    long count = 0;
    LMR_TRY(CountToErase(cam, &count));
    const short cls = GetCameraClass();
    if (cls == kCameraClass0 || cls == kCameraClass1) {
        LMR_TRY(cam.RunAction(kActionEraseAll, 0).WithResult(LMR_ERR_ERASE_FAILED));
    } else {
        // From the last down, so the numbers still to erase stay valid.
        for (long n = count; n >= 1; --n) {
            LMR_TRY(ActOnPicture(cam, n, kActionEraseSelected, 0).WithResult(LMR_ERR_ERASE_FAILED));
            LMR_TRY(WaitReady().WithResult(LMR_ERR_ERASE_FAILED));
        }
    }
    LMR_TRY(WaitReady().WithResult(LMR_ERR_ERASE_FAILED));
    if (cam.GetPicturesTaken() == count)
        return Status::Fail(Fault::Refused, "the camera still holds all its pictures")
            .WithResult(LMR_ERR_ERASE_FAILED);
    return Status::Ok();
}

Status ProtectPicture(int16_t picture, int16_t protect) {
    LMR_TRY(CameraFrameStatus());
    CCamera& cam = TheCamera();
    const long count = cam.GetPicturesTaken();
    if (count < 0) return NoCount().WithResult(LMR_ERR_COUNT_FAILED);
    if (picture < 1 || picture > count) return NoSuchPicture(count);
    LMR_TRY(ActOnPicture(cam, picture, kActionProtect, protect != 0 ? 1 : 0)
                .WithResult(LMR_ERR_PROTECT_FAILED));
    return WaitReady().WithResult(LMR_ERR_ERASE_FAILED);
}

Status SetLcdMode(int16_t mode) {
    LMR_TRY(CameraFrameStatus());
    if (mode != 0 && mode != 1)
        return Status::Fail(Fault::BadArgument,
                            "LCD mode " + std::to_string(mode) + " is not 0 or 1")
            .WithResult(LMR_ERR_LCD_MODE);
    LMR_TRY(TheCamera().RunAction(kActionLcdMode, mode == 0 ? 1 : 2).WithResult(LMR_ERR_LCD_MODE));
    LMR_TRY(WaitReady().WithResult(LMR_ERR_LCD_MODE));
    Flags().bLcdMode1 = mode == 1;
    return Status::Ok();
}

}  // namespace lmr::session
