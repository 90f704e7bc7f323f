// The two conversions of the exports: a JPEG file to a bitmap file, and a JPEG
// picture in a global memory block to a bitmap in a new one. Failures carry
// the return code of their export, and their cause; what a conversion that
// succeeded noticed (damaged data decoded all the same) is the thread's last
// warning.
#ifndef LMR_CONVERT_PICTURE_CONVERSION_H
#define LMR_CONVERT_PICTURE_CONVERSION_H

#include "platform/status.h"

class CProgressBase;

// LMR_ERR_CONVERT_FAILED for every failure. The target changes only when the
// bitmap is complete.
lmr::Status ConvertPictureFile(const char* source, const char* target, CProgressBase* progress);

// LMR_ERR_NULL_ARGUMENT without a place for the bitmap, LMR_ERR_LOCK for a
// block that cannot be locked, LMR_ERR_COUNT_FAILED for a block without a JPEG
// picture that can be decoded, LMR_ERR_ALLOC when the bitmap's block cannot be
// had, LMR_ERR_CONVERT_FAILED for the rest. *target holds the new block, or
// null after a failure once the block was looked at.
lmr::Status ConvertPictureBlock(void* source, void** target, CProgressBase* progress);

#endif  // LMR_CONVERT_PICTURE_CONVERSION_H
