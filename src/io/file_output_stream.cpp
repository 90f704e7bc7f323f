#include <cstring>

#include "io/file_streams.h"
#include "io/stream_seek.h"

using lmr::io::FileOrigin;
using lmr::io::kMaxStreamPosition;

CFileOutputStream::CFileOutputStream()
    : pBuffer(nullptr), pNext(nullptr), pEnd(nullptr), lBufferPos(0), bWriteFailed(false) {}

// The CCamFile side closes the file; buffered bytes are dropped.
CFileOutputStream::~CFileOutputStream() {
    FreeBuffer_v();
}

void CFileOutputStream::FreeBuffer_v() {
    lockBuffer.Unlock();
    hBuffer.Free();
    pBuffer = pNext = pEnd = nullptr;
}

int CFileOutputStream::AllocBuffer() {
    FreeBuffer_v();
    hBuffer = lmr::CGlobalBlock::Allocate(GMEM_MOVEABLE, kBufferSize + 1);
    if (!hBuffer) return 0;
    pBuffer = static_cast<uint8_t*>(lockBuffer.Lock(hBuffer.Get()));
    if (pBuffer == nullptr) {
        FreeBuffer_v();
        return 0;
    }
    pNext = pBuffer;
    pEnd = pBuffer + kBufferSize;
    unsigned position = GetPosition();
    if (position > kMaxStreamPosition) {
        bWriteFailed = true;
        position = kMaxStreamPosition;
    }
    lBufferPos = static_cast<int32_t>(position);
    return 1;
}

void CFileOutputStream::FlushBuffer() {
    if (pBuffer == nullptr) return;
    if (pNext > pBuffer) {
        try {
            Write(pBuffer, Buffered());
        } catch (CLumoraFileException* e) {
            e->Release();
            bWriteFailed = true;
        }
    }
    unsigned position = GetPosition();
    if (position > kMaxStreamPosition) {
        bWriteFailed = true;
        position = kMaxStreamPosition;
    }
    lBufferPos = static_cast<int32_t>(position);
    pNext = pBuffer;
}

unsigned char CFileOutputStream::PutByte(unsigned char byte) {
    if (pBuffer == nullptr && !AllocBuffer()) {
        bWriteFailed = true;
        return 0;
    }
    if (pNext == pEnd) FlushBuffer();
    // A byte past 2^31 - 1 has no position a stream can tell.
    if (static_cast<int64_t>(lBufferPos) + Buffered() >= kMaxStreamPosition) {
        bWriteFailed = true;
        return 0;
    }
    *pNext++ = byte;
    return byte;
}

unsigned CFileOutputStream::WriteItems(const void* data, unsigned size, unsigned count) {
    uint64_t wanted = static_cast<uint64_t>(size) * count;
    if (wanted == 0 || data == nullptr) return 0;
    if (pBuffer == nullptr && !AllocBuffer()) {
        bWriteFailed = true;
        return 0;
    }
    if (static_cast<int64_t>(lBufferPos) + Buffered() + wanted > kMaxStreamPosition) {
        bWriteFailed = true;
        return 0;
    }
    unsigned n = static_cast<unsigned>(wanted);
    if (static_cast<unsigned>(pEnd - pNext) >= n) {
        std::memcpy(pNext, data, n);
        pNext += n;
        return count;
    }
    FlushBuffer();
    try {
        Write(data, n);
    } catch (CLumoraFileException* e) {
        e->Release();
        bWriteFailed = true;
    }
    unsigned position = GetPosition();
    if (position > kMaxStreamPosition) {
        bWriteFailed = true;
        position = kMaxStreamPosition;
    }
    lBufferPos = static_cast<int32_t>(position);
    return count;
}

int CFileOutputStream::StreamSeek(int32_t offset, int origin) {
    try {
        if (pBuffer == nullptr) {
            if (Seek(offset, FileOrigin(origin)) == CAMFILE_BAD_POSITION) {
                bWriteFailed = true;
                return -1;
            }
            return 0;
        }
        int64_t here = static_cast<int64_t>(lBufferPos) + Buffered();
        int64_t target;
        if (origin == STREAM_SEEK_SET) {
            target = offset;
        } else if (origin == STREAM_SEEK_CUR) {
            target = here + offset;
        } else {
            // The pending bytes may reach past the file's present end.
            unsigned length = GetLength();
            if (length == CAMFILE_BAD_POSITION) {
                bWriteFailed = true;
                return -1;
            }
            int64_t end = length > here ? static_cast<int64_t>(length) : here;
            target = end + offset;
        }
        if (target < 0 || target > kMaxStreamPosition) return -1;
        if (target == here) return 0;
        FlushBuffer();
        unsigned position = Seek(static_cast<int32_t>(target), FILE_BEGIN);
        if (position == CAMFILE_BAD_POSITION) {
            // Further bytes would land at the wrong place.
            bWriteFailed = true;
            return -1;
        }
        lBufferPos = static_cast<int32_t>(position);
        return 0;
    } catch (CLumoraFileException* e) {
        e->Release();
        return -1;
    }
}

int32_t CFileOutputStream::Tell() {
    if (pBuffer != nullptr) return lBufferPos + static_cast<int32_t>(Buffered());
    unsigned position = GetPosition();
    return position > kMaxStreamPosition ? -1 : static_cast<int32_t>(position);
}

int CFileOutputStream::Open(const char* name, unsigned mode, void* errorInfo) {
    FreeBuffer_v();
    lBufferPos = 0;
    bWriteFailed = false;
    return CCamFile::Open(name, mode, errorInfo);
}

void CFileOutputStream::Close() {
    bool wasOpen = hFile != nullptr;
    try {
        FlushBuffer();
    } catch (CLumoraFileException* e) {
        e->Release();
        bWriteFailed = true;
    }
    FreeBuffer_v();
    lBufferPos = 0;
    CCamFile::Close();
    if (wasOpen && bWriteFailed) ThrowFileException();
}
