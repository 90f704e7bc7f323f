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

}  // namespace

void* AllocateZeroedBlock(std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    if (bytes >= kLargeBlockAtLeast && bytes <= SIZE_MAX - kLargePage) {
        const std::size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
        void* block = std::aligned_alloc(kLargePage, rounded);
        if (block == nullptr) return nullptr;
        // Only a hint: without large pages the block works all the same.
        (void)::madvise(block, rounded, MADV_HUGEPAGE);
        std::memset(block, 0, bytes);
        return block;
    }
#endif
    return std::calloc(bytes, 1);
}

}  // namespace lmr::platform
