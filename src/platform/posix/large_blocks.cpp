// AllocateZeroedBlock on POSIX: blocks of several megabytes aligned to the
// large page size and marked for large pages (madvise), where the system has
// them; smaller blocks as calloc gives them.
#include "platform/large_blocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace lmr::platform {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;
// Below one large page, the rounding up would cost more than it saves.
constexpr std::size_t kLargeBlockAtLeast = kLargePage;

// A block of at least one large page in large pages, or null where it is
// smaller or they cannot be asked for.
void* LargePageBlock(std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    if (bytes >= kLargeBlockAtLeast && bytes <= SIZE_MAX - kLargePage) {
        const std::size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
        void* block = std::aligned_alloc(kLargePage, rounded);
        if (block == nullptr) return nullptr;
        // Only a hint: without large pages the block works all the same.
        (void)::madvise(block, rounded, MADV_HUGEPAGE);
        return block;
    }
#else
    (void)bytes;
#endif
    return nullptr;
}

}  // namespace

void* AllocateZeroedBlock(std::size_t bytes) {
    if (void* block = LargePageBlock(bytes)) {
        std::memset(block, 0, bytes);
        return block;
    }
    return std::calloc(bytes, 1);
}

void* AllocateWorkBlock(std::size_t bytes) {
    if (void* block = LargePageBlock(bytes)) return block;
    return std::malloc(bytes);
}

}  // namespace lmr::platform
