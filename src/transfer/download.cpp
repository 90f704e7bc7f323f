// Picture and thumbnail download into a file or a new memory block.
#include "api/connection.h"
#include "io/memory_data.h"
#include "io/progress.h"
#include "io/transfer_adapters.h"
#include "link/camera.h"
#include "lumora/lumora.h"
#include "platform/win32.h"
#include "transfer/replacing_file_sink.h"

namespace {

constexpr int kAttempts = 3;

// Checks the picture number once, then makes up to three complete attempts, each with a new size
// query, sink and target. With toFile set, fileName is used and block may be null; otherwise the
// reverse holds.
int16_t DownloadPicture(int16_t picture, int16_t thumbnail, const char* fileName, void** block,
                        ProgressCallback callback, bool toFile) {
    const int16_t frame = CameraFrame();
    if (frame != LMR_OK) return frame;
    CCamera& cam = TheCamera();
    const long count = cam.GetPicturesTaken();
    if (count < 0) return LMR_ERR_COUNT_FAILED;
    // With 5 pictures in the camera, 1 to 5 pass and 6 is refused; 0 passes only while the flag
    // from a picture-zero capture is set.
    if (picture < 0 || picture > count || (picture == 0 && !Flags().bPictureZeroAvailable)) {
        return LMR_ERR_BAD_PICTURE;
    }
    // Cleared by a download of any valid number, whether or not it succeeds, so picture 0 can be
    // requested once per capture.
    Flags().bPictureZeroAvailable = false;
    // Lets the caller see null after a failed transfer; the returns above leave *block untouched.
    if (!toFile) *block = nullptr;

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const long size = thumbnail ? cam.GetThumbnailSize(picture) : cam.GetPictureSize(picture);
        // An unusable size uses up one of the attempts.
        if (size <= 0 || size > 0x7FFFFFFFL) continue;  // no answer
        CProgress progress(callback);
        CProgressBase* progressObject = callback != nullptr ? &progress : nullptr;
        bool ok = false;
        if (toFile) {
            CReplacingFileSink file(fileName);
            CTransferSink sink(&file, progressObject, static_cast<int32_t>(size));
            ok = thumbnail ? cam.ReadThumbnail(picture, &sink) : cam.ReadPicture(picture, &sink);
        } else {
            // A moveable block is known by its handle, so it must be locked to get an address.
            // Running out of memory ends the call at once, without another attempt.
            HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<size_t>(size));
            if (memory == nullptr) return LMR_ERR_DOWNLOAD_FAILED;
            void* bytes = GlobalLock(memory);
            if (bytes == nullptr) {
                GlobalFree(memory);
                return LMR_ERR_DOWNLOAD_FAILED;
            }
            {
                // The inner scope ends both objects before the unlock, after which bytes may no
                // longer be valid.
                CMemoryData data(bytes, static_cast<int32_t>(size));
                CTransferSink sink(&data, progressObject, static_cast<int32_t>(size));
                ok = thumbnail ? cam.ReadThumbnail(picture, &sink)
                               : cam.ReadPicture(picture, &sink);
            }
            GlobalUnlock(memory);
            if (ok) {
                *block = memory;
            } else {
                // A failed attempt frees its own block; a successful one hands the unlocked handle
                // to the caller, who then owns it.
                GlobalFree(memory);
            }
        }
        if (ok) return LMR_OK;
    }
    return LMR_ERR_DOWNLOAD_FAILED;
}

}  // namespace

extern "C" {

LMR_API int16_t LMR_CALL LMR_GetPicture_File(int16_t picture, int16_t thumbnail,
                                              const char* fileName, ProgressCallback progress) {
    if (fileName == nullptr) return LMR_ERR_NULL_ARGUMENT;
    return DownloadPicture(picture, thumbnail, fileName, nullptr, progress, true);
}

LMR_API int16_t LMR_CALL LMR_GetPicture_Memory(int16_t picture, int16_t thumbnail, void** block,
                                                ProgressCallback progress) {
    if (block == nullptr) return LMR_ERR_NULL_ARGUMENT;
    return DownloadPicture(picture, thumbnail, nullptr, block, progress, false);
}

}  // extern "C"
