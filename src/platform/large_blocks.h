// Large zeroed blocks for a picture's data held whole (the coefficients of a
// progressive or arithmetic-coded picture: tens of megabytes, filled once and
// read over and over).
//
// Such a block is touched page by page the first time through; with pages of
// 4 KiB that is one fault for every 4 KiB, a large part of a turn. Where the
// system can give the block in large pages it is asked to. A block is given
// back with std::free (both kinds).
#pragma once

#include <cstddef>
#include <cstdlib>

namespace lmr::platform {

#if defined(_WIN32)
// Large pages need a privilege that a host does not have: plain blocks.
inline void* AllocateZeroedBlock(std::size_t bytes) {
    return std::calloc(bytes, 1);
}
inline void* AllocateWorkBlock(std::size_t bytes) {
    return std::malloc(bytes);
}
#else
// `bytes` zeroed bytes, or null when there is not enough memory.
void* AllocateZeroedBlock(std::size_t bytes);
// `bytes` bytes of undefined content, or null, for a block written from its
// start and often only in part: its pages are taken from the system as they
// are first written, in large pages where the system has them.
void* AllocateWorkBlock(std::size_t bytes);
#endif

}  // namespace lmr::platform
