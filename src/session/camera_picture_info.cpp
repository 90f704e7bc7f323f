#include "session/camera_picture_info.h"

#include <cstdint>
#include <string>

#include "io/memory_data.h"
#include "link/camera.h"
#include "pictinfo/picture_information.h"
#include "session/connection.h"

namespace lmr::session {

namespace {
// Far above any thumbnail object (a small JPEG and its information block).
constexpr long kMaxThumbnailObject = 16L * 1024 * 1024;
}  // namespace

int16_t GetPictureInformation(int16_t picture, tagPICTUREINFO* info) {
    CCamera& cam = TheCamera();
    if (!cam.IsConnected()) return LMR_ERR_NOT_OPEN;
    if (!cam.WaitReady(30000)) return LMR_ERR_NO_RESPONSE;
    const long count = cam.GetPicturesTaken();
    if (count < 0) return LMR_ERR_COUNT_FAILED;
    if (picture <= 0 || picture > count) return LMR_ERR_BAD_PICTURE;

    long size = 0;
    const Status sized = cam.ReadObjectSize(picture, true, &size);
    if (!sized.ok()) {
        SetLastFailure(sized);
        return LMR_ERR_BAD_PICTURE;
    }
    // The register is 32 bits wide; a thumbnail object of a negative size or
    // of gigabytes is not one the camera holds.
    if (size <= 0 || size > kMaxThumbnailObject) {
        SetLastFailure(Status::Fail(Fault::Protocol,
                                    "the camera reported a thumbnail size of " +
                                        std::to_string(static_cast<uint32_t>(size)) +
                                        " bytes, which no thumbnail has",
                                    "picture " + std::to_string(picture)));
        return LMR_ERR_BAD_PICTURE;
    }
    CMemoryData thumbnail(static_cast<int32_t>(size));
    if (thumbnail.GetBuffer() == nullptr) return LMR_ERR_BAD_PICTURE;
    if (!cam.ReadThumbnail(picture, &thumbnail)) return LMR_ERR_BAD_PICTURE;
    return GetPictureInfoFromMemory(thumbnail.GetBuffer(), static_cast<size_t>(size), info);
}

}  // namespace lmr::session
