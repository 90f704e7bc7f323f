/*
 * Reads a file through a window, pNext to pEnd, that lies either in one read-ahead buffer or, when
 * nCacheBytes is not 0, in a cached block. lBufferPos is the file position of pData, the window's
 * first byte, so the stream's position is computed from the window while the file itself may stand
 * elsewhere. GetByte and ReadItems refill an empty window; seeks reuse it where they can. End and
 * failure look alike to those readers, and readFailure tells them apart until Close clears it.
 */
#include <cstring>
#include <new>
#include <utility>

#include "io/file_streams.h"
#include "io/stream_seek.h"

using lmr::io::FileOrigin;
using lmr::io::kMaxStreamPosition;

namespace {

// The block cache reads at least this much at a time: the short random reads
// it serves come in runs along the file, and one read of 4 KiB costs about
// what one of 1 KiB does.
constexpr unsigned kCacheBlockAtLeast = 4096;

lmr::Status NoBuffer() {
    return lmr::Status::Fail(lmr::Fault::NoMemory, "not enough memory for the read buffer");
}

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

// The lock goes before the memory it holds, and every pointer into that memory is cleared with it.
void CFileInputStream::FreeBuffer_v() {
    lockBuffer.Unlock();
    hBuffer.Free();
    pBuffer = pNext = pEnd = pData = nullptr;
}

// Allocates the buffer on first use, then fills it from the file's current position. False means
// either the end or a failure; only a failure is noted.
bool CFileInputStream::Refill_b() {
    if (pBuffer == nullptr) {
        FreeBuffer_v();
        if (!hBuffer.Allocate(nBufferSize + 1).ok()) {
            NoteReadFailure_v(NoBuffer());
            return false;
        }
        if (!lockBuffer.Lock(hBuffer.Get()).ok()) {
            FreeBuffer_v();
            NoteReadFailure_v(NoBuffer());
            return false;
        }
        pBuffer = lockBuffer.As<uint8_t>();
    }
    // Emptied before the file is asked, so that after a failed refill Tell takes the position from
    // the file instead of a stale window.
    pNext = pEnd = nullptr;
    unsigned position = 0;
    if (!GetPosition(&position).ok()) return false;  // noted by GetPosition
    if (position >= kMaxStreamPosition) return false;
    // Keep every buffered position within the signed 32-bit range.
    unsigned want = nBufferSize;
    if (static_cast<int64_t>(position) + want > kMaxStreamPosition)
        want = static_cast<unsigned>(kMaxStreamPosition - position);
    unsigned got = 0;
    lmr::Status read = Read(pBuffer, want, &got);
    if (got == 0) {
        NoteEmptyRead_v(position, std::move(read));
        return false;
    }
    lBufferPos = static_cast<int32_t>(position);
    pData = pNext = pBuffer;
    pEnd = pBuffer + got;
    return true;
}

// Keeps the first failure, since later ones are often its consequences.
void CFileInputStream::NoteReadFailure_v(lmr::Status failure) {
    if (failure.ok()) return;
    if (readFailure.ok()) readFailure = std::move(failure);
}

// Decides whether a read without bytes was the real end. With a length of 4096, nothing at
// position 4096 is the end, but nothing at 1024 is noted as a truncated file.
void CFileInputStream::NoteEmptyRead_v(int64_t position, lmr::Status read) {
    if (!read.ok()) {
        NoteReadFailure_v(std::move(read));
        return;
    }
    unsigned length = 0;
    lmr::Status measured = GetLength(&length);
    if (!measured.ok()) {
        NoteReadFailure_v(std::move(measured));
    } else if (position < static_cast<int64_t>(length)) {
        NoteReadFailure_v(
            lmr::Status::Fail(lmr::Fault::Truncated, "the file ended before its length", strName));
    }
}

// Notes failures but does not touch the window. Code that moves the file for good must clear pNext
// and pEnd itself, or buffered bytes would be taken for those at the new position.
lmr::Status CFileInputStream::Seek(int32_t offset, unsigned origin, unsigned* position) {
    lmr::Status sought = CCamFile::Seek(offset, origin, position);
    if (!sought.ok()) NoteReadFailure_v(sought);
    return sought;
}

lmr::Status CFileInputStream::GetPosition(unsigned* position) {
    lmr::Status told = CCamFile::GetPosition(position);
    if (!told.ok()) NoteReadFailure_v(told);
    return told;
}

unsigned char CFileInputStream::GetByte() {
    if (pNext < pEnd) return *pNext++;  // both null while nothing is buffered
    if (!(nCacheBytes != 0 ? RefillCached_b() : Refill_b())) return 0;
    return *pNext++;
}

// Takes what the window still holds, then either goes through cached blocks or reads straight into
// target. Only whole items are counted: 10 bytes delivered for items of 4 return 2, though the
// position has moved by 10.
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
        // Without the cache the file already stands at pEnd, so direct reads continue where the
        // window stopped. The window must go because its positions no longer match the file's.
        pNext = pEnd = nullptr;
        while (delivered < n) {
            unsigned got = 0;
            lmr::Status read = Read(out + delivered, n - delivered, &got);
            if (!read.ok()) NoteReadFailure_v(std::move(read));
            if (got == 0) break;
            delivered += got;
        }
    }
    return delivered / size;
}

