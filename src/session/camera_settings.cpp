// Reading and writing the camera settings record. A field holding -1 (a
// text holding "__CamIgnore") is neither read nor written.
#include "session/camera_settings.h"

#include <cstring>
#include <string>

#include "link/camera.h"
#include "lumora/lumora.h"
#include "session/connection.h"
#include "session/picture_store.h"

namespace {

using lmr::Fault;
using lmr::Status;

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

// The camera-type read that gives the class.
Status ReadClass(short& cls) {
    char text[kCameraTypeTextSize] = {};
    LMR_TRY(TheCamera().GetCameraTypeText(text).WithResult(LMR_ERR_GET_CAMERA_TYPE));
    cls = CameraClassFromTypeText(text);
    return Status::Ok();
}

Status NullRecord() {
    return Status::Fail(Fault::BadArgument, "the record is null").WithResult(LMR_ERR_BAD_STRUCT);
}

// A count as the record shows it: what the count's export returns.
int16_t CountField(Status (*count)(int16_t*)) {
    int16_t value = 0;
    const Status counted = count(&value);
    return counted.ok() ? value : static_cast<int16_t>(counted.ResultOr(LMR_ERR_COUNT_UNREADABLE));
}

Status Refused(const std::string& reason, int16_t code) {
    return Status::Fail(Fault::Refused, reason).WithResult(code);
}

}  // namespace

