// The two exported conversions: a JPEG file to a bitmap file, and a JPEG
// picture in a global memory block to a bitmap in a new one.
#include <cstdint>
#include <string>

#include "api/export_barrier.h"
#include "convert/bmp_writer.h"
#include "convert/conversion.h"
#include "convert/jpeg_reader.h"
#include "convert/same_file.h"
#include "io/cam_file.h"
#include "io/memory_data.h"
#include "io/safe_target_file.h"
#include "io/progress.h"
#include "lumora/lumora.h"
#include "platform/global_memory.h"
#include "platform/status.h"

namespace {

// Why a file conversion failed, from the driver's code.
lmr::Status ConversionFailure(int result, const CJpegReader& reader, const char* source,
                              const char* target) {
    using lmr::Fault;
    using lmr::Status;
    const std::string from = source != nullptr ? source : "";
    switch (result) {
        case JPEG_READER_NO_FILE:
            return Status::Fail(Fault::NotFound, "cannot be opened", from);
        case CONVERT_STOPPED:
            return Status::Fail(Fault::Cancelled, "stopped", from);
        case CONVERT_WRITE_FAILED:
            return Status::Fail(Fault::Os, "cannot be written", target != nullptr ? target : "");
        case CONVERT_NO_BUFFER:
            return Status::Fail(Fault::NoMemory, "out of memory", from);
        default:
            return Status::Fail(Fault::Corrupt,
                                reader.LastError().empty()
                                    ? "is not a JPEG picture that can be decoded"
                                    : "cannot be decoded (" + reader.LastError() + ")",
                                from);
    }
}

// Damaged data that the JPEG library decoded all the same is kept as the
// conversion's warning.
void NoteDamage(const CJpegReader& reader, const std::string& where) {
    if (reader.Warnings() == 0) return;
    lmr::SetLastWarning(
        lmr::Status::Fail(lmr::Fault::Truncated,
                          "the picture data is damaged or ends early (" + reader.FirstWarning() +
                              "); the bitmap was written from what could be decoded",
                          where));
}

ReturnCode FileFailure(lmr::Status cause) {
    lmr::SetLastFailure(std::move(cause));
    return LMR_ERR_CONVERT_FAILED;
}

ReturnCode ConvertFile(const char* source, const char* target, ProgressCallback progress) {
    lmr::ClearLastFailure();
    lmr::ClearLastWarning();
    // Writing the bitmap over its own picture would lose the picture.
    if (NamesSameFile_b(source, target))
        return FileFailure(
            lmr::Status::Fail(lmr::Fault::Refused, "is the picture being converted", target));

    // The bitmap goes into a new file beside the target, which changes only
    // when the bitmap is complete: a failure leaves it as it was.
    CSafeTargetFile out;
    lmr::Status begun = out.Begin(target);
    if (!begun.ok()) return FileFailure(std::move(begun));

    CJpegReader reader(source);
    CCamFile file;
    file.Borrow_v(out.File(), out.Target());
    CProgress holder(progress);
    int result;
    {
        CBmpFileWriter writer(&file);
        result = ConvertImage_i(&writer, &reader, kConvertBufferSize, &holder);
    }
    file.LetGo_v();
    if (result != 0) {
        out.Abort();
        return FileFailure(ConversionFailure(result, reader, source, target));
    }
    lmr::Status placed = out.Commit();
    if (!placed.ok()) return FileFailure(std::move(placed));
    NoteDamage(reader, source);
    return LMR_OK;
}

// A memory conversion's failure with its cause.
ReturnCode MemoryFailure(ReturnCode code, lmr::Status cause) {
    lmr::SetLastFailure(std::move(cause));
    return code;
}

// Why the probe found no picture in the block.
lmr::Status NoPictureInBlock(const CJpegReader& probe) {
    const std::string& why = !probe.LastError().empty() ? probe.LastError() : probe.FirstWarning();
    return lmr::Status::Fail(
        lmr::Fault::Corrupt,
        why.empty() ? "the block holds no JPEG picture that can be decoded"
                    : "the block holds no JPEG picture that can be decoded (" + why + ")");
}

// Runs with `source` locked; the caller unlocks it on every way out.
ReturnCode ConvertLockedMemory(void* bytes, size_t size, void** target, ProgressCallback progress) {
    if (size > static_cast<size_t>(INT32_MAX))
        return MemoryFailure(LMR_ERR_COUNT_FAILED,
                             lmr::Status::Fail(lmr::Fault::Unsupported, "the block is too large"));
    CMemoryData data(bytes, static_cast<int32_t>(size));

    ImageDesc desc{};
    {
        CJpegReader probe(&data);
        if (probe.rdr_open() != 0)
            return MemoryFailure(LMR_ERR_COUNT_FAILED, NoPictureInBlock(probe));
        const int r = probe.rdr_read_header(&desc);
        probe.rdr_close();
        if (r != 0) return MemoryFailure(LMR_ERR_COUNT_FAILED, NoPictureInBlock(probe));
    }
    // A bitmap whose size does not fit its fields is refused, never
    // allocated short.
    BitmapGeometry geometry;
    if (!ComputeBitmapGeometry_b(desc, &geometry))
        return MemoryFailure(LMR_ERR_ALLOC, lmr::Status::Fail(lmr::Fault::Unsupported,
                                                              "the bitmap would be too large"));

    CProgress holder(progress);
    CJpegReader reader(&data);  // starts again from the first byte

    // From here the caller's pointer holds the bitmap or, on every failure, null.
    *target = nullptr;
    lmr::CGlobalBlock block =
        lmr::CGlobalBlock::Allocate(GMEM_MOVEABLE | GMEM_ZEROINIT, geometry.totalSize);
    if (!block)
        return MemoryFailure(LMR_ERR_ALLOC, lmr::Status::Fail(lmr::Fault::NoMemory,
                                                              "not enough memory for the bitmap"));
    int result;
    {
        lmr::CGlobalLock area(block.Get());
        if (!area)
            return MemoryFailure(
                LMR_ERR_ALLOC,
                lmr::Status::Fail(lmr::Fault::NoMemory, "the bitmap's block cannot be locked"));
        CBmpMemWriter writer(area.Data(), geometry.totalSize);
        result = ConvertImage_i(&writer, &reader, kConvertBufferSize, &holder);
    }
    if (result != 0) {
        lmr::Status cause = ConversionFailure(result, reader, nullptr, nullptr);
        if (cause.fault() == lmr::Fault::Corrupt) {
            // A block cannot fail to be read: its rows ran out.
            const std::string why = !reader.LastError().empty()      ? reader.LastError()
                                    : !reader.FirstWarning().empty() ? reader.FirstWarning()
                                    : result == CONVERT_READ_FAILED  ? "the data ends early"
                                                                     : "";
            cause = lmr::Status::Fail(
                lmr::Fault::Corrupt,
                why.empty() ? "the picture in the block cannot be decoded"
                            : "the picture in the block cannot be decoded (" + why + ")");
        }
        return MemoryFailure(LMR_ERR_CONVERT_FAILED, std::move(cause));
    }
    NoteDamage(reader, std::string());
    *target = block.Release();
    return LMR_OK;
}

// The caller's block stays locked for the conversion, and is unlocked on
// every way out.
ReturnCode ConvertMemory(void* source, void** target, ProgressCallback progress) {
    lmr::ClearLastFailure();
    lmr::ClearLastWarning();
    if (target == nullptr)
        return MemoryFailure(LMR_ERR_NULL_ARGUMENT,
                             lmr::Status::Fail(lmr::Fault::BadArgument, "no place for the bitmap"));
    lmr::CGlobalLock bytes(source);
    if (!bytes)
        return MemoryFailure(
            LMR_ERR_LOCK,
            lmr::Status::Fail(lmr::Fault::BadArgument, "the picture's block cannot be locked"));
    return ConvertLockedMemory(bytes.Data(), GlobalSize(source), target, progress);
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
