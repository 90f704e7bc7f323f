/*
 * Carries out the picture commands on the one shared camera and turns each outcome into a return
 * code. Each function first asks CameraFrame and passes its code on unchanged if the camera cannot
 * be used. Commands that change the camera then wait until it is ready again, so a command it
 * accepted can still end in an error. Two flags outlive the calls: one lets picture 0 be
 * downloaded, the other remembers the LCD mode.
 */
#include "session/picture_store.h"

#include "session/connection.h"
#include "link/camera.h"
#include "lumora/lumora.h"

namespace {

// Every command that changes the camera ends with this wait.
constexpr unsigned kReadyTimeoutMs = 30000;

bool WaitReady() {
    return TheCamera().WaitReady(kReadyTimeoutMs);
}

// A negative count means the camera gave none; it becomes one fixed error code, so callers can
// tell it from an empty camera, which gives 0.
int16_t CountResult(long count) {
    return count < 0 ? static_cast<int16_t>(LMR_ERR_COUNT_UNREADABLE) : static_cast<int16_t>(count);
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

int16_t TakePicture(int16_t mode) {
    const int16_t frame = CameraFrame();
    if (frame != LMR_OK) return frame;
    CCamera& cam = TheCamera();
    if (mode == 0) {
        if (!cam.Capture()) return LMR_ERR_TAKE_FAILED;
    } else {
        if (!cam.CapturePictureZero()) return LMR_ERR_TAKE_FAILED;
        // Set before the wait, so picture 0 stays available for download even when the camera is
        // slow to become ready and this call reports a failure.
        Flags().bPictureZeroAvailable = true;
    }
    return WaitReady() ? LMR_OK : LMR_ERR_TAKE_FAILED;
}

int16_t ErasePicture(int16_t picture) {
    const int16_t frame = CameraFrame();
    if (frame != LMR_OK) return frame;
    CCamera& cam = TheCamera();
    const long count = cam.GetPicturesTaken();
    // An empty camera and an unreadable count (negative) both end here, before the number is
    // judged.
    if (count <= 0) return LMR_ERR_ERASE_FAILED;
    if (picture < 1 || picture > count) return LMR_ERR_BAD_PICTURE;
    if (cam.GetPictureStatus(picture) == 1) return LMR_ERR_ERASE_FAILED;  // not erasable
    if (GetCameraClass() != kCameraClass0) {
        if (!cam.EraseOne(picture)) return LMR_ERR_ERASE_FAILED;
    } else {
        // This class can only erase its last picture.
        if (picture != count || !cam.EraseLast()) return LMR_ERR_ERASE_FAILED;
    }
    return WaitReady() ? LMR_OK : LMR_ERR_ERASE_FAILED;
}

int16_t EraseAllPictures() {
    const int16_t frame = CameraFrame();
    if (frame != LMR_OK) return frame;
    CCamera& cam = TheCamera();
    const long count = cam.GetPicturesTaken();
    if (count <= 0) return LMR_ERR_ERASE_FAILED;
    const short cls = GetCameraClass();
    if (cls == kCameraClass0 || cls == kCameraClass1) {
        if (!cam.EraseAll()) return LMR_ERR_ERASE_FAILED;
    } else {
        // From the last down, so the numbers still to erase stay valid.
        for (long n = count; n >= 1; --n) {
            // Each erase must settle before the next is sent. The loop stops at the first failure
            // without undoing anything: if picture 2 of 3 fails, picture 3 is already gone.
            if (!cam.EraseOne(n) || !WaitReady()) return LMR_ERR_ERASE_FAILED;
        }
    }
    if (!WaitReady()) return LMR_ERR_ERASE_FAILED;
    return cam.GetPicturesTaken() == count ? LMR_ERR_ERASE_FAILED : LMR_OK;
}

int16_t ProtectPicture(int16_t picture, int16_t protect) {
    const int16_t frame = CameraFrame();
    if (frame != LMR_OK) return frame;
    CCamera& cam = TheCamera();
    const long count = cam.GetPicturesTaken();
    if (count < 0) return LMR_ERR_COUNT_FAILED;
    // With no pictures the count is 0, so every number is refused here.
    if (picture < 1 || picture > count) return LMR_ERR_BAD_PICTURE;
    if (!cam.Protect(picture, protect != 0)) return LMR_ERR_PROTECT_FAILED;
    return WaitReady() ? LMR_OK : LMR_ERR_ERASE_FAILED;
}

int16_t SetLcdMode(int16_t mode) {
    const int16_t frame = CameraFrame();
    if (frame != LMR_OK) return frame;
    if (mode != 0 && mode != 1) return LMR_ERR_LCD_MODE;
    if (!TheCamera().SetLcdMode(mode == 0 ? 1 : 2)) return LMR_ERR_LCD_MODE;
    if (!WaitReady()) return LMR_ERR_LCD_MODE;
    // Changed last, so a refused or timed-out command leaves the remembered mode as it was.
    Flags().bLcdMode1 = mode == 1;
    return LMR_OK;
}

}  // namespace lmr::session
