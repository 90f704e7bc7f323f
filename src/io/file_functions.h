// File functions of the rotate-file operation: status, delete, rename, free space.
#pragma once

#include <cstdint>

struct CamFileStatus {
    uint32_t size;  // length in bytes
    uint8_t
        attributes;  // attribute bits & 0x7F (read-only 0x01, ..., directory 0x10, archive 0x20)
};

// 1 and status filled; 0 (status untouched) when the file is missing, cannot be
// opened (held open elsewhere, a directory) or is too large for a 32-bit size.
// A failure of the final close raises.
int GetFileStatus(const char* name, CamFileStatus* status);

// Raise CLumoraFileException when the system call fails.
void RemoveFile(const char* name);
void RenameFile(const char* from, const char* to);

// Free bytes on the drive of path (0 on failure); *total, when given, receives the
// drive's size (0 on failure). Values above 4294967295 are reported as 4294967295.
// On Windows the drive is the path's "X:\" prefix, else the current drive; on POSIX
// the file system of the path's directory (through its last '/'), else of the
// current directory.
unsigned GetFreeDiskSpace(const char* path, unsigned* total);
