// Camera class codes: the camera type decides how pictures are erased,
// which table translates register 1 and which registers are offered.
#include "link/camera.h"
#include "lumora_build_config.h"
#include "pictinfo/camera_types.h"

// Turns a camera type number, or the type text, into a class code, and checks a maker text against
// the name set at build time. The text form passes through GetCameraType and then this switch, so
// the mapping is kept in one place; a type without a case gets 255.
short CameraClassFromType(int cameraType) {
    switch (cameraType) {
        case LMR_CAMTYPE_QA9:
            return kCameraClass0;
        case LMR_CAMTYPE_QA27:
            return kCameraClass1;
        case LMR_CAMTYPE_QA48:
            return kCameraClass2;
        case LMR_CAMTYPE_QA64:
            return kCameraClass3;
        case LMR_CAMTYPE_QA70:
        case LMR_CAMTYPE_FUPLOAD:
            return kCameraClass4;
        case LMR_CAMTYPE_QA31:
            return kCameraClass550;
        default:
            return kCameraClassUnknown;
    }
}

short CameraClassFromTypeText(const char* text) {
    if (text == nullptr) return kCameraClassUnknown;
    return CameraClassFromType(GetCameraType(text));
}

bool MakerTextMatches(const char* text, int size) {
    static constexpr char kMaker[] = LMR_MAKER_NAME;
    // sizeof counts the terminating zero, so one is taken off and just the characters of the name
    // are compared.
    constexpr int kLength = static_cast<int>(sizeof(kMaker) - 1);
    // Refusing a text shorter than the name keeps the loop within size bytes; whatever follows the
    // name is ignored.
    if (text == nullptr || size < kLength) return false;
    for (int i = 0; i < kLength; ++i) {
        if (text[i] != kMaker[i]) return false;
    }
    return true;
}
