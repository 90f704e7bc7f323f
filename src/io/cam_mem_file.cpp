#include "io/cam_mem_file.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t kMaxPosition = 0x7FFFFFFFu;

}  // namespace

CCamMemFile::CCamMemFile(void* block, unsigned size, unsigned step)
    : growStep(step),
      position(0),
      bufferSize(size),
      fileSize(step == 0 ? size : 0),
      buffer(static_cast<uint8_t*>(block)),
      ownsBuffer(0) {
    // Without a block there is nothing to hold bytes, whatever size was named.
    if (buffer == nullptr) bufferSize = fileSize = 0;
}

CCamMemFile::~CCamMemFile() {
    // Non-virtual on purpose: derived parts are already gone.
    if (buffer != nullptr) CCamMemFile::Close();
    growStep = position = bufferSize = fileSize = 0;
}

unsigned CCamMemFile::GetPosition() {
    return position;
}

unsigned CCamMemFile::Seek(int32_t offset, unsigned origin) {
    int64_t base;
    switch (origin) {
        case FILE_BEGIN:
            base = 0;
            break;
        case FILE_CURRENT:
            base = position;
            break;
        case FILE_END:
            base = fileSize;
            break;
        default:
            return CAMFILE_BAD_POSITION;
    }
    int64_t target = base + offset;
    if (target < 0 || static_cast<uint64_t>(target) > kMaxPosition) ThrowFileException();
    position = static_cast<unsigned>(target);
    return position;
}

void CCamMemFile::SetLength(unsigned length) {
    if (length > bufferSize) GrowBuffer(length);
    if (length < position) position = length;
    fileSize = length;
}

unsigned CCamMemFile::Read(void* target, unsigned count) {
    if (count == 0 || position >= fileSize) return 0;
    unsigned available = fileSize - position;
    if (count > available) count = available;
    CopyBlock(target, buffer + position, count);
    position += count;
    return count;
}

void CCamMemFile::Write(const void* from, unsigned count) {
    if (count == 0) return;
    uint64_t end = static_cast<uint64_t>(position) + count;
    if (end > kMaxPosition) ThrowFileException();
    if (end > bufferSize) GrowBuffer(static_cast<unsigned>(end));
    CopyBlock(buffer + position, from, count);
    position = static_cast<unsigned>(end);
    if (position > fileSize) fileSize = position;
}

void CCamMemFile::Flush() {}

void CCamMemFile::Close() {
    growStep = position = bufferSize = fileSize = 0;
    if (buffer != nullptr && ownsBuffer == 1) FreeBlock(buffer);
    buffer = nullptr;
    ownsBuffer = 0;
}

void* CCamMemFile::AllocBlock(unsigned size) {
    return std::malloc(size);
}

void* CCamMemFile::CopyBlock(void* target, const void* from, unsigned count) {
    // Forward copy; source and target never overlap here.
    return std::memcpy(target, from, count);
}

void* CCamMemFile::ReallocBlock(void* block, unsigned size) {
    return std::realloc(block, size);
}

void CCamMemFile::FreeBlock(void* block) {
    std::free(block);
}

void CCamMemFile::GrowBuffer(unsigned newLength) {
    if (newLength <= bufferSize) return;
    if (growStep == 0) ThrowFileException();

    // Linear growth in whole steps, never doubling; a size past 32 bits is a failure.
    uint64_t missing = newLength - bufferSize;
    uint64_t steps = (missing + growStep - 1) / growStep;
    uint64_t newSize = bufferSize + steps * growStep;
    if (newSize > 0xFFFFFFFFu) ThrowFileException();

    void* block = buffer == nullptr ? AllocBlock(static_cast<unsigned>(newSize))
                                    : ReallocBlock(buffer, static_cast<unsigned>(newSize));
    if (block == nullptr) ThrowFileException();
    // Bytes not yet written read as zeros rather than as stale heap contents.
    std::memset(static_cast<uint8_t*>(block) + bufferSize, 0,
                static_cast<size_t>(newSize - bufferSize));
    buffer = static_cast<uint8_t*>(block);
    bufferSize = static_cast<unsigned>(newSize);
    // A block allocated or reallocated here is this file's own: the caller's old
    // pointer is no longer valid after a reallocation.
    ownsBuffer = 1;
}

void CCamMemFile::Abort() {
    Close();
}

int32_t CCamMemFile::GetDirectWindow(unsigned command, unsigned count, void** start, void** end) {
    switch (command) {
        case WINDOW_QUERY:
            return 1;
        case WINDOW_COMMIT: {
            // Only bytes inside the buffer can have been written through a window.
            uint64_t next = static_cast<uint64_t>(position) + count;
            if (next > bufferSize) ThrowFileException();
            position = static_cast<unsigned>(next);
            if (position > fileSize) fileSize = position;
            return 0;
        }
        case WINDOW_WRITE: {
            uint64_t want = static_cast<uint64_t>(position) + count;
            if (want > kMaxPosition) ThrowFileException();
            if (want > bufferSize) GrowBuffer(static_cast<unsigned>(want));
            uint64_t stop = want < bufferSize ? want : bufferSize;
            *start = buffer + position;
            *end = buffer + stop;
            return static_cast<int32_t>(stop - position);
        }
        default: {
            // A position beyond the length gives an empty window at the length.
            unsigned from = position < fileSize ? position : fileSize;
            uint64_t want = static_cast<uint64_t>(from) + count;
            uint64_t stop = want < fileSize ? want : fileSize;
            *start = buffer + from;
            *end = buffer + stop;
            if (position < fileSize) position = static_cast<unsigned>(stop);
            return static_cast<int32_t>(stop - from);
        }
    }
}
