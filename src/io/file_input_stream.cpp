#include <cstring>
#include <new>

#include "io/file_streams.h"
#include "io/stream_seek.h"

using lmr::io::FileOrigin;
using lmr::io::kMaxStreamPosition;

namespace {

// The block cache reads at least this much at a time: the short random reads
// it serves come in runs along the file, and one read of 4 KiB costs about
// what one of 1 KiB does.
constexpr unsigned kCacheBlockAtLeast = 4096;

}  // namespace

CFileInputStream::CFileInputStream()
    : pBuffer(nullptr),
      pNext(nullptr),
      pEnd(nullptr),
      lBufferPos(0),
      nBufferSize(1024),
      pData(nullptr) {}

CFileInputStream::~CFileInputStream() {
    FreeBuffer_v();
}

void CFileInputStream::FreeBuffer_v() {
    lockBuffer.Unlock();
    hBuffer.Free();
    pBuffer = pNext = pEnd = pData = nullptr;
}

bool CFileInputStream::Refill_b() {
    if (pBuffer == nullptr) {
        FreeBuffer_v();
        hBuffer = lmr::CGlobalBlock::Allocate(GMEM_MOVEABLE, nBufferSize + 1);
        if (!hBuffer) {
            NoteReadFailure_v();
            return false;
        }
        pBuffer = static_cast<uint8_t*>(lockBuffer.Lock(hBuffer.Get()));
        if (pBuffer == nullptr) {
            FreeBuffer_v();
            NoteReadFailure_v();
            return false;
        }
    }
    pNext = pEnd = nullptr;
    try {
        unsigned position = GetPosition();
        if (position >= kMaxStreamPosition) return false;
        // Keep every buffered position within the signed 32-bit range.
        unsigned want = nBufferSize;
        if (static_cast<int64_t>(position) + want > kMaxStreamPosition)
            want = static_cast<unsigned>(kMaxStreamPosition - position);
        unsigned got = Read(pBuffer, want);
        if (got == 0) {
            NoteEmptyRead_v(position);
            return false;
        }
        lBufferPos = static_cast<int32_t>(position);
        pData = pNext = pBuffer;
        pEnd = pBuffer + got;
        return true;
    } catch (CLumoraFileException* e) {
        e->Release();
        NoteReadFailure_v();
        return false;
    }
}

void CFileInputStream::NoteReadFailure_v() {
    if (!bReadFailed) nReadError = GetLastError();
    bReadFailed = true;
}

void CFileInputStream::NoteEmptyRead_v(int64_t position) {
    const DWORD readError = GetLastError();  // the read's, before the length is asked
    try {
        const unsigned length = GetLength();
        if (length == CAMFILE_BAD_POSITION || position < static_cast<int64_t>(length)) {
            SetLastError(readError);
            NoteReadFailure_v();
        }
    } catch (CLumoraFileException* e) {
        e->Release();
        NoteReadFailure_v();
    }
}

unsigned CFileInputStream::Seek(int32_t offset, unsigned origin) {
    const unsigned position = CCamFile::Seek(offset, origin);
    if (position == CAMFILE_BAD_POSITION) NoteReadFailure_v();
    return position;
}

unsigned CFileInputStream::GetPosition() {
    try {
        return CCamFile::GetPosition();
    } catch (CLumoraFileException*) {
        NoteReadFailure_v();
        throw;
    }
}

