// The memory blocks over the global-memory calls: on Windows the system's,
// on POSIX those of posix/globalmem.cpp beneath it.
#include "platform/global_memory.h"

#include <new>
#include <string>

#include "lumora/globalmem.h"

namespace lmr::platform {

namespace {

HGLOBAL Os(MemoryBlock block) noexcept {
    return static_cast<HGLOBAL>(block.value);
}

// Never throws: a failure that cannot keep its text for want of memory
// still fails, with the same fault.
Status Failed(Fault fault, const char* reason) noexcept {
    try {
        return Status::Fail(fault, reason);
    } catch (const std::bad_alloc&) {
        return Status::Fail(fault, std::string());
    }
}

}  // namespace

Status BlockAllocate(std::size_t bytes, BlockFill fill, MemoryBlock* block) noexcept {
    const unsigned int flags =
        fill == BlockFill::Zeros ? GMEM_MOVEABLE | GMEM_ZEROINIT : GMEM_MOVEABLE;
    block->value = GlobalAlloc(flags, bytes);
    if (!*block) return Failed(Fault::NoMemory, "no memory for the block");
    return Status::Ok();
}

Status BlockResize(MemoryBlock* block, std::size_t bytes) noexcept {
    if (!*block) return Failed(Fault::BadArgument, "no block to resize");
    HGLOBAL resized = GlobalReAlloc(Os(*block), bytes, GMEM_MOVEABLE);
    if (resized == nullptr) return Failed(Fault::NoMemory, "no memory to resize the block");
    block->value = resized;
    return Status::Ok();
}

Status BlockLock(MemoryBlock block, void** data) noexcept {
    *data = block ? GlobalLock(Os(block)) : nullptr;
    if (*data == nullptr) return Failed(Fault::BadArgument, "the block cannot be locked");
    return Status::Ok();
}

void BlockUnlock(MemoryBlock block) noexcept {
    if (block) GlobalUnlock(Os(block));
}

std::size_t BlockSize(MemoryBlock block) noexcept {
    return block ? GlobalSize(Os(block)) : 0;
}

void BlockFree(MemoryBlock block) noexcept {
    if (block) GlobalFree(Os(block));
}

}  // namespace lmr::platform
