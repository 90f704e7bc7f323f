#include "session/camera_picture_info.h"

#include "io/memory_data.h"
#include "link/camera.h"
#include "pictinfo/picture_information.h"
#include "session/connection.h"

namespace lmr::session {

int16_t GetPictureInformation(int16_t picture, tagPICTUREINFO* info) {
    CCamera& cam = TheCamera();
    if (!cam.IsConnected()) return LMR_ERR_NOT_OPEN;
    if (!cam.WaitReady(30000)) return LMR_ERR_NO_RESPONSE;
    const long count = cam.GetPicturesTaken();
    if (count < 0) return LMR_ERR_COUNT_FAILED;
    if (picture <= 0 || picture > count) return LMR_ERR_BAD_PICTURE;

    const long size = cam.GetThumbnailSize(picture);
    if (size <= 0 || size > 0x7FFFFFFFL) return LMR_ERR_BAD_PICTURE;
    CMemoryData thumbnail(static_cast<int32_t>(size));
    if (thumbnail.GetBuffer() == nullptr) return LMR_ERR_BAD_PICTURE;
    if (!cam.ReadThumbnail(picture, &thumbnail)) return LMR_ERR_BAD_PICTURE;
    return GetPictureInfoFromMemory(thumbnail.GetBuffer(), static_cast<size_t>(size), info);
}

}  // namespace lmr::session
