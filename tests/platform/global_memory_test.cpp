// The holders of movable memory blocks: a block is freed when its holder
// goes unless it was handed on, a lock is undone when its guard goes.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "platform/global_memory.h"

namespace {

using lmr::CGlobalBlock;
using lmr::CGlobalLock;

unsigned LockCount(HGLOBAL block) {
    return GlobalFlags(block) & GMEM_LOCKCOUNT;
}

TEST(GlobalBlock, FreesItsBlockUnlessHandedOn) {
    HGLOBAL freed;
    {
        CGlobalBlock block = CGlobalBlock::Allocate(GMEM_MOVEABLE, 64);
        ASSERT_TRUE(block);
        freed = block.Get();
        EXPECT_EQ(GlobalSize(freed), 64u);
    }
    EXPECT_EQ(GlobalFlags(freed), GMEM_INVALID_HANDLE);

    HGLOBAL kept;
    {
        CGlobalBlock block = CGlobalBlock::Allocate(GMEM_MOVEABLE | GMEM_ZEROINIT, 32);
        ASSERT_TRUE(block);
        kept = block.Release();
        EXPECT_FALSE(block);
        EXPECT_EQ(block.Get(), nullptr);
    }
    EXPECT_EQ(GlobalSize(kept), 32u);
    EXPECT_EQ(GlobalFree(kept), nullptr);
}

TEST(GlobalBlock, MovingPassesOwnershipOnce) {
    CGlobalBlock first = CGlobalBlock::Allocate(GMEM_MOVEABLE, 16);
    ASSERT_TRUE(first);
    const HGLOBAL handle = first.Get();
    CGlobalBlock second(std::move(first));
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(second.Get(), handle);

    CGlobalBlock third = CGlobalBlock::Allocate(GMEM_MOVEABLE, 8);
    const HGLOBAL replaced = third.Get();
    third = std::move(second);  // the block third held is freed
    EXPECT_EQ(third.Get(), handle);
    EXPECT_EQ(GlobalFlags(replaced), GMEM_INVALID_HANDLE);
    EXPECT_EQ(GlobalSize(handle), 16u);
}

TEST(GlobalBlock, ResizeKeepsTheBytes) {
    CGlobalBlock block = CGlobalBlock::Allocate(GMEM_MOVEABLE, 4);
    ASSERT_TRUE(block);
    {
        CGlobalLock lock(block.Get());
        std::memcpy(lock.Data(), "abcd", 4);
    }
    ASSERT_TRUE(block.Resize(4096, GMEM_MOVEABLE));
    EXPECT_EQ(GlobalSize(block.Get()), 4096u);
    CGlobalLock lock(block.Get());
    EXPECT_EQ(std::memcmp(lock.Data(), "abcd", 4), 0);
}

TEST(GlobalLock, HoldsOneLockWhileItLives) {
    CGlobalBlock block = CGlobalBlock::Allocate(GMEM_MOVEABLE, 16);
    ASSERT_TRUE(block);
    {
        CGlobalLock lock(block.Get());
        ASSERT_TRUE(lock);
        EXPECT_EQ(lock.Data(), GlobalLock(block.Get()));  // the same address, a second lock
        GlobalUnlock(block.Get());
        EXPECT_EQ(LockCount(block.Get()), 1u);
        lock.Unlock();
        EXPECT_EQ(LockCount(block.Get()), 0u);
        EXPECT_EQ(lock.Data(), nullptr);
        ASSERT_NE(lock.Lock(block.Get()), nullptr);
        ASSERT_NE(lock.Lock(block.Get()), nullptr);  // locking again gives up the first lock
        EXPECT_EQ(LockCount(block.Get()), 1u);
    }
    EXPECT_EQ(LockCount(block.Get()), 0u);
}

TEST(GlobalLock, ABlockThatCannotBeLockedLeavesNothingToUndo) {
    CGlobalBlock discarded = CGlobalBlock::Allocate(GMEM_MOVEABLE, 0);
    ASSERT_TRUE(discarded);
    CGlobalLock none(nullptr);
    EXPECT_FALSE(none);
    CGlobalLock empty(discarded.Get());
    EXPECT_FALSE(empty);
    EXPECT_EQ(LockCount(discarded.Get()), 0u);
}

}  // namespace
