/*
 * Keeps a file's content in one memory block and serves position, read, write and window calls
 * from it. position, fileSize and bufferSize are the shared state: the first two decide what is
 * read, the last when room must be made. Write, SetLength and write windows call GrowBuffer before
 * they change a counter, so a refusal leaves the file as it was. Growth can move the block, which
 * makes pointers from GetBuffer or an earlier window stale.
 */
#include "io/cam_mem_file.h"

#include <cstdlib>
#include <cstring>

using lmr::Fault;
using lmr::Status;

namespace {

// The largest signed 32-bit value, 2147483647. Seek targets, the end of a write and the end of a
// write window may reach it but not pass it.
constexpr uint64_t kMaxPosition = 0x7FFFFFFFu;

Status TooLarge() {
    return Status::Fail(Fault::Unsupported, "a memory file of 2 GiB or more");
}

// Serves two cases of GrowBuffer: a fixed buffer that is too small, and a grown size that would
// not fit 32 bits.
Status Full() {
    return Status::Fail(Fault::NoMemory, "the memory block is full");
}

}  // namespace

// With step 0 the size bytes are content at once and can be read; with another step they are only
// room, and the length starts at 0. The block counts as the caller's until GrowBuffer replaces it.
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
    if (buffer != nullptr) static_cast<void>(CCamMemFile::Close());
    growStep = position = bufferSize = fileSize = 0;
}

Status CCamMemFile::GetPosition(unsigned* at) {
    *at = position;
    return Status::Ok();
}

Status CCamMemFile::Seek(int32_t offset, unsigned origin, unsigned* at) {
    int64_t base;
    switch (origin) {
        case CAMFILE_BEGIN:
            base = 0;
            break;
        case CAMFILE_CURRENT:
            base = position;
            break;
        case CAMFILE_END:
            base = fileSize;
            break;
        default:
            return Status::Fail(Fault::BadArgument, "no such seek origin");
    }
    // The sum is made in 64 bits, so it cannot wrap. With a length of 10, an offset of -12 from
    // the end gives -2 and fails before position is touched.
    int64_t target = base + offset;
    if (target < 0) return Status::Fail(Fault::BadArgument, "a position before the start");
    if (static_cast<uint64_t>(target) > kMaxPosition) return TooLarge();
    position = static_cast<unsigned>(target);
    if (at != nullptr) *at = position;
    return Status::Ok();
}

// Shortening pulls the position back to the new end but keeps the block and its size. Lengthening
// leaves the position where it is.
Status CCamMemFile::SetLength(unsigned length) {
    if (length > bufferSize) LMR_TRY(GrowBuffer(length));
    if (length < position) position = length;
    fileSize = length;
    return Status::Ok();
}

Status CCamMemFile::Read(void* target, unsigned count, unsigned* got) {
    *got = 0;
    // Seek may leave the position beyond the length; this test keeps the subtraction below from
    // wrapping. With length 10 and position 8, a count of 5 delivers 2 bytes.
    if (count == 0 || position >= fileSize) return Status::Ok();
    unsigned available = fileSize - position;
    if (count > available) count = available;
    CopyBlock(target, buffer + position, count);
    position += count;
    *got = count;
    return Status::Ok();
}

Status CCamMemFile::Write(const void* from, unsigned count) {
    if (count == 0) return Status::Ok();
    uint64_t end = static_cast<uint64_t>(position) + count;
    if (end > kMaxPosition) return TooLarge();
    if (end > bufferSize) LMR_TRY(GrowBuffer(static_cast<unsigned>(end)));
    CopyBlock(buffer + position, from, count);
    position = static_cast<unsigned>(end);
    // Overwriting inside the content keeps the length; only a write that ends beyond it extends
    // the file.
    if (position > fileSize) fileSize = position;
    return Status::Ok();
}

Status CCamMemFile::Flush() {
    return Status::Ok();
}

// growStep becomes 0 too, so a closed memory file cannot grow again: a later Write of one byte or
// more fails.
Status CCamMemFile::Close() {
    growStep = position = bufferSize = fileSize = 0;
    if (buffer != nullptr && ownsBuffer == 1) FreeBlock(buffer);
    buffer = nullptr;
    ownsBuffer = 0;
    return Status::Ok();
}