unsigned char CFileInputStream::GetByte() {
    if (pNext < pEnd) return *pNext++;  // both null while nothing is buffered
    if (!(nCacheBytes != 0 ? RefillCached_b() : Refill_b())) return 0;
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
    while (delivered < n && nCacheBytes != 0 && RefillCached_b()) {
        unsigned buffered = static_cast<unsigned>(pEnd - pNext);
        unsigned part = buffered < n - delivered ? buffered : n - delivered;
        std::memcpy(out + delivered, pNext, part);
        pNext += part;
        delivered += part;
    }
    if (delivered < n && nCacheBytes == 0) {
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
        if (pNext == nullptr && nCacheBytes == 0) {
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
        if (target < 0 || target > kMaxStreamPosition) return -1;
        int64_t buffered = pEnd - pData;
        if (target >= lBufferPos && target < lBufferPos + buffered) {
            pNext = pData + (target - lBufferPos);
            return 0;
        }
        pNext = pEnd = nullptr;
        if (nCacheBytes != 0) {
            // The file is read at the next refill, and only on a cache miss.
            lCachedTarget = static_cast<int32_t>(target);
            return 0;
        }
        return Seek(static_cast<int32_t>(target), FILE_BEGIN) == CAMFILE_BAD_POSITION ? -1 : 0;
    } catch (CLumoraFileException* e) {
        e->Release();
        return -1;
    }
}

int32_t CFileInputStream::Tell() {
    if (pNext != nullptr) return lBufferPos + static_cast<int32_t>(pNext - pData);
    if (nCacheBytes != 0) return lCachedTarget;
    unsigned position = GetPosition();
    return position > kMaxStreamPosition ? -1 : static_cast<int32_t>(position);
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
    if (nCacheBytes != 0) {
        // Blocks of the new size from here on; the position is kept.
        const int32_t position = Tell();
        DropCache_v();
        nBufferSize = size;
        lCachedTarget = position;
        return;
    }
    if (!hBuffer) {
        nBufferSize = size;
        return;
    }
    // The buffered data goes: the next read continues at the file's position.
    pNext = pEnd = nullptr;
    lockBuffer.Unlock();
    pBuffer = nullptr;
    if (!hBuffer.Resize(size + 1, GMEM_MOVEABLE)) {
        // Go on without a buffer; the next refill allocates one of the old size.
        FreeBuffer_v();
        return;
    }
    pBuffer = static_cast<uint8_t*>(lockBuffer.Lock(hBuffer.Get()));
    if (pBuffer == nullptr) {
        FreeBuffer_v();
        return;
    }
    nBufferSize = size;
}

void CFileInputStream::Close() {
    pNext = pEnd = nullptr;
    DropCache_v();
    lCachedTarget = 0;
    bReadFailed = false;
    nReadError = 0;
    CCamFile::Close();
}

void CFileInputStream::DropCache_v() {
    cacheIndex.clear();
    for (CacheSlot& slot : cacheSlots) slot = CacheSlot{};
    if (pData != pBuffer) pNext = pEnd = pData = nullptr;
    nCacheBlock = 0;
}

void CFileInputStream::EnableBlockCache_v(unsigned bytes) {
    const int32_t position = Tell();
    pNext = pEnd = nullptr;
    pData = nullptr;
    DropCache_v();
    cacheSlots.clear();
    cacheData.reset();
    nCacheBytes = bytes;
    if (bytes != 0) {
        lCachedTarget = position < 0 ? 0 : position;
    } else if (position >= 0) {
        try {
            Seek(position, FILE_BEGIN);
        } catch (CLumoraFileException* e) {
            e->Release();
        }
    }
}

bool CFileInputStream::RefillCached_b() {
    // Where the next byte lies: after the buffered range, or where a seek left it.
    int64_t position = pNext != nullptr ? lBufferPos + (pEnd - pData) : lCachedTarget;
    pNext = pEnd = nullptr;
    lCachedTarget = static_cast<int32_t>(position);
    if (position >= kMaxStreamPosition) return false;
    const unsigned blockSize = nBufferSize > kCacheBlockAtLeast ? nBufferSize : kCacheBlockAtLeast;
    if (nCacheBlock != blockSize || cacheData == nullptr) {
        DropCache_v();
        nCacheBlock = blockSize;
        size_t slots = nCacheBytes / nCacheBlock;
        if (slots < 2) slots = 2;
        cacheSlots.assign(slots, CacheSlot{});
        cacheData.reset(new (std::nothrow) uint8_t[slots * nCacheBlock]);
        if (cacheData == nullptr) {
            cacheSlots.clear();
            NoteReadFailure_v();
            return false;
        }
        cacheIndex.reserve(slots);
        nCacheHand = 0;
    }
    const int32_t block = static_cast<int32_t>(position - position % nCacheBlock);
    unsigned slot;
    auto found = cacheIndex.find(block);
    if (found != cacheIndex.end()) {
        slot = found->second;
    } else {
        // Second chance: a block used since the hand last passed it stays.
        while (cacheSlots[nCacheHand].bUsed) {
            cacheSlots[nCacheHand].bUsed = false;
            nCacheHand = static_cast<unsigned>((nCacheHand + 1) % cacheSlots.size());
        }
        slot = nCacheHand;
        nCacheHand = static_cast<unsigned>((nCacheHand + 1) % cacheSlots.size());
        if (cacheSlots[slot].lPos >= 0) cacheIndex.erase(cacheSlots[slot].lPos);
        cacheSlots[slot] = CacheSlot{};
        unsigned want = nCacheBlock;
        if (static_cast<int64_t>(block) + want > kMaxStreamPosition)
            want = static_cast<unsigned>(kMaxStreamPosition - block);
        unsigned got = 0;
        try {
            if (Seek(block, FILE_BEGIN) == CAMFILE_BAD_POSITION) return false;
            uint8_t* target = cacheData.get() + static_cast<size_t>(slot) * nCacheBlock;
            while (got < want) {
                unsigned n = Read(target + got, want - got);
                if (n == 0) break;
                got += n;
            }
        } catch (CLumoraFileException* e) {
            e->Release();
            NoteReadFailure_v();
            return false;
        }
        if (got == 0) {
            NoteEmptyRead_v(block);
            return false;
        }
        cacheSlots[slot].lPos = block;
        cacheSlots[slot].nLength = got;
        cacheIndex[block] = slot;
    }
    CacheSlot& entry = cacheSlots[slot];
    entry.bUsed = true;
    const int64_t offset = position - block;
    if (offset >= entry.nLength) return false;  // past the end of the file
    pData = cacheData.get() + static_cast<size_t>(slot) * nCacheBlock;
    lBufferPos = block;
    pNext = pData + offset;
    pEnd = pData + entry.nLength;
    return true;
}
