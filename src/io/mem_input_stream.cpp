/*
 * Serves reads from a caller's memory block through the position, fileSize and buffer of
 * CCamMemFile. GetByte, ReadItems, Read and StreamSeek share that one position, so the calls can
 * be mixed freely. Reads past the end come up short instead of failing.
 */
#include "io/mem_input_stream.h"

CMemInputStream::CMemInputStream(const void* block, unsigned length)
    // Never written: Write is refused below.
    : CCamMemFile(const_cast<void*>(block), length, 0) {}

int CMemInputStream::StreamSeek(int32_t offset, int origin) {
    // An origin that is neither SET nor CUR counts from the end.
    unsigned fileOrigin = origin == STREAM_SEEK_CUR   ? CAMFILE_CURRENT
                          : origin == STREAM_SEEK_SET ? CAMFILE_BEGIN
                                                      : CAMFILE_END;
    return Seek(offset, fileOrigin, nullptr).ok() ? 0 : -1;
}

int32_t CMemInputStream::Tell() {
    return static_cast<int32_t>(position);
}

unsigned char CMemInputStream::GetByte() {
    // The end also gives 0, so the result alone does not tell it from a zero byte.
    if (position >= fileSize) return 0;
    return buffer[position++];
}

unsigned CMemInputStream::ReadItems(void* target, unsigned size, unsigned count) {
    uint64_t wanted = static_cast<uint64_t>(size) * count;
    if (wanted == 0 || target == nullptr || wanted > 0xFFFFFFFFu) return 0;
    unsigned got = 0;
    static_cast<void>(Read(target, static_cast<unsigned>(wanted), &got));  // never fails
    // Whole items only: with 10 bytes left, 3 items of 4 bytes give 2, yet the position moves by
    // all 10.
    return got / size;
}

lmr::Status CMemInputStream::Read(void* target, unsigned count, unsigned* got) {
    if (count > 16) return CCamMemFile::Read(target, count, got);
    // The engine reads a few bytes at a time; a loop beats a call here.
    *got = 0;
    if (count == 0 || position >= fileSize) return lmr::Status::Ok();
    unsigned available = fileSize - position;
    if (count > available) count = available;
    uint8_t* out = static_cast<uint8_t*>(target);
    const uint8_t* from = buffer + position;
    for (unsigned i = 0; i < count; ++i) out[i] = from[i];
    position += count;
    *got = count;
    return lmr::Status::Ok();
}

lmr::Status CMemInputStream::Write(const void* /*from*/, unsigned count) {
    if (count == 0) return lmr::Status::Ok();
    return lmr::Status::Fail(lmr::Fault::BadArgument, "the block is read-only");
}