int CFileInputStream::StreamSeek(int32_t offset, int origin) {
    if (pNext == nullptr && nCacheBytes == 0)
        return Seek(offset, FileOrigin(origin), nullptr).ok() ? 0 : -1;
    int64_t target;
    if (origin == STREAM_SEEK_SET) {
        target = offset;
    } else if (origin == STREAM_SEEK_CUR) {
        // The file usually stands ahead of the stream by the unread bytes, so a relative seek
        // starts from Tell.
        const int32_t here = Tell();
        if (here < 0) return -1;
        target = static_cast<int64_t>(here) + offset;
    } else {
        unsigned length = 0;
        if (!GetLength(&length).ok()) return -1;
        target = static_cast<int64_t>(length) + offset;
    }
    if (target < 0 || target > kMaxStreamPosition) return -1;
    int64_t buffered = pEnd - pData;
    // A target inside the window moves only pNext. With lBufferPos 1024 and 1024 bytes buffered,
    // 1500 becomes pData + 476, while 2048 is just outside.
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
    return Seek(static_cast<int32_t>(target), CAMFILE_BEGIN, nullptr).ok() ? 0 : -1;
}

// The window answers first, then the target a cached seek left behind, and last the file itself.
int32_t CFileInputStream::Tell() {
    if (pNext != nullptr) return lBufferPos + static_cast<int32_t>(pNext - pData);
    if (nCacheBytes != 0) return lCachedTarget;
    unsigned position = 0;
    if (!GetPosition(&position).ok()) return -1;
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
        // Tell has to come before this call, which clears a window lying in the cache.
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
    // The block may move when resized, so it is unlocked and pBuffer dropped first. nBufferSize
    // changes only after the new lock succeeds.
    lockBuffer.Unlock();
    pBuffer = nullptr;
    if (!hBuffer.Resize(size + 1).ok()) {
        // Go on without a buffer; the next refill allocates one of the old size.
        FreeBuffer_v();
        return;
    }
    if (!lockBuffer.Lock(hBuffer.Get()).ok()) {
        FreeBuffer_v();
        return;
    }
    pBuffer = lockBuffer.As<uint8_t>();
    nBufferSize = size;
}

// Discards the noted failure, so it must be examined before closing. The cached blocks are
// forgotten because they would otherwise be served for the next file opened.
lmr::Status CFileInputStream::Close() {
    pNext = pEnd = nullptr;
    DropCache_v();
    lCachedTarget = 0;
    readFailure = lmr::Status::Ok();
    return CCamFile::Close();
}

