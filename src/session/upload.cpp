// Picture upload from a file or a memory block. A picture turned on the
// computer goes back in the orientation the camera took it.
#include "session/upload.h"

#include <cstring>
#include <optional>
#include <string>

#include "session/connection.h"
#include "session/download.h"
#include "convert/conversion.h"
#include "io/file_data.h"
#include "io/file_functions.h"
#include "io/safe_file_sink.h"
#include "io/memory_data.h"
#include "io/progress.h"
#include "io/transfer_adapters.h"
#include "link/camera.h"
#include "link/port_gone.h"
#include "lumora/lumora.h"
#include "pictinfo/camera_image_info.h"
#include "pictinfo/camera_types.h"
#include "platform/global_memory.h"
#include "platform/status.h"
#include "platform/os_error.h"
#include "rotate/rotate_file.h"

namespace {

using lmr::Fault;
using lmr::Status;

// In the current directory, as the camera software has always named it.
constexpr char kTemporaryName[] = "~~LumoraTmp.###";
constexpr int kCopyBuffer = 16384;
constexpr unsigned kReadyTimeoutMs = 30000;

Status Failed(Fault fault, std::string reason, int16_t code) {
    return Status::Fail(fault, std::move(reason)).WithResult(code);
}

Status SendStream(CDataSource* source, CProgressBase* progress, long size) {
    lmr::session::SetTransferSize(size);
    CTransferSource stream(source, progress, static_cast<int32_t>(size));
    return TheCamera().UploadPicture(&stream).WithResult(LMR_ERR_UPLOAD_FAILED);
}

// The copy is a file of our own, complete before it is turned (a new file:
// nothing is lost if a crash takes it, so it is not flushed).
// Whatever stands under its name (a copy left by an upload that never ended,
// or a planted link) is removed first, never followed.
Status CopyToTemporary(CSafeFileSink& copy, CDataSource* source) {
    return CopyRawData_i(&copy, source, kCopyBuffer, nullptr, 0);
}

// Copies the picture into a file of our own, turns it back and sends it; the
// copy is gone on every way out. reachedCamera tells whether the stream was
// tried, after which the readiness wait follows.
Status UploadRotated(CDataSource* source, CProgressBase* progress, long size, int16_t angle,
                     bool& reachedCamera) {
    reachedCamera = false;
    CSafeFileSink copy(kTemporaryName, CSafeTargetFile::FRESH_NAME);
    Status copied = CopyToTemporary(copy, source);
    if (!copied.ok()) {
        const Fault fault = copied.fault();
        return Status::Fail(fault, "cannot copy the picture for turning it back")
            .Because(std::move(copied))
            .WithResult(LMR_ERR_UPLOAD_FAILED);
    }
    struct RemoveCopy {
        ~RemoveCopy() { static_cast<void>(RemoveFile(kTemporaryName)); }
    } removeCopy;

    // Turned in place by the rotation itself, with the codes LMR_RotateFile
    // gives (angle is 90, 180 or 270).
    const std::optional<CRotation> turn = CRotation::FromDegrees(angle);
    if (!turn) return Failed(Fault::Internal, "no such turn", LMR_ERR_ROTATE_FAILED);
    Status turned = RotateJpegFile_i(kTemporaryName, *turn, RotateOptions(), nullptr, nullptr);
    if (!turned.ok()) return std::move(turned).WithResult(LMR_ERR_ROTATE_FAILED);
    LMR_TRY(CameraFrame());  // the turn can take long
    CFileData turnedCopy(kTemporaryName);
    reachedCamera = true;
    return SendStream(&turnedCopy, progress, size);
}

Status UploadPictureData(CDataSource* source, long size, ProgressCallback callback) {
    LMR_TRY(CameraFrame());
    CCamera& cam = TheCamera();
    Status result;

    if (cam.GetPicturesRemaining() <= 0) {
        result =
            Failed(Fault::Refused, "the camera has no room for another picture", LMR_ERR_NO_ROOM);
    } else {
        CCameraImageInfo image;
        if (!image.Parse_i(source))
            return Failed(Fault::Corrupt, "the picture carries no usable picture information",
                          LMR_ERR_UPLOAD_FAILED);
        char typeText[kCameraTypeTextSize + 1] = {};
        LMR_TRY(cam.GetCameraTypeText(typeText).WithResult(LMR_ERR_GET_CAMERA_TYPE));
        if (image.CheckCameraType_i(GetCameraType(typeText), 0) < 0)
            return Failed(Fault::Refused, "the picture does not suit this camera",
                          LMR_ERR_UPLOAD_FAILED);
        const int16_t rotation = image.nRotation;
        if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) {
            return Failed(Fault::Unsupported,
                          "the picture records a turn of " + std::to_string(rotation) + " degrees",
                          LMR_ERR_UPLOAD_FAILED);
        }
        CProgress progress(callback);
        CProgressBase* progressObject = callback != nullptr ? &progress : nullptr;
        if (rotation == 0) {
            result = SendStream(source, progressObject, size);
        } else {
            bool reachedCamera = false;
            result = UploadRotated(source, progressObject, size,
                                   static_cast<int16_t>(360 - rotation), reachedCamera);
            if (!reachedCamera) return result;
        }
    }
    // A camera that stopped answering in the middle of the stream is asked
    // once more whether it is ready, rather than for thirty seconds: it has
    // already let a whole exchange of repetitions pass in silence.
    const bool vanished = !result.ok() && result.fault() == Fault::NoAnswer;
    if (lmr::link::IsPortGone()) {
        return Status(lmr::link::PortGone())
            .WithResult(result.ok() ? LMR_ERR_NO_RESPONSE : result.ResultOr(LMR_ERR_UPLOAD_FAILED));
    }
    if (!cam.WaitReady(vanished ? 0 : kReadyTimeoutMs).ok()) {
        if (vanished) return std::move(result).ReplaceResult(LMR_ERR_NO_RESPONSE);
        return Failed(Fault::NoAnswer, "the camera did not become ready after the upload",
                      LMR_ERR_NO_RESPONSE);
    }
    return result;
}

}  // namespace

namespace lmr::session {

Status UploadPictureFile(const char* fileName, ProgressCallback callback) {
    CFileData file(fileName);
    // In the upload's own words, with the system's error.
    const auto failed = [fileName](const Status& why, const char* what) {
        return Status::Os(why.osError(), what, fileName).WithResult(LMR_ERR_FILE_OPEN);
    };
    const Status opened = file.OpenRead();
    if (!opened.ok()) return failed(opened, "cannot open the picture");
    const int size = file.GetSize();
    const Status closed = file.CloseRead();
    if (!closed.ok()) return failed(closed, "cannot close the picture");
    return UploadPictureData(&file, size, callback);
}

Status UploadPictureBlock(void* block, ProgressCallback callback) {
    const lmr::platform::MemoryBlock picture{block};
    lmr::CBlockLock bytes;
    if (!bytes.Lock(picture).ok())
        return Failed(Fault::BadArgument, "the memory block cannot be locked", LMR_ERR_LOCK);
    const size_t size = lmr::platform::BlockSize(picture);
    if (size > 0x7FFFFFFF)
        return Failed(Fault::Unsupported, "the memory block is too large", LMR_ERR_UPLOAD_FAILED);
    CMemoryData data(bytes.Data(), static_cast<int32_t>(size));
    return UploadPictureData(&data, static_cast<long>(size), callback);
}

}  // namespace lmr::session
