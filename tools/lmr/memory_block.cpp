/*
 * Whole files are copied into a global memory block and back through ReadWholeFile and
 * WriteWholeFile. A block is locked only while its bytes are touched, and the one FileToBlock
 * returns is the caller's to release with FreeBlock.
 */
#include "memory_block.h"

#include <cstring>

#include "commands.h"
#include "lumora/globalmem.h"

namespace lmr_cli {

void* FileToBlock(const std::string& path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (block == nullptr) return nullptr;
    // A movable block is known by its handle; its bytes have an address only while it is locked.
    void* p = GlobalLock(block);
    if (p == nullptr) {
        // The caller gets null and could not free the block itself.
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

bool BlockToFile(void* block, const std::string& path) {
    const size_t size = GlobalSize(static_cast<HGLOBAL>(block));
    void* p = GlobalLock(static_cast<HGLOBAL>(block));
    if (p == nullptr) return false;
    const bool ok = WriteWholeFile(path, p, size);
    GlobalUnlock(static_cast<HGLOBAL>(block));
    return ok;
}

void FreeBlock(void* block) {
    if (block != nullptr) GlobalFree(static_cast<HGLOBAL>(block));
}

}  // namespace lmr_cli
