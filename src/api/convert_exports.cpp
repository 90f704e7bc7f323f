// The two exported conversions: a JPEG file to a bitmap file, and a JPEG
// picture in a global memory block to a bitmap in a new one.
#include <cstdint>

#include "api/export_barrier.h"
#include "convert/bmp_writer.h"
#include "convert/conversion.h"
#include "convert/jpeg_reader.h"
#include "convert/same_file.h"
#include "io/cam_file.h"
#include "io/memory_data.h"
#include "io/progress.h"
#include "lumora/lumora.h"
#include "platform/win32.h"

namespace {

ReturnCode ConvertFile(const char* source, const char* target, ProgressCallback progress) {
    // The target is created (and so emptied) before the source is read: a
    // target that is the source itself, by whatever name, would lose the
    // picture. It is refused before anything is touched.
    if (NamesSameFile_b(source, target)) return LMR_ERR_CONVERT_FAILED;

    CJpegReader reader(source);
    CCamFile file(target, CAMFILE_CREATE | CAMFILE_WRITE);
    CProgress holder(progress);
    int result;
    {
        CBmpFileWriter writer(&file);
        result = ConvertImage_i(&writer, &reader, kConvertBufferSize, &holder);
    }
    try {
        file.Close();
    } catch (CLumoraFileException* e) {
        e->Release();
        if (result == 0) result = CONVERT_WRITE_FAILED;
    }
    return result == 0 ? LMR_OK : LMR_ERR_CONVERT_FAILED;
}

// Runs with `source` locked; the caller unlocks it on every way out.
ReturnCode ConvertLockedMemory(void* bytes, size_t size, void** target, ProgressCallback progress) {
    if (size > static_cast<size_t>(INT32_MAX)) return LMR_ERR_COUNT_FAILED;
    CMemoryData data(bytes, static_cast<int32_t>(size));

    ImageDesc desc{};
    {
        CJpegReader probe(&data);
        if (probe.rdr_open() != 0) return LMR_ERR_COUNT_FAILED;
        const int r = probe.rdr_read_header(&desc);
        probe.rdr_close();
        if (r != 0) return LMR_ERR_COUNT_FAILED;
    }
    // A bitmap whose size does not fit its fields is refused, never
    // allocated short.
    BitmapGeometry geometry;
    if (!ComputeBitmapGeometry_b(desc, &geometry)) return LMR_ERR_ALLOC;

    CProgress holder(progress);
    CJpegReader reader(&data);  // starts again from the first byte

    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, geometry.totalSize);
    *target = block;
    if (block == nullptr) return LMR_ERR_ALLOC;
    void* area = GlobalLock(block);
    if (area == nullptr) {
        GlobalFree(block);
        *target = nullptr;
        return LMR_ERR_ALLOC;
    }

    int result;
    {
        CBmpMemWriter writer(area, geometry.totalSize);
        result = ConvertImage_i(&writer, &reader, kConvertBufferSize, &holder);
    }
    GlobalUnlock(block);
    if (result != 0) {
        GlobalFree(block);
        *target = nullptr;
        return LMR_ERR_CONVERT_FAILED;
    }
    return LMR_OK;
}

// The caller's block stays locked for the conversion, and is unlocked on
// every way out.
ReturnCode ConvertMemory(void* source, void** target, ProgressCallback progress) {
    if (target == nullptr) return LMR_ERR_NULL_ARGUMENT;
    void* bytes = GlobalLock(source);
    if (bytes == nullptr) return LMR_ERR_LOCK;
    struct Unlock {
        HGLOBAL block;
        ~Unlock() { GlobalUnlock(block); }
    } unlock{source};
    return ConvertLockedMemory(bytes, GlobalSize(source), target, progress);
}

}  // namespace

extern "C" {

LMR_API int16_t LMR_CALL LMR_Convert_File(const char* source, const char* target,
                                          ProgressCallback progress) {
    return lmr::Guarded(LMR_ERR_CONVERT_FAILED,
                        [&] { return ConvertFile(source, target, progress); });
}

LMR_API int16_t LMR_CALL LMR_Convert_Memory(void* source, void** target,
                                            ProgressCallback progress) {
    return lmr::Guarded(LMR_ERR_CONVERT_FAILED,
                        [&] { return ConvertMemory(source, target, progress); });
}

}  // extern "C"