namespace lmr::session {

Status GetCameraInfo(tagCAMERAINFO* info) {
    LMR_TRY(CameraFrame());
    if (info == nullptr) return NullRecord();
    CCamera& cam = TheCamera();

    if (Requested(info->nSetting16)) info->nSetting16 = AsShort(cam.GetSetting16());
    if (Requested(info->nSetting7)) info->nSetting7 = AsShort(cam.GetSetting7());
    if (Requested(info->lSetting3)) info->lSetting3 = static_cast<int32_t>(cam.GetSetting3());
    if (Requested(info->nSetting33)) info->nSetting33 = AsShort(cam.GetSetting33());
    if (Requested(info->nSetting6)) info->nSetting6 = AsShort(cam.GetSetting6());
    if (Requested(info->lSetting2)) {
        long value = 0;
        LMR_TRY(cam.GetSetting2(&value).WithResult(LMR_ERR_GET_SETTING2));
        info->lSetting2 = static_cast<int32_t>(value);
    }
    if (TextRequested(info->szSetting22)) {
        char text[kCameraTextSize];
        LMR_TRY(cam.GetText22(text).WithResult(LMR_ERR_GET_SETTING22));
        std::memcpy(info->szSetting22, text, sizeof info->szSetting22);
    }
    if (TextRequested(info->szSetting26)) {
        char text[kCameraTextSize];
        LMR_TRY(cam.GetText26(text).WithResult(LMR_ERR_GET_SETTING26));
        std::memcpy(info->szSetting26, text, sizeof info->szSetting26);
    }
    short cls = kCameraClassUnknown;
    bool haveClass = false;
    if (Requested(info->nCameraClass) || Requested(info->nSetting1)) {
        LMR_TRY(ReadClass(cls));
        haveClass = true;
        if (Requested(info->nCameraClass)) info->nCameraClass = cls;
        if (Requested(info->nSetting1)) {
            info->nSetting1 = Register1Entry(cls, static_cast<int>(cam.GetSetting1()));
        }
    }
    if (Requested(info->nPicturesTaken)) info->nPicturesTaken = CountField(PicturesTaken);
    if (Requested(info->nPicturesRemaining))
        info->nPicturesRemaining = CountField(PicturesRemaining);
    // The short form of the record ends before nSetting71: never touch it then.
    if (info->nSize == LMR_CAMERAINFO_SIZE && Requested(info->nSetting71)) {
        if (!haveClass) LMR_TRY(ReadClass(cls));
        info->nSetting71 = 0;
        if (cls == kCameraClass4) {
            long first = 0, second = 0;
            Status pair = cam.GetPair71(&first, &second);
            if (!pair.ok()) {
                static_cast<void>(cam.WaitReady(kReadyTimeoutMs));
                return std::move(pair).WithResult(LMR_ERR_GET_SETTING71);
            }
            if (second != 10)
                return Status::Fail(Fault::Protocol,
                                    "the camera gave " + std::to_string(second) +
                                        " as setting71's second value instead of 10",
                                    "register 71")
                    .WithResult(LMR_ERR_GET_SETTING71);
            info->nSetting71 = AsShort(first);
        }
    }
    return Status::Ok();
}

Status SetCameraInfo(tagCAMERAINFO* info) {
    LMR_TRY(CameraFrame());
    if (info == nullptr) return NullRecord();
    if (info->nSize != LMR_CAMERAINFO_SIZE_SHORT && info->nSize != LMR_CAMERAINFO_SIZE) {
        return Status::Fail(Fault::BadArgument, "the record's size " + std::to_string(info->nSize) +
                                                    " is neither " +
                                                    std::to_string(LMR_CAMERAINFO_SIZE_SHORT) +
                                                    " nor " + std::to_string(LMR_CAMERAINFO_SIZE))
            .WithResult(LMR_ERR_BAD_STRUCT);
    }
    CCamera& cam = TheCamera();
    Status result;
    // The last failure is the one the call reports.
    const auto note = [&result](Status done, int16_t code) {
        if (!done.ok()) result = std::move(done).WithResult(code);
    };
    const short cls = GetCameraClass();

    if (Requested(info->nSetting1)) {
        const int index = Register1Index(cls, info->nSetting1);
        Status set;
        if (index < 0) {
            set = Status::Fail(Fault::Unsupported, "setting1 " + std::to_string(info->nSetting1) +
                                                       " is not one this camera offers");
        } else if (HasConflictRule(cls) && index == 1 && cam.GetSetting6() == 2) {
            set = Refused(
                "setting1 " + std::to_string(info->nSetting1) + " cannot go with setting6 2",
                LMR_ERR_SET_SETTING1);
        } else {
            if (index == 34) set = cam.SetSetting90(2);
            if (set.ok()) set = cam.SetSetting1(index);
        }
        note(std::move(set), LMR_ERR_SET_SETTING1);
    }
    if (Requested(info->nSetting7)) note(cam.SetSetting7(info->nSetting7), LMR_ERR_SET_SETTING7);
    if (Requested(info->lSetting3)) note(cam.SetSetting3(info->lSetting3), LMR_ERR_SET_SETTING3);
    if (Requested(info->nSetting33))
        note(cam.SetSetting33(info->nSetting33), LMR_ERR_SET_SETTING33);
    if (Requested(info->nSetting6)) {
        if (info->nSetting6 == 2 && HasConflictRule(cls) &&
            Register1Entry(cls, static_cast<int>(cam.GetSetting1())) == 1) {
            note(Refused("setting6 2 cannot go with the camera's setting1", LMR_ERR_SET_SETTING6),
                 LMR_ERR_SET_SETTING6);
        } else {
            note(cam.SetSetting6(info->nSetting6), LMR_ERR_SET_SETTING6);
        }
    }
    if (Requested(info->lSetting2)) note(cam.SetSetting2(info->lSetting2), LMR_ERR_SET_SETTING2);
    if (TextRequested(info->szSetting22)) {
        char text[kCameraTextSize + 1] = {};
        std::memcpy(text, info->szSetting22, kCameraTextSize);  // at most 32, never past the field
        note(cam.SetText22(text), LMR_ERR_SET_SETTING22);
    }
    if (info->nSize == LMR_CAMERAINFO_SIZE && Requested(info->nSetting71)) {
        Status set;
        if (info->nSetting71 < 52 || info->nSetting71 > 156) {
            set = Status::Fail(Fault::BadArgument, "setting71 " + std::to_string(info->nSetting71) +
                                                       " is outside 52 to 156");
        } else if (cls != kCameraClass4) {
            set = Status::Fail(Fault::Unsupported, "this camera does not offer setting71");
        } else {
            set = cam.SetPair71(info->nSetting71, 10);
        }
        note(std::move(set), LMR_ERR_SET_SETTING71);
    }
    return result;
}

}  // namespace lmr::session
