// Movable memory blocks: the calls, with the host's handle under them, and
// the holders (a block is freed when its holder goes unless it was handed
// on, a lock is undone when its guard goes).
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "lumora/globalmem.h"
#include "platform/global_memory.h"

namespace {

using lmr::CBlockLock;
using lmr::CMemoryBlock;
using lmr::Fault;
using lmr::platform::BlockFill;
using lmr::platform::MemoryBlock;

// A MemoryBlock carries the host's own handle in value, so this cast lets the tests question the
// host about a block behind the library's back, or free one themselves.
HGLOBAL Handle(MemoryBlock block) {
    return static_cast<HGLOBAL>(block.value);
}

// GlobalFlags returns the lock count in its low bits with other flags above them, hence the mask.
// A freed handle gives GMEM_INVALID_HANDLE, which masks to 0, so a count of 0 does not prove that
// the block still exists.
unsigned LockCount(MemoryBlock block) {
    return GlobalFlags(Handle(block)) & GMEM_LOCKCOUNT;
}

TEST(MemoryBlock, IsTheHostsBlock) {
    MemoryBlock zeros;
    ASSERT_TRUE(lmr::platform::BlockAllocate(32, BlockFill::Zeros, &zeros).ok());
    EXPECT_EQ(GlobalSize(Handle(zeros)), 32u);
    EXPECT_EQ(lmr::platform::BlockSize(zeros), 32u);
    const auto* bytes = static_cast<const unsigned char*>(GlobalLock(Handle(zeros)));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(bytes[i], 0) << i;
    GlobalUnlock(Handle(zeros));
    lmr::platform::BlockFree(zeros);
    // The variable still carries the old handle value after the free, and the host is asked
    // whether it knows it.
    EXPECT_EQ(GlobalFlags(Handle(zeros)), GMEM_INVALID_HANDLE);

    // A block the host made is locked and sized through the same calls.
    const MemoryBlock hosts{GlobalAlloc(GMEM_MOVEABLE, 8)};
    void* data = nullptr;
    ASSERT_TRUE(lmr::platform::BlockLock(hosts, &data).ok());
    EXPECT_EQ(LockCount(hosts), 1u);
    lmr::platform::BlockUnlock(hosts);
    EXPECT_EQ(LockCount(hosts), 0u);
    EXPECT_EQ(lmr::platform::BlockSize(hosts), 8u);
    // GlobalFree returns null on success and the handle itself on failure.
    EXPECT_EQ(GlobalFree(Handle(hosts)), nullptr);
}

TEST(MemoryBlock, FailuresSayWhyAndTouchNothing) {
    // Starts non-null, so that the check for an empty block below proves the failed call cleared
    // it. The value 1 is only a marker.
    MemoryBlock huge{reinterpret_cast<void*>(1)};
    const lmr::Status none =
        lmr::platform::BlockAllocate(size_t{0x80000000u}, BlockFill::Any, &huge);
    EXPECT_EQ(none.fault(), Fault::NoMemory);
    EXPECT_FALSE(huge);

    void* data = reinterpret_cast<void*>(1);
    EXPECT_EQ(lmr::platform::BlockLock(MemoryBlock{}, &data).fault(), Fault::BadArgument);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(lmr::platform::BlockSize(MemoryBlock{}), 0u);

    MemoryBlock block;
    ASSERT_TRUE(lmr::platform::BlockAllocate(16, BlockFill::Any, &block).ok());
    // A failed resize must leave the caller with the block it had, so both the handle and the size
    // of 16 are compared, and the block still has to be freed.
    const MemoryBlock before = block;
    EXPECT_EQ(lmr::platform::BlockResize(&block, size_t{0x80000000u}).fault(), Fault::NoMemory);
    EXPECT_EQ(block, before);
    EXPECT_EQ(lmr::platform::BlockSize(block), 16u);
    lmr::platform::BlockFree(block);
    lmr::platform::BlockFree(MemoryBlock{});  // no block: nothing to free
}

TEST(MemoryBlockHolder, FreesItsBlockUnlessHandedOn) {
    MemoryBlock freed;
    {
        CMemoryBlock block;
        ASSERT_TRUE(block.Allocate(64).ok());
        // Get leaves ownership with the holder. This copy only outlives it, to ask the host about
        // the handle after the scope has ended.
        freed = block.Get();
        EXPECT_EQ(block.Size(), 64u);
    }
    EXPECT_EQ(GlobalFlags(Handle(freed)), GMEM_INVALID_HANDLE);

    MemoryBlock kept;
    {
        CMemoryBlock block;
        ASSERT_TRUE(block.Allocate(32, BlockFill::Zeros).ok());
        // Release empties the holder, so the end of the scope frees nothing and the test has to
        // free the block itself.
        kept = block.Release();
        EXPECT_FALSE(block);
        EXPECT_FALSE(block.Get());
    }
    EXPECT_EQ(GlobalSize(Handle(kept)), 32u);
    EXPECT_EQ(GlobalFree(Handle(kept)), nullptr);
}

TEST(MemoryBlockHolder, MovingPassesOwnershipOnce) {
    CMemoryBlock first;
    ASSERT_TRUE(first.Allocate(16).ok());
    const MemoryBlock handle = first.Get();
    CMemoryBlock second(std::move(first));
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(second.Get(), handle);

    CMemoryBlock third;
    ASSERT_TRUE(third.Allocate(8).ok());
    // Noted before the assignment, since afterwards third no longer knows the block it gave up.
    const MemoryBlock replaced = third.Get();
    third = std::move(second);  // the block third held is freed
    EXPECT_EQ(third.Get(), handle);
    EXPECT_EQ(GlobalFlags(Handle(replaced)), GMEM_INVALID_HANDLE);
    EXPECT_EQ(third.Size(), 16u);

    // Allocating again frees the block held (whose handle the new block may take).
    const MemoryBlock again = third.Get();
    ASSERT_TRUE(third.Allocate(4).ok());
    EXPECT_EQ(third.Size(), 4u);
    // If the host gave the freed handle value to the new block, GlobalFlags would describe that
    // live block, so the old handle is checked only when the two differ.
    if (!(third.Get() == again)) {
        EXPECT_EQ(GlobalFlags(Handle(again)), GMEM_INVALID_HANDLE);
    }
}

TEST(MemoryBlockHolder, ResizeKeepsTheBytes) {
    CMemoryBlock block;
    ASSERT_TRUE(block.Allocate(4).ok());
    {
        // The inner scope ends the lock before the resize: growing from 4 to 4096 bytes may have
        // to move the block, which a lock prevents. The address is fetched anew afterwards for the
        // same reason.
        CBlockLock lock;
        ASSERT_TRUE(lock.Lock(block.Get()).ok());
        std::memcpy(lock.Data(), "abcd", 4);
    }
    ASSERT_TRUE(block.Resize(4096).ok());
    EXPECT_EQ(block.Size(), 4096u);
    CBlockLock lock;
    ASSERT_TRUE(lock.Lock(block.Get()).ok());
    EXPECT_EQ(std::memcmp(lock.Data(), "abcd", 4), 0);
}

TEST(BlockLock, HoldsOneLockWhileItLives) {
    CMemoryBlock block;
    ASSERT_TRUE(block.Allocate(16).ok());
    {
        CBlockLock lock;
        ASSERT_TRUE(lock.Lock(block.Get()).ok());
        ASSERT_TRUE(lock);
        EXPECT_EQ(lock.Data(), GlobalLock(Handle(block.Get())));  // the same address, a second lock
        // Takes back only the test's own lock: the count goes from 2 to 1, and the one left is the
        // guard's.
        GlobalUnlock(Handle(block.Get()));
        EXPECT_EQ(LockCount(block.Get()), 1u);
        lock.Unlock();
        EXPECT_EQ(LockCount(block.Get()), 0u);
        EXPECT_EQ(lock.Data(), nullptr);
        ASSERT_TRUE(lock.Lock(block.Get()).ok());
        ASSERT_TRUE(lock.Lock(block.Get()).ok());  // locking again gives up the first lock
        // Were the first lock kept, the count would be 2 here, and the guard's single unlock would
        // leave 1 after the scope.
        EXPECT_EQ(LockCount(block.Get()), 1u);
    }
    EXPECT_EQ(LockCount(block.Get()), 0u);
}

TEST(BlockLock, ABlockThatCannotBeLockedLeavesNothingToUndo) {
    CMemoryBlock discarded;
    // A movable block of zero bytes has a valid handle but no memory behind it, so the holder is
    // true while a lock has no address to give.
    ASSERT_TRUE(discarded.Allocate(0).ok());
    ASSERT_TRUE(discarded);
    CBlockLock none;
    EXPECT_FALSE(none.Lock(MemoryBlock{}).ok());
    EXPECT_FALSE(none);
    CBlockLock empty;
    EXPECT_EQ(empty.Lock(discarded.Get()).fault(), Fault::BadArgument);
    EXPECT_FALSE(empty);
    EXPECT_EQ(LockCount(discarded.Get()), 0u);
}

}  // namespace
