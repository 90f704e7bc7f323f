// Picture upload from a file or a memory block. A picture turned on the
// computer goes back in the orientation the camera took it.
#include <cstring>

#include "session/connection.h"
#include "convert/conversion.h"
#include "io/file_data.h"
#include "io/memory_data.h"
#include "io/progress.h"
#include "io/transfer_adapters.h"
#include "link/camera.h"
#include "lumora/lumora.h"
#include "pictinfo/camera_image_info.h"
#include "pictinfo/camera_types.h"
#include "platform/win32.h"
#include "session/exclusive_file_sink.h"

namespace {

// In the current directory, as the camera software has always named it.
constexpr char kTemporaryName[] = "~~LumoraTmp.###";
constexpr int kCopyBuffer = 16384;
constexpr unsigned kReadyTimeoutMs = 30000;

int16_t SendStream(CDataSource* source, CProgressBase* progress, long size) {
    CTransferSource stream(source, progress, static_cast<int32_t>(size));
    return TheCamera().UploadPicture(&stream) ? LMR_OK : LMR_ERR_UPLOAD_FAILED;
}

bool CopyToTemporary(CExclusiveFileSink& copy, CDataSource* source) {
    if (CopyRawData_i(&copy, source, kCopyBuffer, nullptr, 0) == 0 && copy.Finished()) return true;
    // Something stands under the name: a copy left by an upload that never
    // ended, or a link (refused as access denied when it leads nowhere).
    // Remove the name itself (a link is removed, not followed) and try once more.
    const DWORD error = copy.OpenError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
        error != ERROR_ACCESS_DENIED) {
        return false;
    }
    DeleteFileA(copy.Name().c_str());
    return CopyRawData_i(&copy, source, kCopyBuffer, nullptr, 0) == 0 && copy.Finished();
}

// Copies the picture into a file of our own, turns it back and sends it; the
// copy is gone on every way out. reachedCamera tells whether the stream was
// tried, after which the readiness wait follows.
int16_t UploadRotated(CDataSource* source, CProgressBase* progress, long size, int16_t angle,
                      bool& reachedCamera) {
    reachedCamera = false;
    CExclusiveFileSink copy(kTemporaryName);
    if (!CopyToTemporary(copy, source)) return LMR_ERR_UPLOAD_FAILED;
    struct RemoveCopy {
        ~RemoveCopy() { DeleteFileA(kTemporaryName); }
    } removeCopy;

    const int16_t turned = LMR_RotateFile(kTemporaryName, nullptr, angle, nullptr);
    if (turned != LMR_OK) return turned;
    const int16_t frame = CameraFrame();  // the turn can take long
    if (frame != LMR_OK) return frame;
    CFileData turnedCopy(kTemporaryName);
    reachedCamera = true;
    return SendStream(&turnedCopy, progress, size);
}

int16_t UploadPictureData(CDataSource* source, long size, ProgressCallback callback) {
    const int16_t frame = CameraFrame();
    if (frame != LMR_OK) return frame;
    CCamera& cam = TheCamera();
    int16_t result = LMR_OK;

    if (cam.GetPicturesRemaining() <= 0) {
        result = LMR_ERR_NO_ROOM;
    } else {
        CCameraImageInfo image;
        if (!image.Parse_i(source)) return LMR_ERR_UPLOAD_FAILED;
        char typeText[kCameraTypeTextSize + 1] = {};
        if (!cam.GetCameraTypeText(typeText)) return LMR_ERR_GET_CAMERA_TYPE;
        if (image.CheckCameraType_i(GetCameraType(typeText), 0) < 0) return LMR_ERR_UPLOAD_FAILED;
        const int16_t rotation = image.nRotation;
        if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) {
            return LMR_ERR_UPLOAD_FAILED;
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
    if (!cam.WaitReady(kReadyTimeoutMs)) return LMR_ERR_NO_RESPONSE;
    return result;
}

}  // namespace

extern "C" {

LMR_API int16_t LMR_CALL LMR_SetPicture_File(const char* fileName, ProgressCallback progress) {
    if (fileName == nullptr) return LMR_ERR_FILE_OPEN;
    CFileData file(fileName);
    if (file.OpenRead() != 0) return LMR_ERR_FILE_OPEN;
    const int size = file.GetSize();
    if (file.CloseRead() != 0) return LMR_ERR_FILE_OPEN;
    return UploadPictureData(&file, size, progress);
}

LMR_API int16_t LMR_CALL LMR_SetPicture_Memory(void* block, ProgressCallback progress) {
    if (block == nullptr) return LMR_ERR_NULL_ARGUMENT;
    HGLOBAL handle = static_cast<HGLOBAL>(block);
    void* bytes = GlobalLock(handle);
    if (bytes == nullptr) return LMR_ERR_LOCK;
    const size_t size = GlobalSize(handle);
    int16_t result = LMR_ERR_UPLOAD_FAILED;
    if (size <= 0x7FFFFFFF) {
        CMemoryData data(bytes, static_cast<int32_t>(size));
        result = UploadPictureData(&data, static_cast<long>(size), progress);
    }
    GlobalUnlock(handle);
    return result;
}

}  // extern "C"
