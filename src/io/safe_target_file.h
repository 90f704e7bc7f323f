// CSafeTargetFile: the one way the library and its tools write a file that a
// person named. The bytes go into a new file of our own, and the named target
// changes only when that file is complete:
//
// - a regular file (or a new name) is replaced in one rename by a file made
//   beside it, exclusively and never through a link someone planted. The
//   replacement keeps the old file's permission bits, owner and group (where
//   the process may set them) and extended attributes. A symbolic link stays
//   a link: the file it leads to is the one replaced. A file with several
//   hard links is refused: a rename would part it from its other names, and
//   writing into it could not be undone by a failure;
// - a character device or a FIFO (/dev/null, a pipe) is written through once
//   the output is complete: it is never renamed over, emptied or removed;
// - a directory, a block device, a socket and a read-only file are refused
//   before anything is written.
//
// The file being written has no name where the system allows it, so that a
// process killed at any moment leaves nothing behind; where it must have one
// it is the target's name with ".lmr~" after a leading dot, beside it, and a
// later write of the same target removes a leftover of that name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/status.h"
#include "platform/files.h"

// How durable a replacement is made. Kept in one place: a batch that replaces
// many files in one folder may skip the directory sync per file and sync the
// folder once itself (SyncDirectory below).
//
// Only a replacement has something to lose: its data reaches the device
// before the rename (sent there while it is written, so that the flush waits
// for little), and a crash of the system at any moment leaves the old file or
// the complete new one. A file under a name that was free is renamed into
// place unflushed, as cp or djpeg leave theirs: a killed process still never
// leaves it half-written under its name, but a crash of the system soon after
// may leave it short or missing, with nothing lost that was there before.
struct SafeWriteDurability {
    bool bFlushData = true;      // a replacement's data reaches the device before the rename
    bool bSyncDirectory = true;  // a replacement's rename is made durable before Commit returns
};

enum class SafeTargetKind {
    None,         // not begun
    NewFile,      // nothing stands under the name yet
    RegularFile,  // an existing file, replaced
    WriteThrough  // a character device or FIFO, written through
};

class CSafeTargetFile {
  public:
    // How Begin treats what already stands under the name.
    enum Mode {
        REPLACE_TARGET,  // as described above
        // The name is the library's own (a temporary copy): whatever stands
        // there, a file or a link, is removed first (a link itself, never what
        // it leads to); a directory or a device is refused.
        FRESH_NAME,
    };

    CSafeTargetFile();
    CSafeTargetFile(const CSafeTargetFile&) = delete;
    CSafeTargetFile& operator=(const CSafeTargetFile&) = delete;
    // An output never committed is removed; the target stays as it was.
    ~CSafeTargetFile();

    // Looks at the target and creates the new file. Nothing under the
    // target's name changes, whatever the result.
    lmr::Status Begin(const char* target, Mode mode = REPLACE_TARGET);
    // The new file, open for reading and writing; seekable in every case.
    // Closed by this object, never by its user.
    lmr::platform::FileHandle File() const;
    SafeTargetKind Kind() const { return m_kind; }
    // True when the output is to replace a file that holds data.
    bool Replaces() const { return m_kind == SafeTargetKind::RegularFile; }
    // The name that will be replaced (links resolved) or written through.
    const std::string& Target() const { return m_target; }
    // The new file's name (it may have none on disk while it is open).
    const std::string& Temporary() const { return m_temporary; }
    // The folder in which the new file lies (for a free-space check).
    std::string Folder() const;

    // Times the finished file takes instead of the time of the write (a copy
    // that keeps its source's times).
    void KeepTimes(const lmr::platform::FileTimes& times);

    // Puts the complete output in place: replaces the file, or writes the
    // device through. On failure the target is as it was and the new file is
    // gone.
    lmr::Status Commit(const SafeWriteDurability& durability = SafeWriteDurability());
    // Removes the new file; the target stays as it was.
    void Abort();

  private:
    lmr::Status Fail(lmr::Status status);
    lmr::Status CreateTemporary(const std::string& folder, const std::string& name);
    lmr::Status CommitThrough();

    lmr::platform::FileHandle m_file;  // the new file; none when there is none
    SafeTargetKind m_kind = SafeTargetKind::None;
    std::string m_target;
    std::string m_temporary;  // the new file's name (it may have none while open)
    bool m_bHaveTimes = false;
    lmr::platform::FileTimes m_times;
};

// Finished outputs that replace their targets as one group. The data of
// every file held that replaces one is made durable in one round (the writeback of all of them
// is started before the first is waited for), and only then does each replace
// its target, so no rename ever puts unflushed data over a good file: a crash
// at any moment leaves every target its old or its complete new self. When
// that round fails, no target is replaced. The folders' entries are left to
// the caller (SyncDirectory once per folder).
//
// Each held file keeps its output open (a file without a name on disk where
// the system allows it), so a process killed before the commit leaves
// nothing behind. Held outputs take disk space beside their targets: once
// they hold `bytesAtMost` together, the group commits by itself (a group of
// large files gains nothing from a shared flush anyway).
class CSafeTargetGroup {
  public:
    struct Outcome {
        std::string label;  // as given to Hold
        lmr::Status status;
    };
    static constexpr uint64_t kDefaultBytesAtMost = 64u << 20;

    explicit CSafeTargetGroup(uint64_t bytesAtMost = kDefaultBytesAtMost)
        : m_bytesAtMost(bytesAtMost) {}
    CSafeTargetGroup(const CSafeTargetGroup&) = delete;
    CSafeTargetGroup& operator=(const CSafeTargetGroup&) = delete;
    // What is still held is removed; the targets stay as they were.
    ~CSafeTargetGroup();

    // Takes a file whose output is complete, under `label` (for the caller's
    // report). A target written through (a device, a FIFO) is not held: it is
    // committed at once and its outcome kept; so is the whole group when it
    // reaches its size.
    void Hold(std::unique_ptr<CSafeTargetFile> file, std::string label);
    // True when a held file is to replace `target` (a name as Target() gives).
    bool Holds(const std::string& target) const;
    size_t Held() const { return m_held.size(); }

    // Puts every held file in place as described above; the outcomes are kept
    // for TakeOutcomes, in the order the files were held.
    void CommitAll();
    // The outcomes since the last call, in order.
    std::vector<Outcome> TakeOutcomes();

  private:
    struct Entry {
        std::unique_ptr<CSafeTargetFile> file;
        std::string label;
    };
    std::vector<Entry> m_held;
    std::vector<Outcome> m_outcomes;
    uint64_t m_bytesAtMost;
    uint64_t m_bytesHeld = 0;
};

// Makes the entries of the folder that holds `path` durable (a rename into
// it). A file system that cannot sync a folder is no failure.
lmr::Status SyncDirectory(const char* path);

// Writes `size` bytes as the whole new content of `target` through a
// CSafeTargetFile.
lmr::Status WriteFileSafely(const char* target, const void* data, size_t size,
                            const SafeWriteDurability& durability = SafeWriteDurability());
