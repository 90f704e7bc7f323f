// The two exported conversions: a JPEG file to a bitmap file, and a JPEG
// picture in a global memory block to a bitmap in a new one.
#include <cstdint>

#include "api/export_barrier.h"
#include "convert/picture_conversion.h"
#include "io/progress.h"
#include "lumora/lumora.h"

extern "C" {

LMR_API int16_t LMR_CALL LMR_Convert_File(const char* source, const char* target,
                                          ProgressCallback progress) {
    return lmr::Guarded(LMR_ERR_CONVERT_FAILED, [&] {
        CProgress holder(progress);
        return ConvertPictureFile(source, target, &holder);
    });
}

LMR_API int16_t LMR_CALL LMR_Convert_Memory(void* source, void** target,
                                            ProgressCallback progress) {
    return lmr::Guarded(LMR_ERR_CONVERT_FAILED, [&] {
        CProgress holder(progress);
        return ConvertPictureBlock(source, target, &holder);
    });
}

}  // extern "C"
