// Movable memory blocks held the RAII way: a block that is freed when its
// holder goes unless it was handed on, and a lock that is undone when its
// guard goes. Both sit directly on the Win32 calls, so a block handed to a
// host is exactly the block GlobalAlloc made.
#pragma once

#include <utility>

#include "lumora/globalmem.h"

namespace lmr {

// Owns one memory block.
class CGlobalBlock {
  public:
    CGlobalBlock() noexcept = default;
    explicit CGlobalBlock(HGLOBAL block) noexcept : hBlock(block) {}
    ~CGlobalBlock() { Free(); }

    CGlobalBlock(CGlobalBlock&& other) noexcept : hBlock(std::exchange(other.hBlock, nullptr)) {}
    CGlobalBlock& operator=(CGlobalBlock&& other) noexcept {
        if (this != &other) {
            Free();
            hBlock = std::exchange(other.hBlock, nullptr);
        }
        return *this;
    }
    CGlobalBlock(const CGlobalBlock&) = delete;
    CGlobalBlock& operator=(const CGlobalBlock&) = delete;

    // A new block of `bytes` with GlobalAlloc's `flags`; empty when there is
    // no memory (GetLastError says why).
    static CGlobalBlock Allocate(unsigned int flags, size_t bytes) noexcept {
        return CGlobalBlock(GlobalAlloc(flags, bytes));
    }

    HGLOBAL Get() const noexcept { return hBlock; }
    explicit operator bool() const noexcept { return hBlock != nullptr; }

    // Hands the block on: whoever takes it frees it.
    HGLOBAL Release() noexcept { return std::exchange(hBlock, nullptr); }

    void Free() noexcept {
        if (hBlock != nullptr) GlobalFree(hBlock);
        hBlock = nullptr;
    }

    // Gives the (unlocked) block a new size, keeping its bytes. False, with
    // the block as it was, when there is no memory.
    bool Resize(size_t bytes, unsigned int flags) noexcept {
        HGLOBAL resized = GlobalReAlloc(hBlock, bytes, flags);
        if (resized == nullptr) return false;
        hBlock = resized;
        return true;
    }

  private:
    HGLOBAL hBlock = nullptr;
};

// Holds one lock of a block; the block must outlive it.
class CGlobalLock {
  public:
    CGlobalLock() noexcept = default;
    explicit CGlobalLock(HGLOBAL block) noexcept { Lock(block); }
    ~CGlobalLock() { Unlock(); }
    CGlobalLock(const CGlobalLock&) = delete;
    CGlobalLock& operator=(const CGlobalLock&) = delete;

    // Locks `block`, after giving up the lock held before: its address, or
    // null when it cannot be locked (a bad handle, a discarded block).
    void* Lock(HGLOBAL block) noexcept {
        Unlock();
        pData = GlobalLock(block);
        if (pData != nullptr) hBlock = block;
        return pData;
    }

    void Unlock() noexcept {
        if (pData != nullptr) GlobalUnlock(hBlock);
        hBlock = nullptr;
        pData = nullptr;
    }

    void* Data() const noexcept { return pData; }
    template <typename T>
    T* As() const noexcept {
        return static_cast<T*>(pData);
    }
    explicit operator bool() const noexcept { return pData != nullptr; }

  private:
    HGLOBAL hBlock = nullptr;
    void* pData = nullptr;
};

}  // namespace lmr
