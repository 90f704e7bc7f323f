#include "convert/picture_conversion.h"

#include <cstdint>
#include <string>
#include <utility>

#include "convert/bmp_writer.h"
#include "convert/conversion.h"
#include "convert/jpeg_reader.h"
#include "convert/same_file.h"
#include "io/cam_file.h"
#include "io/memory_data.h"
#include "io/safe_target_file.h"
#include "lumora/lumora.h"
#include "platform/global_memory.h"

using lmr::Fault;
using lmr::Status;

namespace {

// Damaged data that the JPEG library decoded all the same is kept as the
// conversion's warning.
void NoteDamage(const CJpegReader& reader, const std::string& where) {
    if (reader.Warnings() == 0) return;
    lmr::SetLastWarning(Status::Fail(Fault::Truncated,
                                     "the picture data is damaged or ends early (" +
                                         reader.FirstWarning() +
                                         "); the bitmap was written from what could be decoded",
                                     where));
}

Status Failed(Status cause, int16_t code) {
    return std::move(cause).ReplaceResult(code);
}

// Runs with `bytes` locked; the caller unlocks them on every way out.
Status ConvertLockedBlock(void* bytes, size_t size, void** target, CProgressBase* progress) {
    if (size > static_cast<size_t>(INT32_MAX))
        return Failed(Status::Fail(Fault::Unsupported, "the block is too large"),
                      LMR_ERR_COUNT_FAILED);
    CMemoryData data(bytes, static_cast<int32_t>(size));

    // The same cause as a file holding the same bytes.
    ImageDesc desc{};
    {
        CJpegReader probe(&data);
        Status probed = probe.rdr_open();
        if (probed.ok()) probed = probe.rdr_read_header(&desc);
        static_cast<void>(probe.rdr_close());
        if (!probed.ok()) return Failed(std::move(probed), LMR_ERR_COUNT_FAILED);
    }
    // A bitmap whose size does not fit its fields is refused, never
    // allocated short.
    BitmapGeometry geometry;
    if (!ComputeBitmapGeometry_b(desc, &geometry))
        return Failed(Status::Fail(Fault::Unsupported, "the bitmap would be too large"),
                      LMR_ERR_ALLOC);

    CJpegReader reader(&data);  // starts again from the first byte

    // From here the caller's pointer holds the bitmap or, on every failure, null.
    *target = nullptr;
    lmr::CMemoryBlock block;
    if (!block.Allocate(geometry.totalSize, lmr::platform::BlockFill::Zeros).ok())
        return Failed(Status::Fail(Fault::NoMemory, "not enough memory for the bitmap"),
                      LMR_ERR_ALLOC);
    Status converted;
    {
        lmr::CBlockLock area;
        if (!area.Lock(block.Get()).ok())
            return Failed(Status::Fail(Fault::NoMemory, "the bitmap's block cannot be locked"),
                          LMR_ERR_ALLOC);
        CBmpMemWriter writer(area.Data(), geometry.totalSize);
        converted = ConvertImage_i(&writer, &reader, kConvertBufferSize, progress);
    }
    if (!converted.ok()) return Failed(std::move(converted), LMR_ERR_CONVERT_FAILED);
    NoteDamage(reader, std::string());
    *target = block.Release().value;
    return Status::Ok();
}

}  // namespace

Status ConvertPictureFile(const char* source, const char* target, CProgressBase* progress) {
    lmr::ClearLastWarning();
    // Writing the bitmap over its own picture would lose the picture.
    if (NamesSameFile_b(source, target))
        return Failed(Status::Fail(Fault::Refused, "is the picture being converted", target),
                      LMR_ERR_CONVERT_FAILED);

    // The bitmap goes into a new file beside the target, which changes only
    // when the bitmap is complete: a failure leaves it as it was.
    CSafeTargetFile out;
    Status begun = out.Begin(target);
    if (!begun.ok()) return Failed(std::move(begun), LMR_ERR_CONVERT_FAILED);

    CJpegReader reader(source);
    CCamFile file;
    file.Borrow_v(out.File(), out.Target());
    Status converted;
    {
        CBmpFileWriter writer(&file);
        converted = ConvertImage_i(&writer, &reader, kConvertBufferSize, progress);
    }
    file.LetGo_v();
    if (!converted.ok()) {
        out.Abort();
        // The reader's failures are the source's; the rest the target's.
        const bool written = converted.fault() == Fault::Os && converted.where().empty();
        return Failed(std::move(converted).At(written ? (target != nullptr ? target : "")
                                                      : (source != nullptr ? source : "")),
                      LMR_ERR_CONVERT_FAILED);
    }
    Status placed = out.Commit();
    if (!placed.ok()) return Failed(std::move(placed), LMR_ERR_CONVERT_FAILED);
    NoteDamage(reader, source);
    return Status::Ok();
}

Status ConvertPictureBlock(void* source, void** target, CProgressBase* progress) {
    lmr::ClearLastWarning();
    if (target == nullptr)
        return Failed(Status::Fail(Fault::BadArgument, "no place for the bitmap"),
                      LMR_ERR_NULL_ARGUMENT);
    // The caller's block stays locked for the conversion, and is unlocked on
    // every way out.
    const lmr::platform::MemoryBlock picture{source};
    lmr::CBlockLock bytes;
    if (!bytes.Lock(picture).ok())
        return Failed(Status::Fail(Fault::BadArgument, "the picture's block cannot be locked"),
                      LMR_ERR_LOCK);
    return ConvertLockedBlock(bytes.Data(), lmr::platform::BlockSize(picture), target, progress);
}
