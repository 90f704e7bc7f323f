// Reading and writing the camera settings record. A field holding -1 (a
// text holding "__CamIgnore") is neither read nor written.
#include "session/camera_settings.h"

#include <cstring>

#include "link/camera.h"
#include "lumora/lumora.h"
#include "session/connection.h"
#include "session/picture_store.h"

namespace {

constexpr char kIgnoreText[] = "__CamIgnore";
constexpr int kRegister1Entries = 36;
constexpr unsigned kReadyTimeoutMs = 30000;

bool Requested(int32_t value) {
    return value != -1;
}
bool TextRequested(const char* text) {
    // A text that merely begins with the marker, such as "__CamIgnore1", counts as a real value.
    return std::strncmp(text, kIgnoreText, 32) != 0;  // terminator included
}

// Register 1 holds an index; the record shows what the class's table gives it.
int16_t Register1Entry(short cls, int index) {
    // An index outside 0 to 35 is treated as 0, which falls to the default and shows as 255.
    if (index < 0 || index >= kRegister1Entries) index = 0;
    switch (index) {
        case 1:
            return cls == kCameraClass0 || cls == kCameraClass1 ? 0 : 1;
        case 2:
            return cls == kCameraClass0 || cls == kCameraClass1 ? 1 : 3;
        case 3:
            return cls == kCameraClass0 || cls == kCameraClass1 ? 2 : 4;
        case 34:
            return cls == kCameraClass0 || cls == kCameraClass1 || cls == kCameraClass2 ||
                           cls == kCameraClass3 || cls == kCameraClass550
                       ? 255
                       : 5;
        default:
            return 255;
    }
}

// The first index whose entry is the value, or -1.
int Register1Index(short cls, int32_t value) {
    // Several indices share 255, so the lowest one wins and 255 gives index 0. For kCameraClass4
    // the value 3 gives index 2 and 5 gives 34; for kCameraClass0 the value 2 gives 3, while 5 is
    // in no entry and gives -1.
    for (int i = 0; i < kRegister1Entries; ++i) {
        if (Register1Entry(cls, i) == value) return i;
    }
    return -1;
}

// Classes on which register 6 at 2 and register 1 at index 1 exclude each other.
bool HasConflictRule(short cls) {
    return cls == kCameraClass2 || cls == kCameraClass3 || cls == kCameraClass4 ||
           cls == kCameraClassUnknown;
}

// Keeps the low 16 bits only: 70000 comes out as 4464.
int16_t AsShort(long value) {
    return static_cast<int16_t>(value);
}

// The camera-type read that gives the class; a failed read is -32 here.
bool ReadClass(short& cls) {
    char text[kCameraTypeTextSize] = {};
    if (!TheCamera().GetCameraTypeText(text)) return false;
    cls = CameraClassFromTypeText(text);
    return true;
}

}  // namespace

