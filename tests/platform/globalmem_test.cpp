// Global memory blocks: handles, lock counts, sizes, reallocation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "support/platform_shims/fault_injection.h"
#include "platform/win32.h"

namespace {

// True for n == 0, as there is no byte that could differ.
bool AllBytesAre(const void* p, size_t n, unsigned char value) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != value) return false;
    return true;
}

// Sends several kinds of bad handle through the lock, unlock, size, reallocate, flags and free
// calls. They must report an error by value and leave the one live block alone.
TEST(GlobalMemory, BadHandlesFailWithTheWin32Values) {
    HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 16);
    ASSERT_NE(freed, nullptr);
    ASSERT_EQ(GlobalFree(freed), nullptr);
    HGLOBAL freedFixed = GlobalAlloc(GMEM_FIXED, 16);
    ASSERT_EQ(GlobalFree(freedFixed), nullptr);
    HGLOBAL live = GlobalAlloc(GMEM_MOVEABLE, 16);
    // Leaves the live block with a lock count of 1, which is compared again after the loop.
    void* livePointer = GlobalLock(live);  // a pointer is not a movable block's handle
    int onStack = 0;

    struct {
        const char* szName;
        HGLOBAL handle;
    } const cases[] = {
        {"null", nullptr},
        {"made up", reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(0x1234))},
        {"freed movable", freed},
        {"freed fixed", freedFixed},
        {"stack address", &onStack},
        {"locked pointer of a movable block", livePointer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        // Cleared so that the ERROR_INVALID_HANDLE below must come from GlobalLock and not from
        // the previous row.
        SetLastError(NO_ERROR);
        EXPECT_EQ(GlobalLock(c.handle), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(GlobalUnlock(c.handle));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(GlobalSize(c.handle), 0u);
        EXPECT_EQ(GlobalReAlloc(c.handle, 32, GMEM_MOVEABLE), nullptr);
        EXPECT_EQ(GlobalFlags(c.handle), GMEM_INVALID_HANDLE);
        EXPECT_EQ(GlobalFree(c.handle), c.handle);  // failure returns the handle
    }
    EXPECT_EQ(GlobalFlags(live), 1u);  // the live block was never touched
    GlobalUnlock(live);
    EXPECT_EQ(GlobalFree(live), nullptr);
}

TEST(GlobalMemory, MovableBlocksCountLocks) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 100u);
    EXPECT_EQ(GlobalFlags(h), 0u);
    void* p1 = GlobalLock(h);
    void* p2 = GlobalLock(h);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1, p2);
    EXPECT_NE(p1, h);  // the handle is not the address
    // The lock count is only a part of the flags value, so it is masked out.
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);

    EXPECT_TRUE(GlobalUnlock(h));  // still locked once
    // Set to an error on purpose: the NO_ERROR checked below must then have been written by
    // GlobalUnlock itself. FALSE alone does not tell the last unlock from an unlock too many.
    SetLastError(ERROR_INVALID_HANDLE);
    EXPECT_FALSE(GlobalUnlock(h));  // reached 0: FALSE with NO_ERROR
    EXPECT_EQ(GetLastError(), NO_ERROR);
    EXPECT_FALSE(GlobalUnlock(h));  // not locked any more
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, FixedBlocksAreTheirOwnAddress) {
    // GPTR combines a fixed block with zero filling, so the handle can be read directly as memory.
    HGLOBAL h = GlobalAlloc(GPTR, 64);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalLock(h), h);
    EXPECT_TRUE(AllBytesAre(h, 64, 0));
    EXPECT_EQ(GlobalFlags(h), 0u);  // fixed blocks keep no lock count
    EXPECT_TRUE(GlobalUnlock(h));
    EXPECT_EQ(GlobalSize(h), 64u);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, ZeroInitClearsTheBlock) {
    HGLOBAL h = GlobalAlloc(GHND, 4096);
    ASSERT_NE(h, nullptr);
    void* p = GlobalLock(h);
    EXPECT_TRUE(AllBytesAre(p, 4096, 0));
    GlobalUnlock(h);
    GlobalFree(h);
}

