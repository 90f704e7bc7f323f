// Files as the library sees them: open, read, write, seek, set the end,
// flush, close, remove, rename, attributes and free disk space, each call
// returning a Status whose cause holds the OS error and the path.
//
// Files are opened without sharing: while the library holds a file, nobody
// else can open it, and the library's own opens fail on files that another
// opener holds (a sharing failure). Positions are 32-bit, as the file classes
// above keep them; a file larger than that cannot be sought to its end.
#pragma once

#include <cstdint>

#include "platform/status.h"

namespace lmr::platform {

// An open file. The value means nothing above this layer; a default handle
// is no file.
struct FileHandle {
    void* value = nullptr;
    explicit operator bool() const { return value != nullptr; }
    bool operator==(const FileHandle& other) const { return value == other.value; }
};

enum class FileAccess : std::uint8_t { Read, Write, ReadWrite };

enum class FileCreation : std::uint8_t {
    OpenExisting,  // fails when the file is not there
    CreateAlways,  // an existing file is emptied
};

// Where a seek counts from; the values are those the file classes use.
enum class FileOrigin : std::uint8_t { Begin = 0, Current = 1, End = 2 };

// Attribute bits of FileAttributes.
enum : std::uint32_t {
    FILE_ATTR_READONLY = 0x01,
    FILE_ATTR_DIRECTORY = 0x10,
};

// Opens `path` exclusively. A directory is refused.
Status FileOpen(const char* path, FileAccess access, FileCreation creation, FileHandle* file);
// Reads up to `count` bytes; *got is 0 at the end of the file.
Status FileRead(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* got);
// Writes all `count` bytes or fails; a short write is a failure.
Status FileWrite(FileHandle file, const void* buffer, std::uint32_t count);
// *position, when given, receives the new position.
Status FileSeek(FileHandle file, std::int32_t offset, FileOrigin origin,
                std::uint32_t* position = nullptr);
// The file ends at the current position.
Status FileSetEnd(FileHandle file);
Status FileFlush(FileHandle file);
// The handle is gone afterwards whatever the result.
Status FileClose(FileHandle file);

// A file's last access and last write, in the system's units (100 ns since
// 1601), for a copy that keeps its source's times.
struct FileTimes {
    std::uint64_t nAccessed = 0;
    std::uint64_t nWritten = 0;
};
Status FileGetTimes(FileHandle file, FileTimes* times);
Status FileSetTimes(FileHandle file, const FileTimes& times);
// The length of the open file.
Status FileSize(FileHandle file, std::uint64_t* size);

// True when an open failed because another opener holds the file.
bool IsSharingViolation(const Status& failure);

Status FileRemove(const char* path);
// Fails when `to` exists.
Status FileRename(const char* from, const char* to);
// The attribute bits (FILE_ATTR_*, and the system's others below 0x80).
Status FileAttributes(const char* path, std::uint32_t* attributes);
// Free and total bytes of the disk of `root` (null: the current one).
Status DiskSpace(const char* root, std::uint64_t* freeBytes, std::uint64_t* totalBytes);

}  // namespace lmr::platform
