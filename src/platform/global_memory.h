// Movable memory blocks as the library sees them: allocate, resize, lock,
// unlock, size and free, the calls that can fail returning a Status. The
// blocks are those of the global-memory interface (on Windows the system's),
// so a block handed to a host, or taken from one, is the very block the
// host's own calls make and free: MemoryBlock holds the host's handle value.
//
// Above the calls, the RAII holders: a block that is freed when its holder
// goes unless it was handed on, and a lock that is undone when its guard goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/status.h"

namespace lmr::platform {

// One movable block; `value` is the handle a host sees. A default block is
// no block.
struct MemoryBlock {
    void* value = nullptr;
    explicit operator bool() const noexcept { return value != nullptr; }
    bool operator==(const MemoryBlock& other) const noexcept { return value == other.value; }
};

// What a new block's bytes are.
enum class BlockFill : std::uint8_t { Any, Zeros };

// A new movable block of `bytes` bytes; a block of 0 bytes is valid but
// cannot be locked. Fails (NoMemory) when there is no memory; *block is
// then no block.
Status BlockAllocate(std::size_t bytes, BlockFill fill, MemoryBlock* block) noexcept;
// Gives an unlocked block a new size, keeping its bytes; the block may move.
// On failure the block is as it was.
Status BlockResize(MemoryBlock* block, std::size_t bytes) noexcept;
// The block's first byte, its lock count raised by one. Fails for no block,
// a freed or foreign one, and one of 0 bytes.
Status BlockLock(MemoryBlock block, void** data) noexcept;
// Lowers the lock count raised by BlockLock.
void BlockUnlock(MemoryBlock block) noexcept;
// The size as allocated; 0 for a bad block.
std::size_t BlockSize(MemoryBlock block) noexcept;
// Frees the block; no block is ignored.
void BlockFree(MemoryBlock block) noexcept;

}  // namespace lmr::platform

namespace lmr {

// Owns one memory block.
class CMemoryBlock {
  public:
    using Block = platform::MemoryBlock;

    CMemoryBlock() noexcept = default;
    explicit CMemoryBlock(Block block) noexcept : block_(block) {}
    ~CMemoryBlock() { Free(); }

    CMemoryBlock(CMemoryBlock&& other) noexcept : block_(std::exchange(other.block_, Block{})) {}
    CMemoryBlock& operator=(CMemoryBlock&& other) noexcept {
        if (this != &other) {
            Free();
            block_ = std::exchange(other.block_, Block{});
        }
        return *this;
    }
    CMemoryBlock(const CMemoryBlock&) = delete;
    CMemoryBlock& operator=(const CMemoryBlock&) = delete;

    // A new block of `bytes` in place of the one held.
    Status Allocate(std::size_t bytes,
                    platform::BlockFill fill = platform::BlockFill::Any) noexcept {
        Free();
        return platform::BlockAllocate(bytes, fill, &block_);
    }

    Block Get() const noexcept { return block_; }
    explicit operator bool() const noexcept { return static_cast<bool>(block_); }
    std::size_t Size() const noexcept { return platform::BlockSize(block_); }

    // Hands the block on: whoever takes it frees it.
    Block Release() noexcept { return std::exchange(block_, Block{}); }

    void Free() noexcept {
        platform::BlockFree(block_);
        block_ = Block{};
    }

    // Gives the (unlocked) block a new size, keeping its bytes; on failure
    // the block is as it was.
    Status Resize(std::size_t bytes) noexcept { return platform::BlockResize(&block_, bytes); }

  private:
    Block block_;
};

// Holds one lock of a block; the block must outlive it.
class CBlockLock {
  public:
    CBlockLock() noexcept = default;
    ~CBlockLock() { Unlock(); }
    CBlockLock(const CBlockLock&) = delete;
    CBlockLock& operator=(const CBlockLock&) = delete;

    // Locks `block`, after giving up the lock held before; on failure
    // nothing is held.
    Status Lock(platform::MemoryBlock block) noexcept {
        Unlock();
        void* data = nullptr;
        Status locked = platform::BlockLock(block, &data);
        if (locked.ok()) {
            block_ = block;
            pData = data;
        }
        return locked;
    }

    void Unlock() noexcept {
        if (pData != nullptr) platform::BlockUnlock(block_);
        block_ = platform::MemoryBlock{};
        pData = nullptr;
    }

    void* Data() const noexcept { return pData; }
    template <typename T>
    T* As() const noexcept {
        return static_cast<T*>(pData);
    }
    explicit operator bool() const noexcept { return pData != nullptr; }

  private:
    platform::MemoryBlock block_;
    void* pData = nullptr;
};

}  // namespace lmr
