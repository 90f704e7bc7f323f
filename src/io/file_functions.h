// File functions of the rotate-file operation: status, delete, rename, free space.
#pragma once

#include <cstdint>

#include "platform/status.h"

struct CamFileStatus {
    uint32_t size;  // length in bytes
    uint8_t
        attributes;  // attribute bits & 0x7F (read-only 0x01, ..., directory 0x10, archive 0x20)
};

// Fills status; fails (status untouched) when the file is missing, cannot be
// opened (held open elsewhere, a directory) or is too large for a 32-bit size.
lmr::Status GetFileStatus(const char* name, CamFileStatus* status);

lmr::Status RemoveFile(const char* name);
// Never replaces an existing `to`.
lmr::Status RenameFile(const char* from, const char* to);

// Free bytes on the drive of path (0 on failure); *total, when given, receives the
// drive's size (0 on failure). Values above 4294967295 are reported as 4294967295.
// On Windows the drive is the path's "X:\" prefix, else the current drive; on POSIX
// the file system of the path's directory (through its last '/'), else of the
// current directory.
unsigned GetFreeDiskSpace(const char* path, unsigned* total);
