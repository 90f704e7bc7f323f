/*
 * Fills the host's picture record from a camera block found in a data source, a memory block or a
 * file. The memory and file entries each wrap their input in a data source and hand it to one
 * shared routine, which parses it into a temporary object and then copies the values across. Each
 * entry passes in the code that a failed parse must return. The file entry then turns that code
 * into a status, opening the file a second time to tell an unopenable file from one without a
 * block.
 */
#include "pictinfo/picture_information.h"

#include <cstring>
#include <string>

#include "io/file_data.h"
#include "io/memory_data.h"
#include "pictinfo/camera_image_info.h"
#include "platform/os_error.h"
#include "platform/status.h"

void CopyPictureInfo_v(const CCameraImageInfo& image, tagPICTUREINFO* info) {
    info->lTimeDate = image.lTimeDate;
    info->lShutter = image.lShutter;
    info->nFlash = image.nFlash;
    info->nMacro = image.nMacro;
    info->nProtect = image.nProtect;
    info->nColorMode = image.nColorMode;
    // szID is terminated within its 32 bytes; the rest of the field is NUL.
    std::memset(info->szID, 0, sizeof info->szID);
    // At most 31 of the 32 bytes are copied, so the last one keeps its NUL from the memset even if
    // the source has no terminator.
    std::memcpy(info->szID, image.szID, strnlen(image.szID, sizeof info->szID - 1));
    info->lWidth = image.lWidth;
    info->lHeight = image.lHeight;
    info->nXDpi = image.nXDpi;
    info->nYDpi = image.nYDpi;
    info->nThumbWidth = image.nThumbWidth;
    info->nThumbHeight = image.nThumbHeight;
    if (info->nSize == LMR_PICTUREINFO_SIZE) info->nRotation = image.nRotation;
}

ReturnCode GetPictureInfoFromSource(CDataSource* source, tagPICTUREINFO* info,
                                    ReturnCode parseFailure) {
    CCameraImageInfo image;
    // Parsing comes before the null check, so a null info yields LMR_ERR_BAD_STRUCT only when the
    // source did parse.
    if (image.Parse_i(source) != 1) return parseFailure;
    if (info == nullptr) return LMR_ERR_BAD_STRUCT;
    CopyPictureInfo_v(image, info);
    return LMR_OK;
}

ReturnCode GetPictureInfoFromMemory(const void* block, size_t size, tagPICTUREINFO* info) {
    // The length is narrowed to int32_t below; a size above INT32_MAX would not survive that, so
    // it is refused here.
    if (block == nullptr || size > static_cast<size_t>(INT32_MAX)) return LMR_ERR_PICTURE_INFO;
    // Only read: the source side never writes the block.
    CMemoryData data(const_cast<void*>(block), static_cast<int32_t>(size));
    return GetPictureInfoFromSource(&data, info, LMR_ERR_PICTURE_INFO);
}

lmr::Status GetPictureInfoFromFile(const char* fileName, tagPICTUREINFO* info) {
    CFileData file(fileName);
    const ReturnCode result = GetPictureInfoFromSource(&file, info, LMR_ERR_FILE_INFO);
    if (result == LMR_OK) return lmr::Status::Ok();
    // Only LMR_ERR_BAD_STRUCT can arrive here, as the shared routine returns nothing but OK, that
    // code and the one passed in.
    if (result != LMR_ERR_FILE_INFO)
        return lmr::Status::Fail(lmr::Fault::BadArgument, "no record for the picture information")
            .WithResult(result);
    // Why: the file cannot be opened, or it holds no camera's block.
    const std::string name = fileName != nullptr ? fileName : "";
    CFileData probe(fileName);
    const lmr::Status opened = probe.OpenRead();
    if (!opened.ok())
        return lmr::Status::Os(opened.osError(), "cannot be opened", name).WithResult(result);
    // The probe has answered its question by opening, so the result of closing it changes nothing.
    static_cast<void>(probe.CloseRead());
    return lmr::Status::Fail(lmr::Fault::NotFound,
                             "holds no picture information from a camera of this kind", name)
        .WithResult(result);
}
