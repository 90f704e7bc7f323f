/*
 * Keeps one memory block that can be filled as a sink and then read back as a source. Both sides
 * move the same position: OpenRead, Rewind and CloseRead set it to 0, while OpenWrite leaves it,
 * so a second output continues behind the first unless a read came between.
 */
#include "io/memory_data.h"

#include <cstring>
#include <new>

CMemoryData::CMemoryData(int32_t blockSize) : size(0), buffer(nullptr), position(0), owned(1) {
    // A failed allocation gives null instead of throwing, and size then stays 0.
    if (blockSize > 0) buffer = new (std::nothrow) uint8_t[static_cast<size_t>(blockSize)];
    if (buffer != nullptr) size = blockSize;
}

CMemoryData::CMemoryData(void* block, int32_t blockSize)
    : size(block != nullptr && blockSize > 0 ? blockSize : 0),
      buffer(static_cast<uint8_t*>(block)),
      position(0),
      owned(0) {}

CMemoryData::~CMemoryData() {
    // A caller's block has owned 0 and is left alone.
    if (owned == 1) delete[] buffer;
}

lmr::Status CMemoryData::OpenRead() {
    position = 0;
    return lmr::Status::Ok();
}

lmr::Status CMemoryData::Read(void* target, int count, int* got) {
    *got = 0;
    if (count < 0 || (count > 0 && target == nullptr))
        return lmr::Status::Fail(lmr::Fault::BadArgument, "no buffer to read into");
    if (count == 0 || position >= size) return lmr::Status::Ok();
    int32_t available = size - position;
    if (count > available) count = available;
    std::memcpy(target, buffer + position, static_cast<size_t>(count));
    position += count;
    *got = count;
    return lmr::Status::Ok();
}

lmr::Status CMemoryData::Rewind() {
    position = 0;
    return lmr::Status::Ok();
}

lmr::Status CMemoryData::CloseRead() {
    position = 0;
    return lmr::Status::Ok();
}

lmr::Status CMemoryData::OpenWrite() {
    return lmr::Status::Ok();
}

lmr::Status CMemoryData::Write(const void* from, int count) {
    // Added in 64 bits so that the sum cannot overflow. With size 10 and position 8, a count of 3
    // gives 11 and is refused whole.
    if (count < 0 || static_cast<int64_t>(position) + count > size)
        return lmr::Status::Fail(lmr::Fault::Refused, "the data does not fit the memory block");
    if (count == 0) return lmr::Status::Ok();
    if (from == nullptr) return lmr::Status::Fail(lmr::Fault::BadArgument, "no data to write");
    std::memcpy(buffer + position, from, static_cast<size_t>(count));
    position += count;
    return lmr::Status::Ok();
}

lmr::Status CMemoryData::CloseWrite() {
    return lmr::Status::Ok();
}

void CMemoryData::AbortWrite() {}
