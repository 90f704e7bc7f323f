// The picture transfers: download into a file or a new memory block, upload
// from a file or a memory block, and the download check of lmr.
#include "api/export_barrier.h"
#include "lumora/lumora.h"
#include "lumora/tool_options.h"
#include "platform/status.h"
#include "session/download.h"
#include "session/upload.h"

namespace {

using lmr::Fault;
using lmr::Guarded;
using lmr::Status;

Status NullArgument(const char* what, int16_t code) {
    return Status::Fail(Fault::BadArgument, what).WithResult(code);
}

}  // namespace

extern "C" {

LMR_API int16_t LMR_CALL LMR_GetPicture_File(int16_t picture, int16_t thumbnail,
                                             const char* fileName, ProgressCallback progress) {
    return Guarded(LMR_ERR_DOWNLOAD_FAILED, [&] {
        if (fileName == nullptr) return NullArgument("no file name", LMR_ERR_NULL_ARGUMENT);
        return lmr::session::DownloadPicture(picture, thumbnail, fileName, nullptr, progress);
    });
}

LMR_API int16_t LMR_CALL LMR_GetPicture_Memory(int16_t picture, int16_t thumbnail, void** block,
                                               ProgressCallback progress) {
    if (block == nullptr)
        return Guarded(LMR_ERR_NULL_ARGUMENT,
                       [] { return NullArgument("no block pointer", LMR_ERR_NULL_ARGUMENT); });
    // Null on every failure, also those before any transfer: a caller that
    // frees the variable afterwards frees nothing rather than garbage.
    *block = nullptr;
    return Guarded(LMR_ERR_DOWNLOAD_FAILED, [&] {
        return lmr::session::DownloadPicture(picture, thumbnail, nullptr, block, progress);
    });
}

LMR_API int16_t LMR_CALL LMR_SetPicture_File(const char* fileName, ProgressCallback progress) {
    return Guarded(LMR_ERR_UPLOAD_FAILED, [&] {
        if (fileName == nullptr) return NullArgument("no file name", LMR_ERR_FILE_OPEN);
        return lmr::session::UploadPictureFile(fileName, progress);
    });
}

LMR_API int16_t LMR_CALL LMR_SetPicture_Memory(void* block, ProgressCallback progress) {
    return Guarded(LMR_ERR_UPLOAD_FAILED, [&] {
        if (block == nullptr) return NullArgument("no memory block", LMR_ERR_NULL_ARGUMENT);
        return lmr::session::UploadPictureBlock(block, progress);
    });
}

LMR_API void LMR_CALL lmr_set_download_verify(int on) {
    lmr::session::SetDownloadCheck(on != 0 ? lmr::session::DownloadCheck::kVerify
                                           : lmr::session::DownloadCheck::kDefault);
}

LMR_API long LMR_CALL lmr_transfer_size(void) {
    return lmr::session::GetTransferSize();
}

}  // extern "C"
