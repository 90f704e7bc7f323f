/*
 * Lumora camera library: global memory blocks.
 *
 * Memory blocks that cross the library's interface (a downloaded picture, a
 * converted bitmap, a picture to upload) are movable global memory blocks
 * (HGLOBAL). On Windows these are the system's own and this header includes
 * <windows.h>. Elsewhere the library provides the same functions with the
 * same results and failure values, so that a host can make, lock, size and
 * free the blocks it exchanges with the library:
 *
 *   HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
 *   void* p = GlobalLock(h);  ...  GlobalUnlock(h);
 *   LMR_SetPicture_Memory(h, NULL);
 *   GlobalFree(h);
 *
 * A null, freed or foreign handle is detected: the function fails with its
 * usual failure value (NULL, 0, FALSE, the handle itself for GlobalFree,
 * GMEM_INVALID_HANDLE for GlobalFlags) and never touches memory through it.
 *
 * Choices where the behaviour is not dictated by the calls themselves:
 * - GlobalAlloc(GMEM_MOVEABLE, 0) returns a handle to a discarded block: it is
 *   valid, GlobalSize gives 0, GlobalLock fails, GlobalReAlloc can give it
 *   memory again. GlobalAlloc(GMEM_FIXED, 0) returns a usable pointer to an
 *   empty block.
 * - A movable block really moves on every GlobalReAlloc that is allowed to
 *   move it, so a pointer kept across a reallocation is caught early.
 * - Requests above 0x7FFFFFFF bytes fail with NULL, as they would in a 32-bit
 *   process.
 * - The functions may be called from any thread.
 */
#ifndef LUMORA_GLOBALMEM_H
#define LUMORA_GLOBALMEM_H

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#else /* POSIX */

#include <stddef.h>
#include "lumora/lumora.h"

#ifndef LMR_HGLOBAL_DEFINED
#define LMR_HGLOBAL_DEFINED
typedef void* HGLOBAL;
#endif

/* Allocation flags, with their Win32 values. */
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_NOCOMPACT 0x0010u
#define GMEM_NODISCARD 0x0020u
#define GMEM_ZEROINIT 0x0040u
#define GMEM_MODIFY 0x0080u
#define GMEM_DISCARDABLE 0x0100u
#define GMEM_NOT_BANKED 0x1000u
#define GMEM_LOWER GMEM_NOT_BANKED
#define GMEM_SHARE 0x2000u
#define GMEM_DDESHARE 0x2000u
#define GMEM_NOTIFY 0x4000u
#define GMEM_VALID_FLAGS 0x7F72u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

/* Results of GlobalFlags. */
#define GMEM_LOCKCOUNT 0x00FFu
#define GMEM_DISCARDED 0x4000u
#define GMEM_INVALID_HANDLE 0x8000u

#ifdef __cplusplus
extern "C" {
#endif

/* A new block of `bytes` bytes; NULL when it cannot be had. */
LMR_API HGLOBAL GlobalAlloc(unsigned int flags, size_t bytes);
/* The block's first byte; a movable block's lock count goes up by one.
   NULL for a bad handle or a discarded block. */
LMR_API void* GlobalLock(HGLOBAL block);
/* Lowers the lock count of a movable block. Nonzero while it is still
   locked; 0 when the count reached 0, and also for a bad handle or a block
   that was not locked. Fixed blocks have no lock count: nonzero. */
LMR_API int GlobalUnlock(HGLOBAL block);
/* Size in bytes as allocated; 0 for a bad handle or a discarded block. */
LMR_API size_t GlobalSize(HGLOBAL block);
/* New size (or, with GMEM_MODIFY, new attributes) of a block; the new handle,
   or NULL on failure, in which case the old block is unchanged. */
LMR_API HGLOBAL GlobalReAlloc(HGLOBAL block, size_t bytes, unsigned int flags);
/* NULL on success; the handle itself when it is not a valid block. */
LMR_API HGLOBAL GlobalFree(HGLOBAL block);
/* Lock count in the low byte, plus GMEM_DISCARDABLE and GMEM_DISCARDED;
   GMEM_INVALID_HANDLE for a bad handle. */
LMR_API unsigned int GlobalFlags(HGLOBAL block);

#ifdef __cplusplus
}
#endif

#endif /* _WIN32 */

#endif /* LUMORA_GLOBALMEM_H */
