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

Status GetPictureInformation(int16_t picture, tagPICTUREINFO* info) {
    CCamera& cam = TheCamera();
    if (!cam.IsConnected())
        return Status::Fail(Fault::NotFound, "no connection is open").WithResult(LMR_ERR_NOT_OPEN);
    LMR_TRY(cam.WaitReady(30000).WithResult(LMR_ERR_NO_RESPONSE));
    const long count = cam.GetPicturesTaken();
    if (count < 0)
        return Status::Fail(Fault::NoAnswer, "the camera did not report its picture count")
            .WithResult(LMR_ERR_COUNT_FAILED);
    const std::string where = "picture " + std::to_string(picture);
    if (picture <= 0 || picture > count)
        return Status::Fail(Fault::NotFound, "no such picture: the camera holds " +
                                                 std::to_string(count) + " picture(s)")
            .WithResult(LMR_ERR_BAD_PICTURE);

    long size = 0;
    LMR_TRY(cam.GetThumbnailSize(picture, &size).WithResult(LMR_ERR_BAD_PICTURE));
    // The register is 32 bits wide; a thumbnail object of a negative size or
    // of gigabytes is not one the camera holds.
    if (size <= 0 || size > kMaxThumbnailObject) {
        return Status::Fail(Fault::Protocol,
                            "the camera reported a thumbnail size of " +
                                std::to_string(static_cast<uint32_t>(size)) +
                                " bytes, which no thumbnail has",
                            where)
            .WithResult(LMR_ERR_BAD_PICTURE);
    }
    CMemoryData thumbnail(static_cast<int32_t>(size));
    if (thumbnail.GetBuffer() == nullptr)
        return Status::Fail(Fault::NoMemory, "no memory for the thumbnail", where)
            .WithResult(LMR_ERR_BAD_PICTURE);
    LMR_TRY(cam.ReadThumbnail(picture, &thumbnail).At(where).WithResult(LMR_ERR_BAD_PICTURE));
    const ReturnCode parsed =
        GetPictureInfoFromMemory(thumbnail.GetBuffer(), static_cast<size_t>(size), info);
    if (parsed == LMR_OK) return Status::Ok();
    if (parsed == LMR_ERR_BAD_STRUCT)
        return Status::Fail(Fault::BadArgument, "the record is null").WithResult(parsed);
    return Status::Fail(Fault::Corrupt, "the thumbnail carries no readable picture information",
                        where)
        .WithResult(parsed);
}

}  // namespace lmr::session
