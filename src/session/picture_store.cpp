/*
 * Picture counts, capture, erase, protection and LCD mode, each carried out as camera commands
 * over the shared connection. Each operation runs CameraFrame first and returns its failure at
 * once. The commands that change the camera then wait until it is ready, so the next command does
 * not meet a busy camera. Failures carry both a cause and the return code of the operation that
 * met them.
 */
#include "session/picture_store.h"

#include <string>

#include "link/camera.h"
#include "lumora/lumora.h"
#include "session/connection.h"

namespace {

using lmr::Fault;
using lmr::Status;

// Every command that changes the camera ends with this wait.
constexpr unsigned kReadyTimeoutMs = 30000;

Status WaitReady() {
    return TheCamera().WaitReady(kReadyTimeoutMs);
}

// Carries no return code, because each caller attaches its own: the same unreadable count is
// LMR_ERR_COUNT_UNREADABLE in ReadCount but LMR_ERR_ERASE_FAILED before an erase.
Status NoCount() {
    return Status::Fail(Fault::NoAnswer, "the camera did not report its picture count");
}

// A count register after the frame: the count the camera gave.
Status ReadCount(long (CCamera::*read)(), int16_t* count) {
    LMR_TRY(CameraFrame());
    const long value = (TheCamera().*read)();
    // Negative means the read failed, while 0 is a valid answer; on failure the caller's count
    // stays untouched.
    if (value < 0) return NoCount().WithResult(LMR_ERR_COUNT_UNREADABLE);
    *count = static_cast<int16_t>(value);
    return Status::Ok();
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

}  // namespace

namespace lmr::session {

Status PicturesTaken(int16_t* count) {
    return ReadCount(&CCamera::GetPicturesTaken, count);
}

Status PicturesRemaining(int16_t* count) {
    return ReadCount(&CCamera::GetPicturesRemaining, count);
}

Status TakePicture(int16_t mode) {
    LMR_TRY(CameraFrame());
    CCamera& cam = TheCamera();
    LMR_TRY((mode == 0 ? cam.Capture() : cam.CapturePictureZero()).WithResult(LMR_ERR_TAKE_FAILED));
    // Set before the wait, so a capture that was accepted but timed out still leaves picture 0
    // open to DownloadPicture, which clears the flag again.
    if (mode != 0) Flags().bPictureZeroAvailable = true;
    return WaitReady().WithResult(LMR_ERR_TAKE_FAILED);
}

Status ErasePicture(int16_t picture) {
    LMR_TRY(CameraFrame());
    CCamera& cam = TheCamera();
    long count = 0;
    LMR_TRY(CountToErase(cam, &count));
    if (picture < 1 || picture > count) return NoSuchPicture(count);
    // Only status 1 stops here; with any other value the erase command is still sent.
    if (cam.GetPictureStatus(picture) == 1)
        return Status::Fail(Fault::Refused, "picture " + std::to_string(picture) +
                                                " is protected: the camera does not erase it")
            .WithResult(LMR_ERR_ERASE_FAILED);
    if (GetCameraClass() != kCameraClass0) {
        LMR_TRY(cam.EraseOne(picture).WithResult(LMR_ERR_ERASE_FAILED));
    } else {
        // This class can only erase its last picture.
        if (picture != count)
            return Status::Fail(Fault::Unsupported, "this camera erases only its last picture")
                .WithResult(LMR_ERR_ERASE_FAILED);
        // EraseLast takes no picture number, so the test above is what ties it to the request:
        // with 5 pictures held, only picture 5 gets this far.
        LMR_TRY(cam.EraseLast().WithResult(LMR_ERR_ERASE_FAILED));
    }
    return WaitReady().WithResult(LMR_ERR_ERASE_FAILED);
}

Status EraseAllPictures() {
    LMR_TRY(CameraFrame());
    CCamera& cam = TheCamera();
    long count = 0;
    LMR_TRY(CountToErase(cam, &count));
    const short cls = GetCameraClass();
    if (cls == kCameraClass0 || cls == kCameraClass1) {
        LMR_TRY(cam.EraseAll().WithResult(LMR_ERR_ERASE_FAILED));
    } else {
        // From the last down, so the numbers still to erase stay valid.
        for (long n = count; n >= 1; --n) {
            LMR_TRY(cam.EraseOne(n).WithResult(LMR_ERR_ERASE_FAILED));
            // Each erase must finish before the next is sent. With 3 pictures the order is 3, 2,
            // 1, and a failure at 2 returns with 3 already gone.
            LMR_TRY(WaitReady().WithResult(LMR_ERR_ERASE_FAILED));
        }
    }
    LMR_TRY(WaitReady().WithResult(LMR_ERR_ERASE_FAILED));
    // An accepted command does not prove an erase, so the count is read again and compared with
    // the one from before.
    if (cam.GetPicturesTaken() == count)
        return Status::Fail(Fault::Refused, "the camera still holds all its pictures")
            .WithResult(LMR_ERR_ERASE_FAILED);
    return Status::Ok();
}

Status ProtectPicture(int16_t picture, int16_t protect) {
    LMR_TRY(CameraFrame());
    CCamera& cam = TheCamera();
    const long count = cam.GetPicturesTaken();
    if (count < 0) return NoCount().WithResult(LMR_ERR_COUNT_FAILED);
    if (picture < 1 || picture > count) return NoSuchPicture(count);
    LMR_TRY(cam.Protect(picture, protect != 0).WithResult(LMR_ERR_PROTECT_FAILED));
    return WaitReady().WithResult(LMR_ERR_ERASE_FAILED);
}

Status SetLcdMode(int16_t mode) {
    LMR_TRY(CameraFrame());
    // Tested after the frame, so without a connection the caller gets the connection error even
    // for a bad mode.
    if (mode != 0 && mode != 1)
        return Status::Fail(Fault::BadArgument,
                            "LCD mode " + std::to_string(mode) + " is not 0 or 1")
            .WithResult(LMR_ERR_LCD_MODE);
    // The camera's values are one higher than the caller's: 0 is sent as 1, and 1 as 2.
    LMR_TRY(TheCamera().SetLcdMode(mode == 0 ? 1 : 2).WithResult(LMR_ERR_LCD_MODE));
    LMR_TRY(WaitReady().WithResult(LMR_ERR_LCD_MODE));
    // Updated only once the camera is ready again; after a failure the flag keeps the last
    // confirmed mode, which LMR_CloseCamera relies on.
    Flags().bLcdMode1 = mode == 1;
    return Status::Ok();
}

}  // namespace lmr::session
