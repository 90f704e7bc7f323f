// Picture upload from a file or a memory block: the library-internal side of
// the exports. The status carries the return code of the exports.
#pragma once

#include "lumora/lumora.h"
#include "platform/status.h"

namespace lmr::session {

// The named picture file (not null).
Status UploadPictureFile(const char* fileName, ProgressCallback callback);
// A global memory block (not null) that stays the caller's.
Status UploadPictureBlock(void* block, ProgressCallback callback);

}  // namespace lmr::session
