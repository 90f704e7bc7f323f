/*
 * Gathers output bytes in one locked memory block and hands them to the file in larger writes. The
 * bytes from pBuffer to pNext are pending, and lBufferPos is the file position of pBuffer, so the
 * stream's position is lBufferPos + Buffered(). PutByte and WriteItems allocate the block on first
 * use; a seek to another position or Close flushes it. The first failure stays in writeFailure
 * while later calls go on, and Close returns it.
 */
#include <cstring>
#include <utility>

#include "io/file_streams.h"
#include "io/stream_seek.h"

using lmr::Status;
using lmr::io::FileOrigin;
using lmr::io::kMaxStreamPosition;

namespace {

Status NoBuffer() {
    return Status::Fail(lmr::Fault::NoMemory, "not enough memory for the write buffer");
}

}  // namespace

CFileOutputStream::CFileOutputStream()
    : pBuffer(nullptr), pNext(nullptr), pEnd(nullptr), lBufferPos(0) {}

// The CCamFile side closes the file; buffered bytes are dropped.
CFileOutputStream::~CFileOutputStream() {
    FreeBuffer_v();
}

void CFileOutputStream::FreeBuffer_v() {
    // The lock goes first, since it holds the address of the block that Free gives back.
    lockBuffer.Unlock();
    hBuffer.Free();
    pBuffer = pNext = pEnd = nullptr;
}

void CFileOutputStream::NoteWriteFailure_v(Status failure) {
    if (!failure.ok() && writeFailure.ok()) writeFailure = std::move(failure);
}

Status CFileOutputStream::TooLarge() const {
    return Status::Fail(lmr::Fault::Unsupported, "a picture file of 2 GiB or more", strName);
}

void CFileOutputStream::TakeFilePosition_v() {
    unsigned position = 0;
    Status told = GetPosition(&position);
    if (!told.ok()) {
        NoteWriteFailure_v(std::move(told));
    } else if (position > kMaxStreamPosition) {
        NoteWriteFailure_v(TooLarge());
        // Keeps the cast below in range.
        position = kMaxStreamPosition;
    }
    lBufferPos = static_cast<int32_t>(position);
}

int CFileOutputStream::AllocBuffer() {
    FreeBuffer_v();
    if (!hBuffer.Allocate(kBufferSize + 1).ok()) return 0;
    if (!lockBuffer.Lock(hBuffer.Get()).ok()) {
        FreeBuffer_v();
        return 0;
    }
    pBuffer = lockBuffer.As<uint8_t>();
    pNext = pBuffer;
    pEnd = pBuffer + kBufferSize;
    TakeFilePosition_v();
    return 1;
}

void CFileOutputStream::FlushBuffer() {
    if (pBuffer == nullptr) return;
    if (pNext > pBuffer) NoteWriteFailure_v(Write(pBuffer, Buffered()));
    // Asked of the file rather than added up, so lBufferPos matches the file even after a write
    // that failed. The pending bytes are given up either way.
    TakeFilePosition_v();
    pNext = pBuffer;
}

unsigned char CFileOutputStream::PutByte(unsigned char byte) {
    if (pBuffer == nullptr && !AllocBuffer()) {
        NoteWriteFailure_v(NoBuffer());
        return 0;
    }
    // A full buffer waits for the next byte: the 16384th is stored without a write, the 16385th
    // causes one.
    if (pNext == pEnd) FlushBuffer();
    // A byte past 2^31 - 1 has no position a stream can tell.
    if (static_cast<int64_t>(lBufferPos) + Buffered() >= kMaxStreamPosition) {
        NoteWriteFailure_v(TooLarge());
        return 0;
    }
    *pNext++ = byte;
    return byte;
}

unsigned CFileOutputStream::WriteItems(const void* data, unsigned size, unsigned count) {
    uint64_t wanted = static_cast<uint64_t>(size) * count;
    if (wanted == 0 || data == nullptr) return 0;
    if (pBuffer == nullptr && !AllocBuffer()) {
        NoteWriteFailure_v(NoBuffer());
        return 0;
    }
    // The product is at most (2^32 - 1)^2, which leaves enough room below 2^64 for the position,
    // so the sum cannot wrap. Passing this check also means that wanted fits an unsigned.
    if (static_cast<int64_t>(lBufferPos) + Buffered() + wanted > kMaxStreamPosition) {
        NoteWriteFailure_v(TooLarge());
        return 0;
    }
    unsigned n = static_cast<unsigned>(wanted);
    // With 16000 bytes pending, 384 more are copied, while 385 flush the buffer and go straight to
    // the file.
    if (static_cast<unsigned>(pEnd - pNext) >= n) {
        std::memcpy(pNext, data, n);
        pNext += n;
        return count;
    }
    // The pending bytes come earlier in the file, so they must be written before data.
    FlushBuffer();
    NoteWriteFailure_v(Write(data, n));
    TakeFilePosition_v();
    return count;
}

int CFileOutputStream::StreamSeek(int32_t offset, int origin) {
    if (pBuffer == nullptr) {
        Status sought = Seek(offset, FileOrigin(origin), nullptr);
        if (sought.ok()) return 0;
        NoteWriteFailure_v(std::move(sought));
        return -1;
    }
    int64_t here = static_cast<int64_t>(lBufferPos) + Buffered();
    int64_t target;
    if (origin == STREAM_SEEK_SET) {
        target = offset;
    } else if (origin == STREAM_SEEK_CUR) {
        target = here + offset;
    } else {
        // The pending bytes may reach past the file's present end.
        unsigned length = 0;
        Status measured = GetLength(&length);
        if (!measured.ok()) {
            NoteWriteFailure_v(std::move(measured));
            return -1;
        }
        // With lBufferPos 1000, 50 bytes pending and a file length of 1000, the end is 1050.
        int64_t end = length > here ? static_cast<int64_t>(length) : here;
        target = end + offset;
    }
    // Refused before the flush, so the pending bytes and the position stay as they were.
    if (target < 0 || target > kMaxStreamPosition) return -1;
    if (target == here) return 0;
    FlushBuffer();
    unsigned position = 0;
    Status sought = Seek(static_cast<int32_t>(target), CAMFILE_BEGIN, &position);
    if (!sought.ok()) {
        // Further bytes would land at the wrong place.
        NoteWriteFailure_v(std::move(sought));
        return -1;
    }
    lBufferPos = static_cast<int32_t>(position);
    return 0;
}

int32_t CFileOutputStream::Tell() {
    if (pBuffer != nullptr) return lBufferPos + static_cast<int32_t>(Buffered());
    unsigned position = 0;
    if (!GetPosition(&position).ok()) return -1;
    return position > kMaxStreamPosition ? -1 : static_cast<int32_t>(position);
}

Status CFileOutputStream::Open(const char* name, unsigned mode) {
    // Bytes still pending from an earlier output are dropped here, not written.
    FreeBuffer_v();
    lBufferPos = 0;
    writeFailure = Status::Ok();
    return CCamFile::Open(name, mode);
}

Status CFileOutputStream::Close() {
    // Taken before CCamFile::Close, after which the file no longer counts as open.
    const bool wasOpen = IsOpen_b();
    FlushBuffer();
    FreeBuffer_v();
    lBufferPos = 0;
    Status closed = CCamFile::Close();
    if (!wasOpen) return Status::Ok();
    // The first failure says why the file is incomplete.
    return writeFailure.ok() ? closed : writeFailure;
}
