// Win32 global memory: fixed and movable blocks with lock counts.
//
// Every block is recorded in one table under its handle, so a null, freed or
// made-up handle is recognised and never followed. A fixed block's handle is
// its address, as on Windows. A movable block's handle is an odd number that
// no allocation can return, so it can never be mistaken for an address.
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <new>
#include <unordered_map>

#include "lumora/globalmem.h"
#include "platform/posix/kernel_object.h"

using namespace lmr::platform::posix;

namespace {

// Larger requests fail as they would in a 32-bit process.
constexpr size_t kMaxBlockSize = 0x7FFFFFFF;
constexpr unsigned kMaxLockCount = GMEM_LOCKCOUNT;

struct GlobalBlock {
    unsigned char* pData = nullptr;  // null while discarded
    size_t nSize = 0;
    size_t nCapacity = 0;
    unsigned nLocks = 0;
    bool bMovable = false;
    bool bDiscardable = false;
};

struct BlockTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, GlobalBlock> blocks;
    uintptr_t nNextToken = 1;
};

BlockTable& Table() {
    static auto* table = new BlockTable();
    return *table;
}

unsigned char* AllocateBytes(size_t size, bool zero) {
    const size_t n = size == 0 ? 1 : size;
    return static_cast<unsigned char*>(zero ? ::calloc(1, n) : ::malloc(n));
}

uintptr_t NewToken(BlockTable& table) {
    uintptr_t token;
    do {
        token = (table.nNextToken++ << 4) | 0x5;
    } while (table.blocks.count(token) != 0);
    return token;
}

GlobalBlock* Find(BlockTable& table, HGLOBAL handle) {
    if (handle == nullptr) return nullptr;
    auto it = table.blocks.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.blocks.end() ? nullptr : &it->second;
}

// Moves the block's contents into a new allocation of `size` bytes.
bool MoveBlock(GlobalBlock& block, size_t size, bool zero) {
    unsigned char* p = AllocateBytes(size, false);
    if (p == nullptr) return false;
    const size_t keep = block.pData ? (block.nSize < size ? block.nSize : size) : 0;
    if (keep) memcpy(p, block.pData, keep);
    if (zero && size > keep) memset(p + keep, 0, size - keep);
    ::free(block.pData);
    block.pData = p;
    block.nSize = size;
    block.nCapacity = size;
    return true;
}

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(unsigned int flags, size_t bytes) {
    if (flags & ~GMEM_VALID_FLAGS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bytes > kMaxBlockSize) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    GlobalBlock block;
    block.bMovable = (flags & GMEM_MOVEABLE) != 0;
    block.bDiscardable = block.bMovable && (flags & GMEM_DISCARDABLE) != 0;
    // A movable block of 0 bytes starts out discarded, as on Windows.
    if (!(block.bMovable && bytes == 0)) {
        block.pData = AllocateBytes(bytes, (flags & GMEM_ZEROINIT) != 0);
        if (block.pData == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        block.nSize = bytes;
        block.nCapacity = bytes;
    }
    BlockTable& table = Table();
    try {
        std::lock_guard<std::mutex> lock(table.mutex);
        const uintptr_t key =
            block.bMovable ? NewToken(table) : reinterpret_cast<uintptr_t>(block.pData);
        table.blocks.emplace(key, block);
        return reinterpret_cast<HGLOBAL>(key);
    } catch (...) {
        ::free(block.pData);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

void* GlobalLock(HGLOBAL handle) {
    BlockTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    GlobalBlock* block = Find(table, handle);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (block->pData == nullptr) {
        SetLastError(ERROR_DISCARDED);
        return nullptr;
    }
    if (block->bMovable && block->nLocks < kMaxLockCount) ++block->nLocks;
    return block->pData;
}

int GlobalUnlock(HGLOBAL handle) {
    BlockTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    GlobalBlock* block = Find(table, handle);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!block->bMovable) return TRUE;  // fixed blocks have no lock count
    if (block->nLocks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    if (--block->nLocks == 0) {
        SetLastError(NO_ERROR);
        return FALSE;
    }
    return TRUE;
}

size_t GlobalSize(HGLOBAL handle) {
    BlockTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    GlobalBlock* block = Find(table, handle);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return block->pData ? block->nSize : 0;
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, size_t bytes, unsigned int flags) {
    BlockTable& table = Table();
    std::unique_lock<std::mutex> lock(table.mutex);
    GlobalBlock* block = Find(table, handle);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (flags & GMEM_MODIFY) {
        // Attributes only; the size is ignored.
        if (!block->bMovable && (flags & GMEM_MOVEABLE)) {
            try {
                const uintptr_t token = NewToken(table);
                GlobalBlock moved = *block;
                moved.bMovable = true;
                moved.bDiscardable = (flags & GMEM_DISCARDABLE) != 0;
                table.blocks.emplace(token, moved);
                table.blocks.erase(reinterpret_cast<uintptr_t>(handle));
                return reinterpret_cast<HGLOBAL>(token);
            } catch (...) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
        }
        if (block->bMovable) block->bDiscardable = (flags & GMEM_DISCARDABLE) != 0;
        return handle;
    }
    if (bytes > kMaxBlockSize) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const bool zero = (flags & GMEM_ZEROINIT) != 0;

    if (block->bMovable) {
        if (bytes == 0) {
            // Size 0 discards an unlocked movable block; the handle stays valid.
            if (block->nLocks != 0) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            ::free(block->pData);
            block->pData = nullptr;
            block->nSize = block->nCapacity = 0;
            return handle;
        }
        if (block->nLocks != 0 && !(flags & GMEM_MOVEABLE)) {
            // Locked and not allowed to move: only in place.
            if (block->pData == nullptr || bytes > block->nCapacity) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            if (zero && bytes > block->nSize)
                memset(block->pData + block->nSize, 0, bytes - block->nSize);
            block->nSize = bytes;
            return handle;
        }
        if (!MoveBlock(*block, bytes, zero)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        return handle;
    }

    // Fixed: in place while it fits, otherwise only when allowed to move, and
    // then the handle (the address) changes.
    if (bytes <= block->nCapacity) {
        if (zero && bytes > block->nSize)
            memset(block->pData + block->nSize, 0, bytes - block->nSize);
        block->nSize = bytes;
        return handle;
    }
    if (!(flags & GMEM_MOVEABLE)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    GlobalBlock moved = *block;
    if (!MoveBlock(moved, bytes, zero)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    try {
        table.blocks.erase(reinterpret_cast<uintptr_t>(handle));
        table.blocks.emplace(reinterpret_cast<uintptr_t>(moved.pData), moved);
    } catch (...) {
        // The old entry is gone and the new one could not be recorded: the
        // block cannot be reached any more, so give it back.
        ::free(moved.pData);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return reinterpret_cast<HGLOBAL>(moved.pData);
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    if (handle == nullptr) return nullptr;
    BlockTable& table = Table();
    unsigned char* data = nullptr;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.blocks.find(reinterpret_cast<uintptr_t>(handle));
        if (it == table.blocks.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return handle;
        }
        data = it->second.pData;
        table.blocks.erase(it);
    }
    ::free(data);
    return nullptr;
}

unsigned int GlobalFlags(HGLOBAL handle) {
    BlockTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    GlobalBlock* block = Find(table, handle);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GMEM_INVALID_HANDLE;
    }
    unsigned flags = block->nLocks;
    if (block->bDiscardable) flags |= GMEM_DISCARDABLE;
    if (block->bMovable && block->pData == nullptr) flags |= GMEM_DISCARDED;
    return flags;
}

}  // extern "C"
