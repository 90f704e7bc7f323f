// LMR_RotateFile: a lossless turn of a JPEG picture file by 0, 90, 180 or 270
// degrees (90 counter-clockwise, 270 clockwise), in place or into a new file.
#include "io/progress.h"
#include "rotate/rotate_file.h"
#include "lumora/lumora.h"

namespace {

ReturnCode ReturnCodeOf(int worker) {
    if (worker < ROTATE_OUTPUT_LEFT_BEHIND) worker -= ROTATE_OUTPUT_LEFT_BEHIND;
    switch (worker) {
        case ROTATE_OK:
            return LMR_OK;
        case ROTATE_NO_SOURCE_NAME:
        case ROTATE_SOURCE_MISSING:
        case ROTATE_SOURCE_OPEN:
            return LMR_ERR_FILE_OPEN;
        case ROTATE_SOURCE_READ_ONLY:
        case ROTATE_NO_DISK_SPACE:
        case ROTATE_OUTPUT_CREATE:
            return LMR_ERR_ROTATE_TARGET;
        case ROTATE_SOURCE_TOO_SMALL:
            return LMR_ERR_FILE_INFO;
        default:
            return LMR_ERR_ROTATE_FAILED;
    }
}

}  // namespace

extern "C" {

LMR_API int16_t LMR_CALL LMR_RotateFile(const char* fileName, const char* newFileName,
                                        int16_t degrees, ProgressCallback callback) {
    int code;
    switch (degrees) {
        case 0:
            code = 0;
            break;
        case 90:
            code = 1;
            break;
        case 180:
            code = 2;
            break;
        case 270:
            code = 3;
            break;
        default:
            return LMR_ERR_ROTATE_FAILED;
    }
    if (fileName == nullptr) return LMR_ERR_FILE_OPEN;
    if (newFileName == nullptr && code == 0) return LMR_OK;
    try {
        CProgress holder(callback);
        return ReturnCodeOf(
            RotateJpegFile_i(fileName, code, callback != nullptr ? &holder : nullptr, newFileName));
    } catch (...) {
        return LMR_ERR_ROTATE_FAILED;
    }
}

}  // extern "C"