void CFileInputStream::DropCache_v() {
    cacheIndex.clear();
    for (CacheSlot& slot : cacheSlots) slot = CacheSlot{};
    // A window in the plain buffer survives; one that points into the cache is cleared with its
    // block.
    if (pData != pBuffer) pNext = pEnd = pData = nullptr;
    // A block size of 0 never matches, which makes the next RefillCached_b set up the slots again.
    nCacheBlock = 0;
}

// Switches between the two ways of reading while keeping the stream's position; 0 bytes turns the
// cache off. The position is taken before the window is cleared.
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
        // Cached reads leave the file after the last block fetched, so it is put back where the
        // stream stands.
        static_cast<void>(Seek(position, CAMFILE_BEGIN, nullptr));  // noted by Seek
    }
}

bool CFileInputStream::RefillCached_b() {
    // Where the next byte lies: after the buffered range, or where a seek left it.
    int64_t position = pNext != nullptr ? lBufferPos + (pEnd - pData) : lCachedTarget;
    pNext = pEnd = nullptr;
    // Stored before anything can fail, because with the window empty Tell answers from here.
    lCachedTarget = static_cast<int32_t>(position);
    if (position >= kMaxStreamPosition) return false;
    const unsigned blockSize = nBufferSize > kCacheBlockAtLeast ? nBufferSize : kCacheBlockAtLeast;
    if (nCacheBlock != blockSize || cacheData == nullptr) {
        DropCache_v();
        nCacheBlock = blockSize;
        // A cache of 65536 bytes with blocks of 8192 gets 8 slots. Two is the minimum, even if
        // that exceeds nCacheBytes.
        size_t slots = nCacheBytes / nCacheBlock;
        if (slots < 2) slots = 2;
        cacheSlots.assign(slots, CacheSlot{});
        cacheData.reset(new (std::nothrow) uint8_t[slots * nCacheBlock]);
        if (cacheData == nullptr) {
            cacheSlots.clear();
            NoteReadFailure_v(NoBuffer());
            return false;
        }
        cacheIndex.reserve(slots);
        nCacheHand = 0;
    }
    // Blocks start at multiples of the block size: with 4096, position 10000 belongs to the block
    // at 8192, offset 1808.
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
        // The old block leaves the index before its bytes are overwritten; if the read then fails,
        // no entry leads to the damaged slot.
        if (cacheSlots[slot].lPos >= 0) cacheIndex.erase(cacheSlots[slot].lPos);
        cacheSlots[slot] = CacheSlot{};
        unsigned want = nCacheBlock;
        if (static_cast<int64_t>(block) + want > kMaxStreamPosition)
            want = static_cast<unsigned>(kMaxStreamPosition - block);
        unsigned got = 0;
        if (!Seek(block, CAMFILE_BEGIN, nullptr).ok()) return false;  // noted by Seek
        uint8_t* target = cacheData.get() + static_cast<size_t>(slot) * nCacheBlock;
        lmr::Status read;
        // A read may deliver less than asked, so the block is filled until it is complete or
        // nothing more comes.
        while (got < want) {
            unsigned n = 0;
            read = Read(target + got, want - got, &n);
            if (n == 0) break;
            got += n;
        }
        if (got == 0) {
            NoteEmptyRead_v(block, std::move(read));
            return false;
        }
        // Bytes that arrived before a failure are still cached and delivered; the failure is noted
        // beside them.
        if (!read.ok()) NoteReadFailure_v(std::move(read));
        cacheSlots[slot].lPos = block;
        cacheSlots[slot].nLength = got;
        cacheIndex[block] = slot;
    }
    CacheSlot& entry = cacheSlots[slot];
    entry.bUsed = true;
    const int64_t offset = position - block;
    // In a file of 10000 bytes the block at 8192 holds 1808, so position 10000 stops here without
    // another read.
    if (offset >= entry.nLength) return false;  // past the end of the file
    // The window points into the slot without copying, so it must be emptied before the slot is
    // reused, as is done at the start of each refill.
    pData = cacheData.get() + static_cast<size_t>(slot) * nCacheBlock;
    lBufferPos = block;
    pNext = pData + offset;
    pEnd = pData + entry.nLength;
    return true;
}
