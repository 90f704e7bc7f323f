#include <cstring>

#include "io/file_streams.h"

namespace {

constexpr int64_t kMaxPosition = 0x7FFFFFFF;

unsigned FileOrigin(int origin) {
    if (origin == STREAM_SEEK_CUR) return FILE_CURRENT;
    if (origin == STREAM_SEEK_SET) return FILE_BEGIN;
    return FILE_END;
}

}  // namespace

CFileInputStream::CFileInputStream()
    : hBuffer(nullptr),
      pBuffer(nullptr),
      pNext(nullptr),
      pEnd(nullptr),
      lBufferPos(0),
      nBufferSize(1024) {}

CFileInputStream::~CFileInputStream() {
    FreeBuffer_v();
}

void CFileInputStream::FreeBuffer_v() {
    if (hBuffer != nullptr) {
        if (pBuffer != nullptr) GlobalUnlock(hBuffer);
        GlobalFree(hBuffer);
    }
    hBuffer = nullptr;
    pBuffer = pNext = pEnd = nullptr;
}

bool CFileInputStream::Refill_b() {
    if (pBuffer == nullptr) {
        FreeBuffer_v();
        hBuffer = GlobalAlloc(GMEM_MOVEABLE, nBufferSize + 1);
        if (hBuffer == nullptr) return false;
        pBuffer = static_cast<uint8_t*>(GlobalLock(hBuffer));
        if (pBuffer == nullptr) {
            FreeBuffer_v();
            return false;
        }
    }
    pNext = pEnd = nullptr;
    try {
        unsigned position = GetPosition();
        if (position >= kMaxPosition) return false;
        // Keep every buffered position within the signed 32-bit range.
        unsigned want = nBufferSize;
        if (static_cast<int64_t>(position) + want > kMaxPosition)
            want = static_cast<unsigned>(kMaxPosition - position);
        unsigned got = Read(pBuffer, want);
        if (got == 0) return false;
        lBufferPos = static_cast<int32_t>(position);
        pNext = pBuffer;
        pEnd = pBuffer + got;
        return true;
    } catch (CLumoraFileException* e) {
        e->Release();
        return false;
    }
}

unsigned char CFileInputStream::GetByte() {
    if (pNext < pEnd) return *pNext++;  // both null while nothing is buffered
    if (!Refill_b()) return 0;
    return *pNext++;
}

unsigned CFileInputStream::ReadItems(void* target, unsigned size, unsigned count) {
    uint64_t wanted = static_cast<uint64_t>(size) * count;
    if (wanted == 0 || target == nullptr || wanted > 0xFFFFFFFFu) return 0;
    uint8_t* out = static_cast<uint8_t*>(target);
    unsigned n = static_cast<unsigned>(wanted);
    unsigned delivered = 0;

    if (pNext != nullptr && pNext < pEnd) {
        unsigned buffered = static_cast<unsigned>(pEnd - pNext);
        delivered = buffered < n ? buffered : n;
        std::memcpy(out, pNext, delivered);
        pNext += delivered;
    }
    if (delivered < n) {
        pNext = pEnd = nullptr;
        while (delivered < n) {
            unsigned got = Read(out + delivered, n - delivered);
            if (got == 0) break;
            delivered += got;
        }
    }
    return delivered / size;
}

int CFileInputStream::StreamSeek(int32_t offset, int origin) {
    try {
        if (pNext == nullptr) {
            return Seek(offset, FileOrigin(origin)) == CAMFILE_BAD_POSITION ? -1 : 0;
        }
        int64_t target;
        if (origin == STREAM_SEEK_SET) {
            target = offset;
        } else if (origin == STREAM_SEEK_CUR) {
            target = static_cast<int64_t>(Tell()) + offset;
        } else {
            unsigned length = GetLength();
            if (length == CAMFILE_BAD_POSITION) return -1;
            target = static_cast<int64_t>(length) + offset;
        }
        if (target < 0 || target > kMaxPosition) return -1;
        int64_t buffered = pEnd - pBuffer;
        if (target >= lBufferPos && target < lBufferPos + buffered) {
            pNext = pBuffer + (target - lBufferPos);
            return 0;
        }
        pNext = pEnd = nullptr;
        return Seek(static_cast<int32_t>(target), FILE_BEGIN) == CAMFILE_BAD_POSITION ? -1 : 0;
    } catch (CLumoraFileException* e) {
        e->Release();
        return -1;
    }
}

int32_t CFileInputStream::Tell() {
    if (pNext != nullptr) return lBufferPos + static_cast<int32_t>(pNext - pBuffer);
    unsigned position = GetPosition();
    return position > kMaxPosition ? -1 : static_cast<int32_t>(position);
}

void CFileInputStream::SetReadBuffer(int code) {
    unsigned size;
    switch (code) {
        case 0:
            size = 1024;
            break;
        case 1:
            size = 4096;
            break;
        case 2:
            size = 8192;
            break;
        default:
            return;
    }
    if (hBuffer == nullptr) {
        nBufferSize = size;
        return;
    }
    // The buffered data goes: the next read continues at the file's position.
    pNext = pEnd = nullptr;
    if (pBuffer != nullptr) GlobalUnlock(hBuffer);
    pBuffer = nullptr;
    HGLOBAL resized = GlobalReAlloc(hBuffer, size + 1, GMEM_MOVEABLE);
    if (resized == nullptr) {
        // Go on without a buffer; the next refill allocates one of the old size.
        FreeBuffer_v();
        return;
    }
    hBuffer = resized;
    pBuffer = static_cast<uint8_t*>(GlobalLock(hBuffer));
    if (pBuffer == nullptr) {
        FreeBuffer_v();
        return;
    }
    nBufferSize = size;
}

void CFileInputStream::Close() {
    pNext = pEnd = nullptr;
    CCamFile::Close();
}
