// Picture information of a file and of a picture in the camera.
#include "api/export_barrier.h"
#include "lumora/lumora.h"
#include "pictinfo/picture_information.h"
#include "session/camera_picture_info.h"

extern "C" {

LMR_API int16_t LMR_CALL LMR_GetFileInformation(const char* fileName, tagPICTUREINFO* info) {
    return lmr::Guarded(LMR_ERR_FILE_INFO, [&] { return GetPictureInfoFromFile(fileName, info); });
}

LMR_API int16_t LMR_CALL LMR_GetPictureInformation(int16_t picture, tagPICTUREINFO* info) {
    return lmr::Guarded(LMR_ERR_BAD_PICTURE,
                        [&] { return lmr::session::GetPictureInformation(picture, info); });
}

}  // extern "C"
