// Starting the writeback of a file's data without waiting for it.
//
// A batch that makes many new files durable starts the writeback of every one
// of them first and then waits for each with FlushFileBuffers: the waits
// overlap, and the file system can commit the metadata of the whole batch at
// once instead of once per file. It only ever starts work early; durability
// still comes from FlushFileBuffers.
#pragma once

#include "platform/win32.h"

namespace lmr::platform {

#if defined(_WIN32)
// Windows has no such call: FlushFileBuffers alone does the work.
inline void StartFileWriteback(HANDLE) {}
#else
// Asks for the written data of `file` to go to the device now. Anything that
// is not a file, or a file system that cannot, is left alone.
void StartFileWriteback(HANDLE file);
#endif

}  // namespace lmr::platform