void* CCamMemFile::AllocBlock(unsigned size) {
    return std::malloc(size);
}

void* CCamMemFile::CopyBlock(void* target, const void* from, unsigned count) {
    // Forward copy; source and target never overlap here.
    return std::memcpy(target, from, count);
}

// Uses the C heap, so a caller's block passed with a nonzero growStep must come from malloc unless
// this operation is overridden.
void* CCamMemFile::ReallocBlock(void* block, unsigned size) {
    return std::realloc(block, size);
}

void CCamMemFile::FreeBlock(void* block) {
    std::free(block);
}

// Rounds the shortfall up to whole steps. With bufferSize 4096, growStep 4096 and newLength 5000,
// 904 bytes are missing, which makes one step and a new size of 8192.
Status CCamMemFile::GrowBuffer(unsigned newLength) {
    if (newLength <= bufferSize) return Status::Ok();
    if (growStep == 0) return Full();

    // Linear growth in whole steps, never doubling; a size past 32 bits is a failure.
    uint64_t missing = newLength - bufferSize;
    uint64_t steps = (missing + growStep - 1) / growStep;
    uint64_t newSize = bufferSize + steps * growStep;
    if (newSize > 0xFFFFFFFFu) return Full();

    void* block = buffer == nullptr ? AllocBlock(static_cast<unsigned>(newSize))
                                    : ReallocBlock(buffer, static_cast<unsigned>(newSize));
    // A failed realloc leaves the old block valid, and buffer still points to it, so the content
    // survives.
    if (block == nullptr) return Status::Fail(Fault::NoMemory, "not enough memory");
    // Bytes not yet written read as zeros rather than as stale heap contents.
    std::memset(static_cast<uint8_t*>(block) + bufferSize, 0,
                static_cast<size_t>(newSize - bufferSize));
    buffer = static_cast<uint8_t*>(block);
    bufferSize = static_cast<unsigned>(newSize);
    // A block allocated or reallocated here is this file's own: the caller's old
    // pointer is no longer valid after a reallocation.
    ownsBuffer = 1;
    return Status::Ok();
}

void CCamMemFile::Abort() {
    static_cast<void>(Close());
}

Status CCamMemFile::GetDirectWindow(unsigned command, unsigned count, void** start, void** end,
                                    int32_t* size) {
    *size = 0;
    switch (command) {
        case WINDOW_QUERY:
            *size = 1;
            return Status::Ok();
        case WINDOW_COMMIT: {
            // Only bytes inside the buffer can have been written through a window.
            uint64_t next = static_cast<uint64_t>(position) + count;
            // The comparison is with bufferSize, not fileSize, because freshly written window
            // bytes lie beyond the length until this commit counts them.
            if (next > bufferSize)
                return Status::Fail(Fault::BadArgument, "a commit past the window");
            position = static_cast<unsigned>(next);
            if (position > fileSize) fileSize = position;
            return Status::Ok();
        }
        case WINDOW_WRITE: {
            uint64_t want = static_cast<uint64_t>(position) + count;
            if (want > kMaxPosition) return TooLarge();
            // Growing first means the window covers all count bytes or the call fails.
            if (want > bufferSize) LMR_TRY(GrowBuffer(static_cast<unsigned>(want)));
            uint64_t stop = want < bufferSize ? want : bufferSize;
            *start = buffer + position;
            *end = buffer + stop;
            *size = static_cast<int32_t>(stop - position);
            return Status::Ok();
        }
        default: {
            // A position beyond the length gives an empty window at the length.
            unsigned from = position < fileSize ? position : fileSize;
            uint64_t want = static_cast<uint64_t>(from) + count;
            uint64_t stop = want < fileSize ? want : fileSize;
            *start = buffer + from;
            *end = buffer + stop;
            if (position < fileSize) position = static_cast<unsigned>(stop);
            *size = static_cast<int32_t>(stop - from);
            return Status::Ok();
        }
    }
}
