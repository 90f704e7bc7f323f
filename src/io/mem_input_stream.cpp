/*
 * Reads a caller's memory block through the stream interface. GetByte, ReadItems and Read advance
 * the position inherited from CCamMemFile, which Tell reports and StreamSeek moves, so the calls
 * can be mixed freely. At the end of the block GetByte gives 0, the same as for a stored zero
 * byte.
 */
#include "io/mem_input_stream.h"

CMemInputStream::CMemInputStream(const void* block, unsigned length)
    // Never written: Write is refused below.
    : CCamMemFile(const_cast<void*>(block), length, 0) {}

int CMemInputStream::StreamSeek(int32_t offset, int origin) {
    unsigned fileOrigin = origin == STREAM_SEEK_CUR   ? FILE_CURRENT
                          : origin == STREAM_SEEK_SET ? FILE_BEGIN
                                                      : FILE_END;
    try {
        Seek(offset, fileOrigin);
        return 0;
    } catch (CLumoraFileException* e) {
        e->Release();
        return -1;
    }
}

int32_t CMemInputStream::Tell() {
    return static_cast<int32_t>(position);
}

unsigned char CMemInputStream::GetByte() {
    if (position >= fileSize) return 0;
    return buffer[position++];
}

unsigned CMemInputStream::ReadItems(void* target, unsigned size, unsigned count) {
    uint64_t wanted = static_cast<uint64_t>(size) * count;
    if (wanted == 0 || target == nullptr || wanted > 0xFFFFFFFFu) return 0;
    // Only whole items are counted, though the position moves by the bytes copied: three 4-byte
    // items with 10 bytes left return 2 and advance by 10.
    return Read(target, static_cast<unsigned>(wanted)) / size;
}

unsigned CMemInputStream::Read(void* target, unsigned count) {
    if (count > 16) return CCamMemFile::Read(target, count);
    // The engine reads a few bytes at a time; a loop beats a call here.
    if (count == 0 || position >= fileSize) return 0;
    // The test above keeps position below fileSize; otherwise this unsigned difference could wrap.
    unsigned available = fileSize - position;
    if (count > available) count = available;
    uint8_t* out = static_cast<uint8_t*>(target);
    const uint8_t* from = buffer + position;
    for (unsigned i = 0; i < count; ++i) out[i] = from[i];
    position += count;
    return count;
}

void CMemInputStream::Write(const void* /*from*/, unsigned count) {
    if (count != 0) ThrowFileException();
}
