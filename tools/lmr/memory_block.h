// Moves whole files into and out of the movable global memory blocks the
// library exchanges with its host.
#pragma once
#include <string>

namespace lmr_cli {

// A new movable block holding the file's bytes, unlocked; null on failure.
void* FileToBlock(const std::string& path);
// Writes the block's bytes to a file; the block stays the caller's.
bool BlockToFile(void* block, const std::string& path);
void FreeBlock(void* block);

}  // namespace lmr_cli