namespace lmr::session {

// Fields are filled in order and a read that reports failure ends the call, so on an error the
// fields before it already hold new values and those after it keep what the caller put in. The
// null test comes after the frame, so a closed connection is reported first.
int16_t GetCameraInfo(tagCAMERAINFO* info) {
    const int16_t frame = CameraFrame();
    if (frame != LMR_OK) return frame;
    if (info == nullptr) return LMR_ERR_BAD_STRUCT;
    CCamera& cam = TheCamera();

    if (Requested(info->nSetting16)) info->nSetting16 = AsShort(cam.GetSetting16());
    if (Requested(info->nSetting7)) info->nSetting7 = AsShort(cam.GetSetting7());
    if (Requested(info->lSetting3)) info->lSetting3 = static_cast<int32_t>(cam.GetSetting3());
    if (Requested(info->nSetting33)) info->nSetting33 = AsShort(cam.GetSetting33());
    if (Requested(info->nSetting6)) info->nSetting6 = AsShort(cam.GetSetting6());
    if (Requested(info->lSetting2)) {
        long value = 0;
        if (!cam.GetSetting2(&value)) return LMR_ERR_GET_SETTING2;
        info->lSetting2 = static_cast<int32_t>(value);
    }
    if (TextRequested(info->szSetting22)) {
        char text[kCameraTextSize];
        if (!cam.GetText22(text)) return LMR_ERR_GET_SETTING22;
        std::memcpy(info->szSetting22, text, sizeof info->szSetting22);
    }
    if (TextRequested(info->szSetting26)) {
        char text[kCameraTextSize];
        if (!cam.GetText26(text)) return LMR_ERR_GET_SETTING26;
        std::memcpy(info->szSetting26, text, sizeof info->szSetting26);
    }
    short cls = kCameraClassUnknown;
    bool haveClass = false;
    // One type read serves the class, setting 1 and, through haveClass, nSetting71 below. Setting
    // 1 needs it because the same index shows different values by class: index 2 is 1 on
    // kCameraClass0 and 3 on kCameraClass4.
    if (Requested(info->nCameraClass) || Requested(info->nSetting1)) {
        if (!ReadClass(cls)) return LMR_ERR_GET_CAMERA_TYPE;
        haveClass = true;
        if (Requested(info->nCameraClass)) info->nCameraClass = cls;
        if (Requested(info->nSetting1)) {
            info->nSetting1 = Register1Entry(cls, static_cast<int>(cam.GetSetting1()));
        }
    }
    if (Requested(info->nPicturesTaken)) info->nPicturesTaken = PicturesTaken();
    if (Requested(info->nPicturesRemaining)) {
        info->nPicturesRemaining = PicturesRemaining();
    }
    // The short form of the record ends before nSetting71: never touch it then.
    if (info->nSize == LMR_CAMERAINFO_SIZE && Requested(info->nSetting71)) {
        if (!haveClass && !ReadClass(cls)) return LMR_ERR_GET_CAMERA_TYPE;
        // Classes other than kCameraClass4 report 0 with success. Since 0 is stored first, a
        // failed read on that class leaves 0 in the field too.
        info->nSetting71 = 0;
        if (cls == kCameraClass4) {
            long first = 0, second = 0;
            if (!cam.GetPair71(&first, &second)) {
                cam.WaitReady(kReadyTimeoutMs);
                return LMR_ERR_GET_SETTING71;
            }
            // The first number counts only when the second is 10, the same second number
            // SetCameraInfo sends; a pair such as 60 and 1 is an error.
            if (second != 10) return LMR_ERR_GET_SETTING71;
            info->nSetting71 = AsShort(first);
        }
    }
    return LMR_OK;
}

// Goes on after a field fails, so the code returned is that of the last failure, and the other
// fields may well have been written. nSetting16, szSetting26, the class and the picture counts are
// not looked at. An unknown nSize is refused because it decides whether nSetting71 exists.
int16_t SetCameraInfo(tagCAMERAINFO* info) {
    const int16_t frame = CameraFrame();
    if (frame != LMR_OK) return frame;
    if (info == nullptr ||
        (info->nSize != LMR_CAMERAINFO_SIZE_SHORT && info->nSize != LMR_CAMERAINFO_SIZE)) {
        return LMR_ERR_BAD_STRUCT;
    }
    CCamera& cam = TheCamera();
    int16_t result = LMR_OK;
    const short cls = GetCameraClass();

    if (Requested(info->nSetting1)) {
        const int index = Register1Index(cls, info->nSetting1);
        bool ok = index >= 0;
        // This tests setting 6 as the camera holds it now; the nSetting6 of the same record is
        // written further down and plays no part here.
        if (ok && HasConflictRule(cls) && index == 1 && cam.GetSetting6() == 2) ok = false;
        // Index 34 is written only after setting 90 was set to 2; if that fails, register 1 is not
        // touched.
        if (ok && index == 34) ok = cam.SetSetting90(2);
        if (ok) ok = cam.SetSetting1(index);
        if (!ok) result = LMR_ERR_SET_SETTING1;
    }
    if (Requested(info->nSetting7) && !cam.SetSetting7(info->nSetting7)) {
        result = LMR_ERR_SET_SETTING7;
    }
    if (Requested(info->lSetting3) && !cam.SetSetting3(info->lSetting3)) {
        result = LMR_ERR_SET_SETTING3;
    }
    if (Requested(info->nSetting33) && !cam.SetSetting33(info->nSetting33)) {
        result = LMR_ERR_SET_SETTING33;
    }
    if (Requested(info->nSetting6)) {
        bool ok = true;
        // The mirror of the test above, with register 1 read again after any write to it in this
        // call. On the classes of HasConflictRule, entry 1 belongs to index 1 alone. Example: on
        // kCameraClass4 with setting 6 not at 2, a record with nSetting1 1 and nSetting6 2 gets
        // setting 1 written and then has setting 6 refused.
        if (info->nSetting6 == 2 && HasConflictRule(cls) &&
            Register1Entry(cls, static_cast<int>(cam.GetSetting1())) == 1) {
            ok = false;
        }
        if (ok) ok = cam.SetSetting6(info->nSetting6);
        if (!ok) result = LMR_ERR_SET_SETTING6;
    }
    if (Requested(info->lSetting2) && !cam.SetSetting2(info->lSetting2)) {
        result = LMR_ERR_SET_SETTING2;
    }
    if (TextRequested(info->szSetting22)) {
        // One byte longer than the field and zeroed, so a text that fills the whole field is still
        // terminated.
        char text[kCameraTextSize + 1] = {};
        std::memcpy(text, info->szSetting22, kCameraTextSize);  // at most 32, never past the field
        if (!cam.SetText22(text)) result = LMR_ERR_SET_SETTING22;
    }
    if (info->nSize == LMR_CAMERAINFO_SIZE && Requested(info->nSetting71)) {
        // Values from 52 to 156 are taken, both ends included. The tests run left to right, so for
        // 51, or on another class, nothing is sent and the field counts as failed.
        const bool ok = info->nSetting71 >= 52 && info->nSetting71 <= 156 && cls == kCameraClass4 &&
                        cam.SetPair71(info->nSetting71, 10);
        if (!ok) result = LMR_ERR_SET_SETTING71;
    }
    return result;
}

}  // namespace lmr::session