TEST(GlobalMemory, ReAllocKeepsDataZeroFillsGrowthAndMoves) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 1000);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    memset(p, 0xAB, 1000);
    GlobalUnlock(h);

    // A movable block keeps its handle when it grows, but its address may change, so p is fetched
    // again with GlobalLock. Of the 3000 bytes the first 1000 are old data and the other 2000 are
    // new zeros.
    EXPECT_EQ(GlobalReAlloc(h, 3000, GMEM_MOVEABLE | GMEM_ZEROINIT), h);  // same handle
    EXPECT_EQ(GlobalSize(h), 3000u);
    p = static_cast<unsigned char*>(GlobalLock(h));
    EXPECT_TRUE(AllBytesAre(p, 1000, 0xAB));
    EXPECT_TRUE(AllBytesAre(p + 1000, 2000, 0));

    // Locked and not allowed to move: growth fails and nothing changes.
    EXPECT_EQ(GlobalReAlloc(h, 100000, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(GlobalSize(h), 3000u);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
    // p may still be used here because the refused call did not move the block.
    EXPECT_TRUE(AllBytesAre(p, 1000, 0xAB));
    // GMEM_MOVEABLE lets even a locked block move, keeping its lock.
    EXPECT_EQ(GlobalReAlloc(h, 8192, GMEM_MOVEABLE), h);
    // The address from before the move must not be used any more. Locking again returns the new
    // one and raises the count from 1 to 2, so two unlocks follow.
    p = static_cast<unsigned char*>(GlobalLock(h));
    EXPECT_TRUE(AllBytesAre(p, 1000, 0xAB));
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
    GlobalUnlock(h);
    GlobalUnlock(h);

    // Shrinking keeps the first bytes.
    EXPECT_EQ(GlobalReAlloc(h, 10, GMEM_MOVEABLE), h);
    EXPECT_EQ(GlobalSize(h), 10u);
    p = static_cast<unsigned char*>(GlobalLock(h));
    EXPECT_TRUE(AllBytesAre(p, 10, 0xAB));
    GlobalUnlock(h);
    GlobalFree(h);
}

TEST(GlobalMemory, FixedBlocksGrowOnlyWhenAllowedToMove) {
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, 32);
    memset(h, 0x5A, 32);
    EXPECT_EQ(GlobalReAlloc(h, 4096, GMEM_ZEROINIT), nullptr);
    EXPECT_EQ(GlobalSize(h), 32u);
    // The address of a fixed block is its handle, so moving it gives a new handle and ends the old
    // one; a caller must go on with the returned value.
    HGLOBAL moved = GlobalReAlloc(h, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT);
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(AllBytesAre(moved, 32, 0x5A));
    EXPECT_TRUE(AllBytesAre(static_cast<unsigned char*>(moved) + 32, 4096 - 32, 0));
    EXPECT_NE(moved, h);
    EXPECT_EQ(GlobalSize(h), 0u);  // the old address is no block now
    EXPECT_EQ(GlobalFree(moved), nullptr);
}

TEST(GlobalMemory, ModifyTurnsAFixedBlockMovable) {
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, 8);
    memcpy(h, "lumora!", 8);
    // With GMEM_MODIFY the size argument 0 does not shrink the block: the seven characters and
    // their terminator are still there afterwards.
    HGLOBAL m = GlobalReAlloc(h, 0, GMEM_MODIFY | GMEM_MOVEABLE);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m, h);
    EXPECT_EQ(GlobalSize(h), 0u);
    char* p = static_cast<char*>(GlobalLock(m));
    EXPECT_STREQ(p, "lumora!");
    EXPECT_EQ(GlobalFlags(m) & GMEM_LOCKCOUNT, 1u);
    EXPECT_EQ(GlobalFree(m), nullptr);  // a locked block can be freed
}

TEST(GlobalMemory, ZeroSizeBlocks) {
    // Movable: a discarded block, valid but without memory until reallocated.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DISCARDED);
    EXPECT_EQ(GlobalFlags(h) & GMEM_DISCARDED, GMEM_DISCARDED);
    // The discarded block gets memory again under the same handle.
    EXPECT_EQ(GlobalReAlloc(h, 16, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
    void* p = GlobalLock(h);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllBytesAre(p, 16, 0));
    // Size 0 discards only an unlocked block.
    EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MOVEABLE), nullptr);
    GlobalUnlock(h);
    // Once unlocked, the same request succeeds. The handle stays valid without memory and still
    // has to be freed.
    EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MOVEABLE), h);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalFree(h), nullptr);

    // Fixed: a usable, empty block.
    HGLOBAL f = GlobalAlloc(GMEM_FIXED, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GlobalLock(f), f);
    EXPECT_EQ(GlobalSize(f), 0u);
    EXPECT_EQ(GlobalFree(f), nullptr);
}

TEST(GlobalMemory, AbsurdRequestsFailWithoutHarm) {
    SetLastError(NO_ERROR);
    // Adding anything to SIZE_MAX, such as a header or rounding, wraps round to a small number, so
    // a size has to be checked before it is added to.
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, SIZE_MAX), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 0x80000000u), nullptr);
    EXPECT_EQ(GlobalAlloc(0x0001u, 16), nullptr);  // not a valid flag
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    memcpy(GlobalLock(h), "abc", 4);
    GlobalUnlock(h);
    // A failed reallocation leaves the block with its handle, size and content, and the caller
    // still has to free it.
    EXPECT_EQ(GlobalReAlloc(h, SIZE_MAX, GMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GlobalSize(h), 4u);
    EXPECT_STREQ(static_cast<char*>(GlobalLock(h)), "abc");
    GlobalUnlock(h);
    GlobalFree(h);
}

TEST(GlobalMemory, InjectedAllocationFailure) {
    // The 2 makes the second allocation fail, while the first and third go through.
    lmr::platform::InjectFault(lmr::platform::FaultCall::GlobalAlloc, 2, ERROR_NOT_ENOUGH_MEMORY);
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 8);
    HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 8);
    HGLOBAL c = GlobalAlloc(GMEM_MOVEABLE, 8);
    // There is no fixture here to clear the faults, so the test does it itself before the next one
    // runs.
    lmr::platform::ClearFaults();
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    GlobalFree(a);
    GlobalFree(c);
}

}  // namespace
