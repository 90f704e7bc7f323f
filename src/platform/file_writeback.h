// Starting the writeback of a file's data without waiting for it.
//
// A file that is to replace a good one must be on the device before the
// rename. Its pages are sent there while it is written (WriteBehind), so the
// flush at the end waits for little; and a batch that makes many files
// durable starts the writeback of every one of them first and then waits for
// each with FileFlush: the waits overlap, and the file system can
// commit the metadata of the whole batch at once instead of once per file.
// Both only ever start work early; durability still comes from
// FileFlush.
#pragma once

#include "platform/files.h"

namespace lmr::platform {

#if defined(_WIN32)
// Windows has no such calls: FlushFileBuffers alone does the work.
inline void StartFileWriteback(FileHandle) {}
inline void WriteBehind(FileHandle) {}
#else
// Asks for the written data of `file` to go to the device now. Anything that
// is not a file, or a file system that cannot, is left alone.
void StartFileWriteback(FileHandle file);
// From now on, what is written to `file` is sent to the device a step at a
// time as the writes go on, wherever in the file they land.
void WriteBehind(FileHandle file);
#endif

}  // namespace lmr::platform
