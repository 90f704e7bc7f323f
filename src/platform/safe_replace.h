// The safe replace of a file, as the operating system offers it: what stands
// under a name, a new file made beside a target that vanishes unless it is
// kept, the one-step replace that keeps the old file's attributes, the move
// of a finished file under a name, writing a device or FIFO through, and the
// sync of a folder. Every call returns a Status with the OS error and the path.
//
// The policy (what is refused, when data is flushed, what a failure leaves)
// is the safe writer's, above this layer; the calls here only say what the
// system did.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/status.h"

namespace lmr::platform {

// What stands under a name.
struct NameFacts {
    bool bTaken = false;      // something does; the rest is false when nothing does
    bool bDirectory = false;  // a folder
    bool bSpecial = false;    // neither a regular file nor a folder (a device, FIFO, socket)
    bool bReadOnly = false;
};
// Nothing under the name is no failure; a missing folder is ("the folder does
// not exist"), and so is a name the system cannot look at.
Status LookUpName(const char* path, NameFacts* facts);

// What an existing name leads to, once opened without taking it from anyone.
enum class FileKind : std::uint8_t {
    Unknown,
    Disk,    // a file on a disk (or a block device: NameFacts tells)
    Stream,  // a character device or a FIFO
};
struct FileFacts {
    bool bOpened = false;  // false: the open failed, and the result says why
    FileKind kind = FileKind::Unknown;
    std::uint32_t nLinks = 0;  // names of the file (Disk only)
    std::string strFinalPath;  // the file a link leads to (Disk only)
    Status finalPath;          // why strFinalPath is empty, when it is
};
// Fails when the name cannot be opened (IsSharingViolation tells a file held
// by another opener) or its kind cannot be told.
Status LookIntoFile(const char* path, FileFacts* facts);

// Creates `path` exclusively (never through a link) for reading and writing,
// as a file without a name on disk where the system allows it, so that a
// process killed at any moment leaves nothing behind. It vanishes when closed
// unless NewFileFinish keeps it. IsNameTaken tells a name already taken.
Status NewFileCreate(const char* path, FileHandle* file);
// Closes the new file and removes it.
void NewFileDiscard(FileHandle file);
// Closes the new file and keeps it under its name (a nameless file gets it
// now). The handle is gone whatever the result.
Status NewFileFinish(FileHandle file, const char* path);

// True when a creation or a move failed because the name was taken.
bool IsNameTaken(const Status& failure);

// Replaces `target` by the finished file `replacement` in one step; the new
// file takes the old one's permission bits, owner, group and extended
// attributes. *targetGone tells a target that vanished meanwhile.
Status FileReplace(const char* target, const char* replacement, bool* targetGone);
// Gives the finished file `from` the name `to`; over an existing file only
// when `replace` is set (otherwise IsNameTaken tells that it exists).
Status FileMove(const char* from, const char* to, bool replace);
// Makes the data of the closed file `path` durable.
Status FileFlushByName(const char* path);

// Opens a character device or FIFO to write through it, shared with its
// other users.
Status StreamOpen(const char* path, FileHandle* file);

// Makes the entries of `folder` durable (a rename into it).
Status FolderSync(const char* folder);

// The folder for temporary files, with its final separator.
Status TemporaryFolder(std::string* folder);
std::uint32_t ProcessId();

}  // namespace lmr::platform
