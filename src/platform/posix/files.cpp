// Win32 file calls over POSIX descriptors.
//
// Sharing: share mode 0 holds an exclusive flock on the file for the life of
// the handle, any other share mode a shared one. flock belongs to the open
// file description, so it also keeps a second open in this process out.
// Deleting or renaming a file that a handle holds fails as it does on
// Windows (FILE_SHARE_DELETE is not offered).
#include <errno.h>
#include <string.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/posix/kernel_object.h"

using namespace lmr::platform::posix;

namespace {

// The process umask still takes bits away from this at creation: with umask 022 a new file ends up
// as 0644.
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Error for a failed open of `name`: a missing file and a missing directory
// are told apart as Win32 does.
DWORD OpenError(int error, const char* name) {
    if (error == ENOENT) return MissingPathError(name);
    return ErrorFromErrno(error);
}

// Creates `name` as a new file or opens the existing one. A new file is
// never made through a symbolic link at the last component.
int OpenOrCreate(const char* name, int flags, mode_t mode, bool* existed) {
    // The two opens are separate steps, so another process can create or delete the name between
    // them. The bound keeps such a race from looping for ever.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // O_EXCL makes the kernel decide whether the file is new, which is what *existed reports.
        // A plain O_CREAT would not tell the two cases apart.
        int fd = ::open(name, flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (fd >= 0) {
            *existed = false;
            return fd;
        }
        if (errno != EEXIST) return -1;
        // Without O_CREAT this open can only find an existing file, and it does follow a symbolic
        // link to one.
        fd = ::open(name, flags);
        if (fd >= 0) {
            *existed = true;
            return fd;
        }
        if (errno != ENOENT) return -1;
        // Present for O_EXCL but absent when followed: a dangling link.
        struct stat st;
        if (::lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) {
            errno = EACCES;
            return -1;
        }
        // Otherwise the file vanished between the two opens: try again.
    }
    // The name kept appearing and vanishing through all eight attempts; the caller sees this as
    // access denied.
    errno = EACCES;
    return -1;
}

// Empties the file behind `fd`, also when the handle has no write access
// (CREATE_ALWAYS may be asked for with read access only).
bool Truncate(int fd, const char* name, bool canWrite) {
    if (canWrite) return ::ftruncate(fd, 0) == 0;
    // ftruncate needs a descriptor open for writing, so the name is opened a second time.
    // O_NONBLOCK keeps this open from hanging if the name has become a FIFO.
    const int wfd = ::open(name, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (wfd < 0) return false;
    struct stat a, b;
    bool ok = false;
    if (::fstat(fd, &a) == 0 && ::fstat(wfd, &b) == 0) {
        // Device and inode together identify a file. Only when both match is the file behind wfd
        // the one that fd holds, and only then may it be emptied.
        if (a.st_dev == b.st_dev && a.st_ino == b.st_ino)
            ok = ::ftruncate(wfd, 0) == 0;
        else
            errno = EACCES;  // the name now leads elsewhere
    }
    // close may change errno, and CreateFileA turns the errno left here into the last error.
    const int saved = errno;
    ::close(wfd);
    errno = saved;
    return ok;
}

// True when some handle holds the regular file `name` open (any flock on it).
bool HeldOpen(const char* name) {
    const int fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    // An exclusive request conflicts with shared and exclusive locks alike, so it meets the lock
    // of a CreateFileA handle of either share mode, including one of this process. LOCK_NB makes
    // it a test instead of a wait; a lock won here goes away with the close below.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Read-only means that nobody has a write bit: 0444 is read-only, 0464 is not. It says nothing
// about whether this process may write.
bool IsReadOnlyMode(mode_t mode) {
    return (mode & kWriteBits) == 0;
}

// Lookup for the calls that make sense on files only. A handle of another kind, such as a serial
// port, gives ERROR_INVALID_FUNCTION and null, so callers just return their own failure value.
ObjectRef LookupFile(HANDLE handle) {
    ObjectRef object = LookupObject(handle);
    if (object && object->kind != ObjectKind::File) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return nullptr;
    }
    return object;
}

// Works on the text alone, without asking the file system. "a/b/" gives "a", "x" gives ".", and
// both "/x" and "/" give "/".
std::string DirectoryOf(const char* path) {
    std::string dir(path);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : dir.substr(0, slash);
}

// A rename or a new link is durable only once the directory that holds the entry is flushed; fsync
// on the file does not cover it. Failures are not reported, since the change itself has already
// taken place by then.
void SyncDirectoryOf(const char* path) {
    const int fd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Copies from the current position of `from` to its end. False leaves the errno of the failed read
// or write; whatever was written stays in `to`, so the caller has to discard it.
bool CopyData(int from, int to) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take less than it was given. With n = 65536 and a first write of 4096, the
        // next one starts at buffer + 4096 with 61440 bytes left.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

// Moves a regular file to another file system: a complete copy first, the
// source is deleted only after the copy is safely in place.
bool MoveByCopy(const char* from, const char* to, bool replace) {
    const int in = ::open(from, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (in < 0) return false;
    struct stat st;
    if (::fstat(in, &st) != 0) {
        const int saved = errno;
        ::close(in);
        errno = saved;
        return false;
    }
    std::string target = to;
    // With replacement the copy grows under a side name next to the target, so the old target
    // stays whole until the rename below swaps it in one step.
    if (replace) target += ".~lmrmove";
    // O_EXCL keeps the no-replace rule for a plain move, and with replacement refuses a side file
    // that is already there. This failure returns before the cleanup below, so a file that this
    // call did not create is not unlinked.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           st.st_mode & 07777);
    if (out < 0) {
        const int saved = errno;
        ::close(in);
        errno = saved;
        return false;
    }
    // The data must be on disk before the source is deleted; otherwise a power loss could take
    // both copies.
    bool ok = CopyData(in, out) && ::fsync(out) == 0;
    int saved = errno;
    // close can be the first call to report a delayed write error, on network file systems for
    // instance, so its result counts too. An earlier error is kept in preference to it.
    if (::close(out) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    ::close(in);
    // Side name and target share a directory, so this rename stays within one file system and is
    // atomic.
    if (ok && replace && ::rename(target.c_str(), to) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(target.c_str());
        errno = saved;
        return false;
    }
    // The new entry is flushed before the source's entry goes, so that a crash in between leaves
    // at least one name for the data.
    SyncDirectoryOf(to);
    ::unlink(from);
    return true;
}

// A rename that never replaces an existing target.
bool RenameNoReplace(const char* from, const char* to) {
    // RENAME_NOREPLACE lets the kernel test for the target and rename in one step, which leaves no
    // gap for another process to create it.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    // Only answers that mean "not supported here" lead on to the fallbacks. EEXIST, and EXDEV that
    // MoveFileExA needs to see for its copy, go back to the caller as they are.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // The file system cannot rename without replacing: a hard link is just
    // as atomic for files.
    if (::link(from, to) == 0) {
        // For a moment the file has both names. If the old one cannot be removed, the new one is
        // taken back so that a failed move leaves things as they were.
        if (::unlink(from) == 0) return true;
        const int saved = errno;
        ::unlink(to);
        errno = saved;
        return false;
    }
    // link refuses an existing target by itself, so here the answer is final and the last fallback
    // is not tried.
    if (errno == EEXIST) return false;
    // Neither (a directory, or no hard links here): check, then rename.
    struct stat st;
    // lstat, so that a symbolic link counts as an existing target even when it leads nowhere.
    if (::lstat(to, &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from, to) == 0;
}

// A file without a name in the directory of `name` (O_TMPFILE), for
// CREATE_NEW with FILE_ATTRIBUTE_TEMPORARY. -1 with errno EOPNOTSUPP when the
// file system cannot make one; the caller then creates the file by its name.
int OpenNameless(const char* name, int flags, mode_t mode) {
    struct stat st;
    // Opening without a name cannot collide with anything, so an existing file is looked for here
    // to let CREATE_NEW fail at once. A file that appears later is caught by LinkNameless at
    // close.
    if (::lstat(name, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    // O_TMPFILE is defined only together with write access. Reporting it as unsupported sends
    // CreateFileA to its ordinary creation by name.
    if ((flags & O_ACCMODE) == O_RDONLY) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const int fd = ::open(DirectoryOf(name).c_str(), (flags & ~O_NONBLOCK) | O_TMPFILE, mode);
    if (fd >= 0) return fd;
    // A kernel without O_TMPFILE sees an attempt to write to a directory and answers EISDIR. All
    // three answers become the one value that CreateFileA tests for.
    if (errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL) errno = EOPNOTSUPP;
    return -1;
}

// Gives the nameless file behind `fd` the name `name`; never replaces.
bool LinkNameless(int fd, const char* name) {
    // The entry in /proc is a link to the open file itself. With AT_SYMLINK_FOLLOW, linkat follows
    // it and gives that inode a name; an existing `name` makes it fail with EEXIST.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != ENOENT) return false;
    // No /proc: the empty-path form (which needs more privilege).
    return ::linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0;
}

// FILETIME (100 ns since 1601) and timespec.
constexpr int64_t kUnixEpochIn100ns = 116444736000000000LL;

// One second is 10000000 units and one unit is 100 ns. A time of 1 s and 250 ns gives 10000000 + 2
// on top of the epoch offset; the last 50 ns are dropped.
FILETIME ToFileTime(const struct timespec& t) {
    const int64_t v =
        static_cast<int64_t>(t.tv_sec) * 10000000 + t.tv_nsec / 100 + kUnixEpochIn100ns;
    FILETIME f;
    f.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(v));
    f.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(v) >> 32);
    return f;
}

// The reverse of ToFileTime. The two halves are joined unsigned, and the epoch offset is then
// taken off as a signed number, so times before 1970 come out negative.
struct timespec FromFileTime(const FILETIME& f) {
    const int64_t v =
        static_cast<int64_t>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) -
        kUnixEpochIn100ns;
    struct timespec t;
    int64_t sec = v / 10000000, rest = v % 10000000;
    // C++ division rounds toward zero, but tv_nsec must not be negative. One unit before 1970 is v
    // = -1: sec 0 and rest -1 become sec -1 and rest 9999999, that is 999999900 ns.
    if (rest < 0) {
        rest += 10000000;
        sec -= 1;
    }
    t.tv_sec = static_cast<time_t>(sec);
    t.tv_nsec = static_cast<long>(rest * 100);
    return t;
}

// Copies owner and group (where permitted), extended attributes and then the
// permission bits of `from` onto `to`. False with errno for a failure that
// `strict` does not let pass.
bool CopyFileProperties(int from, int to, bool strict) {
    struct stat st;
    if (::fstat(from, &st) != 0) return false;
    // Owner first: a change of owner clears the set-id bits that the mode
    // below then restores.
    if (::fchown(to, st.st_uid, st.st_gid) != 0 &&
        ::fchown(to, static_cast<uid_t>(-1), st.st_gid) != 0 && strict)
        return false;
    // A size of 0 only asks how much room the list of names needs. A file system without extended
    // attributes answers ENOTSUP, which passes even when `strict` is set, as there is nothing to
    // copy.
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0 && errno != ENOTSUP && strict) return false;
    if (size > 0) {
        std::vector<char> names(static_cast<size_t>(size));
        size = ::flistxattr(from, names.data(), names.size());
        // The list is a run of null-terminated names. For "user.a" and "user.b" the first key is
        // at 0 and the next at 7, one past the terminator.
        for (ssize_t at = 0; size > 0 && at < size;) {
            const char* key = names.data() + at;
            at += static_cast<ssize_t>(std::strlen(key)) + 1;
            const ssize_t length = ::fgetxattr(from, key, nullptr, 0);
            if (length < 0) {
                if (strict) return false;
                continue;
            }
            // The extra byte keeps the buffer from being empty: for a value of length 0, a size of
            // 0 would again ask for the length instead of reading.
            std::vector<char> value(static_cast<size_t>(length) + 1);
            const ssize_t got = ::fgetxattr(from, key, value.data(), value.size());
            // `got` and not `length` is what counts, since the value may have shrunk between the
            // two calls. Without `strict`, an attribute that cannot be read or set is passed over
            // and the loop goes on.
            if ((got < 0 || ::fsetxattr(to, key, value.data(), static_cast<size_t>(got), 0) != 0) &&
                strict)
                return false;
        }
    }
    // The permission bits are required in both modes: a failure here is reported whatever `strict`
    // says.
    return ::fchmod(to, st.st_mode & 07777) == 0;
}
}  // namespace

extern "C" {

// Runs in a fixed order: open by `creation`, check the type, take the share lock, truncate, then
// wrap the descriptor in a handle. Failures return INVALID_HANDLE_VALUE with the last error set;
// overlapped access is refused, as the calls here are synchronous.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creation, DWORD flagsAndAttributes, HANDLE) {
    if (name == nullptr || (flagsAndAttributes & FILE_FLAG_OVERLAPPED)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    unsigned port = 0;
    // Port names are taken out before any file work, so a name recognised as a port is not looked
    // up as a file.
    if (ParseComPortName(name, &port)) return OpenComPort(port, access);
    if (*name == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    // Only the generic rights are looked at. With neither read nor write asked for, the descriptor
    // is still opened O_RDONLY, but the handle gets both flags false: it serves queries such as
    // GetFileInformationByHandle, while ReadFile refuses it.
    const bool canRead = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
    const bool canWrite = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
    int flags = canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    // Non-blocking only for the open itself, so that a FIFO cannot hang it.
    flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
    // For a read-only file the mode is 0666 without 0222, that is 0444. The descriptor that
    // creates the file can still write to it, since the mode is checked only at later opens.
    const mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY)
                            ? (kNewFileMode & ~kWriteBits)
                            : kNewFileMode;

    int fd = -1;
    bool existed = true;
    bool truncate = false;
    bool nameless = false;
    // Each case leaves an open descriptor or -1 with errno set. `existed` and `truncate` carry
    // what the steps after the switch need to know.
    switch (creation) {
        case CREATE_NEW:
            // A temporary file stays without a name until its handle is closed; FileBeforeClose
            // then links it or lets it go. A crash before that leaves nothing behind in the
            // directory.
            if (flagsAndAttributes & FILE_ATTRIBUTE_TEMPORARY) {
                fd = OpenNameless(name, flags, mode);
                nameless = fd >= 0;
                if (fd < 0 && errno != EOPNOTSUPP) {
                    SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : OpenError(errno, name));
                    return INVALID_HANDLE_VALUE;
                }
            }
            // Reached with fd still -1 for an ordinary new file, and also as the fallback when
            // OpenNameless answered EOPNOTSUPP. O_EXCL makes an existing name fail.
            if (fd < 0) fd = ::open(name, flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
            existed = false;
            break;
        case CREATE_ALWAYS:
            fd = OpenOrCreate(name, flags, mode, &existed);
            // The truncation itself waits until the lock is held. A file that was just created is
            // empty already.
            truncate = existed;
            break;
        case OPEN_ALWAYS:
            fd = OpenOrCreate(name, flags, mode, &existed);
            break;
        case OPEN_EXISTING:
            fd = ::open(name, flags);
            // A non-blocking open of a FIFO for writing only fails with ENXIO while nobody reads
            // from it. The second open goes without O_NONBLOCK and so blocks until a reader comes.
            if (fd < 0 && errno == ENXIO && canWrite && !canRead) {
                // A FIFO without a reader yet: wait for one.
                struct stat st;
                if (::stat(name, &st) == 0 && S_ISFIFO(st.st_mode))
                    fd = ::open(name, flags & ~O_NONBLOCK);
            }
            break;
        case TRUNCATE_EXISTING:
            if (!canWrite) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return INVALID_HANDLE_VALUE;
            }
            fd = ::open(name, flags);
            truncate = true;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
    }
    // Opening a directory for writing fails with EISDIR, yet flushing it through FlushFileBuffers
    // needs a handle with bCanWrite. The directory is opened for reading, and canWrite keeps the
    // value that was asked for.
    if (fd < 0 && errno == EISDIR && (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) &&
        (creation == OPEN_EXISTING || creation == OPEN_ALWAYS)) {
        // A directory opened to flush its entries: read access is what POSIX gives.
        fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        SetLastError(errno == EEXIST && creation == CREATE_NEW ? ERROR_FILE_EXISTS
                                                               : OpenError(errno, name));
        return INVALID_HANDLE_VALUE;
    }
    // For failures once the descriptor is open. The caller's error is worked out before close
    // runs, so close cannot disturb it.
    auto fail = [&](DWORD error) {
        ::close(fd);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    };

    struct stat st;
    if (::fstat(fd, &st) != 0) return fail(ErrorFromErrno(errno));
    // A read-only open of a directory succeeds on POSIX, so it has to be turned down here unless
    // the caller asked for backup semantics.
    if (S_ISDIR(st.st_mode) && !(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS))
        return fail(ERROR_ACCESS_DENIED);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    // The lock comes first: a file that another handle holds is never
    // truncated by a conflicting open.
    if (::flock(fd, (shareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return fail(ERROR_SHARING_VIOLATION);
    // Only regular files have content to cut. CREATE_ALWAYS on a device such as /dev/null goes
    // through without truncation.
    if (truncate && !S_ISDIR(st.st_mode) && S_ISREG(st.st_mode) && !Truncate(fd, name, canWrite))
        return fail(ErrorFromErrno(errno));

    // The access flags are stored in the object because later calls test them there and not the
    // descriptor. The name is kept for delete on close, for naming a nameless file and for
    // GetFinalPathNameByHandleA.
    const HANDLE handle = AdoptDescriptor(ObjectKind::File, fd, [&](KernelObject& object) {
        object.bCanRead = canRead;
        object.bCanWrite = canWrite;
        object.bCanDelete = (access & (DELETE | GENERIC_ALL)) != 0;
        object.bNameless = nameless;
        object.strName = name;
    });
    if (handle == INVALID_HANDLE_VALUE) return handle;
    // A successful open sets the last error too: with CREATE_ALWAYS and OPEN_ALWAYS,
    // ERROR_ALREADY_EXISTS is how the caller learns that the file was there before. The other
    // modes give NO_ERROR.
    SetLastError((existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS))
                     ? ERROR_ALREADY_EXISTS
                     : NO_ERROR);
    return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped) {
    // The count is cleared before any check, so that a call that fails early does not leave an old
    // value with the caller.
    if (read) *read = 0;
    ObjectRef object = LookupObject(file);
    if (!object) return FALSE;
    if (overlapped != nullptr || (buffer == nullptr && count != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD got = 0;
    BOOL ok;
    if (object->kind == ObjectKind::SerialPort) {
        ok = SerialRead(*object, buffer, count, &got);
    } else if (!object->bCanRead) {
        SetLastError(ERROR_ACCESS_DENIED);
        ok = FALSE;
    } else {
        ok = TRUE;
        auto* p = static_cast<char*>(buffer);
        // Goes on after a short read until `count` bytes are in or the end comes. On a pipe it
        // therefore waits for the full count or for the writers to close.
        while (got < count) {
            // Linux moves a little under 2 GiB in one call, while `count` can come close to 4 GiB.
            // 3000000000 bytes go as two chunks of 1073741824 and one of 852516352.
            const size_t chunk = std::min<DWORD>(count - got, 1u << 30);
            const ssize_t n = ::read(object->fd, p + got, chunk);
            // The end of the file is no error: the call returns TRUE with fewer bytes than asked
            // for, or with 0.
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                SetLastError(errno == EIO ? ERROR_READ_FAULT : ErrorFromErrno(errno));
                ok = FALSE;
                break;
            }
            got += static_cast<DWORD>(n);
        }
    }
    // Bytes that arrived before an error are reported as well, so after FALSE the count may be
    // above 0.
    if (read) *read = got;
    return ok;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
    if (written) *written = 0;
    ObjectRef object = LookupObject(file);
    if (!object) return FALSE;
    if (overlapped != nullptr || (buffer == nullptr && count != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD done = 0;
    BOOL ok = TRUE;
    if (object->kind == ObjectKind::SerialPort) {
        ok = SerialWrite(*object, buffer, count, &done);
    } else if (!object->bCanWrite) {
        SetLastError(ERROR_ACCESS_DENIED);
        ok = FALSE;
    } else {
        const auto* p = static_cast<const char*>(buffer);
        // write may take only part of a chunk; the loop carries on from p + done until everything
        // is out or an error comes. A count of 0 does nothing and succeeds.
        while (done < count) {
            const size_t chunk = std::min<DWORD>(count - done, 1u << 30);
            const ssize_t n = ::write(object->fd, p + done, chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                SetLastError(errno == EIO ? ERROR_WRITE_FAULT : ErrorFromErrno(errno));
                ok = FALSE;
                break;
            }
            done += static_cast<DWORD>(n);
        }
        // Runs after a failed loop too, since the bytes written before the error are also in the
        // system's cache.
        if (object->writeBehind.bOn && done > 0) NoteWrittenBehind(*object, done);
    }
    if (written) *written = done;
    return ok;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    ObjectRef object = LookupFile(file);
    if (!object) return INVALID_SET_FILE_POINTER;
    // With a high part, the low one is taken as unsigned, so high 0 and low 0x80000000 mean
    // 2147483648 forward; high -1 and low -1 join to -1. Without it, `distance` is a signed number
    // by itself.
    const int64_t offset =
        distanceHigh ? static_cast<int64_t>(
                           (static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                           static_cast<uint32_t>(distance))
                     : static_cast<int64_t>(distance);
    int64_t base = 0;
    if (method == FILE_CURRENT) {
        base = ::lseek(object->fd, 0, SEEK_CUR);
    } else if (method == FILE_END) {
        struct stat st;
        // -1 marks a failed query, as lseek does above, so that one test below covers both with
        // errno still in place.
        base = ::fstat(object->fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    } else if (method != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (base < 0) {
        SetLastErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    // base is not negative here, so adding a negative offset cannot overflow. For a positive one
    // the limit is tested by subtraction, because base + offset itself could overflow.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    const int64_t target = base + offset;
    // Without a high part the caller could not be told a position beyond 32 bits. This is refused
    // before the seek, so the file position stays where it was.
    if (!distanceHigh && target > static_cast<int64_t>(0xFFFFFFFFu)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (::lseek(object->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
        SetLastErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
    // The position 0x1FFFFFFFF has the low half 0xFFFFFFFF, the same as INVALID_SET_FILE_POINTER.
    // Only the last error tells such a success from a failure, so it has to be cleared.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(target);
}

BOOL SetEndOfFile(HANDLE file) {
    ObjectRef object = LookupFile(file);
    if (!object) return FALSE;
    if (!object->bCanWrite) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The current position becomes the size. For a file of 100 bytes, position 40 cuts off 60
    // bytes, and position 200 adds 100 zero bytes; the position itself does not move.
    const off_t position = ::lseek(object->fd, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(object->fd, position) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    ObjectRef object = LookupObject(file);
    if (!object) return FALSE;
    if (object->kind == ObjectKind::SerialPort) return SerialFlush(*object);
    // A flush needs write access, as on Windows, although fsync would take a read-only descriptor.
    if (!object->bCanWrite) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Devices and pseudo-files have nothing to make durable.
    if (::fsync(object->fd) != 0 && errno != EINVAL && errno != EROFS) {
        SetLastError(errno == EIO ? ERROR_WRITE_FAULT : ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    ObjectRef object = LookupFile(file);
    if (!object) return INVALID_FILE_SIZE;
    struct stat st;
    if (::fstat(object->fd, &st) != 0) {
        SetLastErrorFromErrno(errno);
        return INVALID_FILE_SIZE;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    // Without `sizeHigh` only the low half reaches the caller: a file of 5 GiB gives 1073741824.
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
    // A size of 4294967295 looks the same as INVALID_FILE_SIZE, so a success has to clear the last
    // error.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(size);
}

DWORD GetFileAttributesA(LPCSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st;
    // stat follows symbolic links, so the attributes are those of the file that a link leads to.
    // An empty name is tested first and reported as a missing path.
    if (*name == '\0' || ::stat(name, &st) != 0) {
        SetLastError(*name == '\0' ? ERROR_PATH_NOT_FOUND : OpenError(errno, name));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (S_ISREG(st.st_mode)) attributes |= FILE_ATTRIBUTE_ARCHIVE;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DEVICE;
    if (IsReadOnlyMode(st.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL SetFileAttributesA(LPCSTR name, DWORD attributes) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st;
    if (::stat(name, &st) != 0) {
        SetLastError(OpenError(errno, name));
        return FALSE;
    }
    mode_t mode = st.st_mode & 07777;
    // Read-only takes every write bit away, while clearing it gives back only the owner's: 0664
    // becomes 0444 and then 0644. A mode with some write bit left is not touched, and other
    // attribute bits are ignored.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~kWriteBits;
    else if (IsReadOnlyMode(mode))
        mode |= S_IWUSR;
    // No chmod when nothing changes, so the call then succeeds even for a user who does not own
    // the file.
    if (mode != (st.st_mode & 07777) && ::chmod(name, mode) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileA(LPCSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st;
    // lstat, as unlink acts on a symbolic link itself and not on its target; the checks below must
    // look at the same thing.
    if (*name == '\0' || ::lstat(name, &st) != 0) {
        SetLastError(*name == '\0' ? ERROR_PATH_NOT_FOUND : OpenError(errno, name));
        return FALSE;
    }
    // unlink asks only for write access to the directory and would remove a file of mode 0444.
    // Windows refuses to delete a read-only file, so that is tested here.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Limited to regular files, since HeldOpen has to open what it tests, and opening a device can
    // have side effects.
    if (S_ISREG(st.st_mode) && HeldOpen(name)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (::unlink(name) != 0) {
        SetLastError(errno == EBUSY ? ERROR_SHARING_VIOLATION : OpenError(errno, name));
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    // Flags other than these three are refused and not ignored, so a caller does not count on
    // behaviour that is not provided.
    if (from == nullptr || to == nullptr || *to == '\0' ||
        (flags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat source;
    if (*from == '\0' || ::lstat(from, &source) != 0) {
        SetLastError(*from == '\0' ? ERROR_PATH_NOT_FOUND : OpenError(errno, from));
        return FALSE;
    }
    if (S_ISREG(source.st_mode) && HeldOpen(from)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    bool ok;
    if (replace) {
        struct stat target;
        // rename would quietly replace a read-only or held file, so the Windows rules for the
        // target are applied first. A target that does not exist needs no check.
        if (::lstat(to, &target) == 0) {
            if (S_ISDIR(target.st_mode) ||
                (S_ISREG(target.st_mode) && IsReadOnlyMode(target.st_mode))) {
                SetLastError(ERROR_ACCESS_DENIED);
                return FALSE;
            }
            if (S_ISREG(target.st_mode) && HeldOpen(to)) {
                SetLastError(ERROR_SHARING_VIOLATION);
                return FALSE;
            }
        }
        ok = ::rename(from, to) == 0;
    } else {
        ok = RenameNoReplace(from, to);
    }
    // EXDEV means that the paths lie on different file systems, where rename cannot work. Only
    // regular files are copied; a directory or a link fails with that error.
    if (!ok && errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && S_ISREG(source.st_mode))
        ok = MoveByCopy(from, to, replace);
    if (!ok) {
        // Kept in a local because the calls below may change errno.
        const int e = errno;
        // rename answers ENOTEMPTY where a directory with content is in the way, which to the
        // caller is the same as an existing target.
        if (e == EEXIST || e == ENOTEMPTY)
            SetLastError(ERROR_ALREADY_EXISTS);
        else if (e == ENOENT)
            SetLastError(MissingPathError(to) == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND
                                                                      : ERROR_FILE_NOT_FOUND);
        else
            SetLastErrorFromErrno(e);
        return FALSE;
    }
    if (flags & MOVEFILE_WRITE_THROUGH) {
        // Both entries, once for a move within one folder.
        SyncDirectoryOf(to);
        // The directories are compared as text. "a/x" and "./a/y" count as two, which costs a
        // second flush and nothing else.
        if (DirectoryOf(from) != DirectoryOf(to)) SyncDirectoryOf(from);
    }
    return TRUE;
}

// Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail, also when it goes by
// copy to another file system.
BOOL MoveFileA(LPCSTR from, LPCSTR to) {
    return MoveFileExA(from, to, MOVEFILE_COPY_ALLOWED);
}

BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters) {
    const char* path = (root == nullptr || *root == '\0') ? "." : root;
    struct statvfs vfs;
    if (::statvfs(path, &vfs) != 0) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
        return FALSE;
    }
    // statvfs counts its blocks in units of f_frsize, so that is the cluster size; f_bsize stands
    // in where it is reported as 0.
    const uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    uint64_t sector = 512;
    uint64_t perCluster = unit / 512;
    // A unit of 4096 gives 8 sectors of 512 bytes. A unit that 512 does not divide, such as 1000,
    // becomes one sector per cluster, so that the product of the two is still the unit.
    if (unit < 512 || unit % 512 != 0) {
        sector = unit;
        perCluster = 1;
    }
    // Counts that do not fit 32 bits stop at the largest value and do not wrap round to a small
    // one. With clusters of 4 KiB that happens from 16 TiB on.
    auto clamp = [](uint64_t v) { return static_cast<DWORD>(std::min<uint64_t>(v, 0xFFFFFFFFu)); };
    if (sectorsPerCluster) *sectorsPerCluster = clamp(perCluster);
    if (bytesPerSector) *bytesPerSector = clamp(sector);
    // f_bavail leaves out the blocks reserved for the superuser, so this is the space an ordinary
    // process can use.
    if (freeClusters) *freeClusters = clamp(vfs.f_bavail);
    if (totalClusters) *totalClusters = clamp(vfs.f_blocks);
    return TRUE;
}

DWORD GetFileType(HANDLE file) {
    ObjectRef object = LookupObject(file);
    if (!object) return FILE_TYPE_UNKNOWN;
    if (object->kind == ObjectKind::SerialPort) return FILE_TYPE_CHAR;
    struct stat st;
    if (::fstat(object->fd, &st) != 0) {
        SetLastErrorFromErrno(errno);
        return FILE_TYPE_UNKNOWN;
    }
    SetLastError(NO_ERROR);
    if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
    // Whatever is left counts as disk, directories and block devices included.
    return FILE_TYPE_DISK;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
    ObjectRef object = LookupFile(file);
    if (!object) return FALSE;
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st;
    if (::fstat(object->fd, &st) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (S_ISREG(st.st_mode)) attributes |= FILE_ATTRIBUTE_ARCHIVE;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DEVICE;
    if (IsReadOnlyMode(st.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
    // A file from OpenNameless is reported as temporary until it gets its name.
    if (object->bNameless) attributes |= FILE_ATTRIBUTE_TEMPORARY;
    info->dwFileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    // stat has no creation time, so the time of the last inode change is given. It is not fixed: a
    // chmod, for example, moves it forward.
    info->ftCreationTime = ToFileTime(st.st_ctim);
    info->ftLastAccessTime = ToFileTime(st.st_atim);
    info->ftLastWriteTime = ToFileTime(st.st_mtim);
    info->dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
    info->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    info->nFileSizeLow = static_cast<DWORD>(static_cast<uint64_t>(st.st_size));
    info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    // The file index is the inode number. Together with the volume number from st_dev it lets a
    // caller see whether two handles lead to the same file.
    info->nFileIndexHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_ino) >> 32);
    info->nFileIndexLow = static_cast<DWORD>(static_cast<uint64_t>(st.st_ino));
    return TRUE;
}

DWORD GetFinalPathNameByHandleA(HANDLE file, LPSTR path, DWORD size, DWORD flags) {
    ObjectRef object = LookupFile(file);
    if (!object) return 0;
    if (flags != 0 || (path == nullptr && size != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The file has no directory entry yet, so there is no path to give; strName is only the name
    // it is meant to get at close.
    if (object->bNameless) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(object->fd);
    char buffer[4096];
    const ssize_t n = ::readlink(self.c_str(), buffer, sizeof buffer);
    std::string resolved;
    // readlink does not report truncation, so a completely filled buffer may hold a cut path and
    // is not used. The fallback resolves the name given at the open, which does not follow a later
    // rename.
    if (n > 0 && static_cast<size_t>(n) < sizeof buffer) {
        resolved.assign(buffer, static_cast<size_t>(n));
    } else {
        char* real = ::realpath(object->strName.c_str(), nullptr);
        if (real == nullptr) {
            SetLastError(ERROR_CANT_RESOLVE_FILENAME);
            return 0;
        }
        resolved = real;
        ::free(real);
    }
    // Too little room returns the size needed with the terminator; success returns the length
    // without it. For "/tmp/a" a size of 6 gives 7 and writes nothing, and a size of 7 gives 6.
    if (resolved.size() + 1 > size) return static_cast<DWORD>(resolved.size() + 1);
    std::memcpy(path, resolved.c_str(), resolved.size() + 1);
    return static_cast<DWORD>(resolved.size());
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
    ObjectRef object = LookupFile(file);
    if (!object) return FALSE;
    struct stat st;
    if (::fstat(object->fd, &st) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    if (creation) *creation = ToFileTime(st.st_ctim);
    if (lastAccess) *lastAccess = ToFileTime(st.st_atim);
    if (lastWrite) *lastWrite = ToFileTime(st.st_mtim);
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* /*creation*/, const FILETIME* lastAccess,
                 const FILETIME* lastWrite) {
    ObjectRef object = LookupFile(file);
    if (!object) return FALSE;
    struct timespec times[2];
    // UTIME_OMIT leaves a time as it is, and tv_sec is then not looked at. So a null pointer means
    // no change. The creation time is ignored, as POSIX has no call to set it.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (lastAccess) times[0] = FromFileTime(*lastAccess);
    if (lastWrite) times[1] = FromFileTime(*lastWrite);
    if (::futimens(object->fd, times) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info,
                                DWORD size) {
    ObjectRef object = LookupFile(file);
    if (!object) return FALSE;
    // Marking a file for deletion is the one class provided; it needs a handle opened with DELETE
    // or GENERIC_ALL.
    if (infoClass != FileDispositionInfo || info == nullptr ||
        size < sizeof(FILE_DISPOSITION_INFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!object->bCanDelete) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Nothing is deleted yet: FileBeforeClose acts on the mark. A later call with DeleteFile 0
    // takes it back.
    object->bDeletePending = static_cast<FILE_DISPOSITION_INFO*>(info)->DeleteFile != 0;
    return TRUE;
}

// Puts `replacement` in the place of `replaced`: checks both, copies the old file's owner,
// attributes and mode onto the new one, then renames it over the old name. A backup is not offered
// and gives ERROR_INVALID_PARAMETER.
BOOL ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags, LPVOID exclude,
                  LPVOID reserved) {
    if (replaced == nullptr || replacement == nullptr || backup != nullptr || exclude != nullptr ||
        reserved != nullptr ||
        (flags & ~(REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS |
                   REPLACEFILE_IGNORE_ACL_ERRORS))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat target, source;
    if (::lstat(replaced, &target) != 0) {
        SetLastError(OpenError(errno, replaced));
        return FALSE;
    }
    if (!S_ISREG(target.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Missing, unreadable or not a regular file: all give the one error that says the replacement
    // could not be moved, with the old file untouched.
    if (::lstat(replacement, &source) != 0 || !S_ISREG(source.st_mode)) {
        SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
        return FALSE;
    }
    if (IsReadOnlyMode(target.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (HeldOpen(replaced) || HeldOpen(replacement)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    // Read access is enough for both, since changing owner, mode and extended attributes depends
    // on rights to the file and not on how the descriptor was opened.
    const int from = ::open(replaced, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    const int to = ::open(replacement, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // The properties go on before the rename, so the new content does not appear under the old
    // name with the wrong mode or owner. If the rename then fails, the replacement keeps them.
    bool ok = from >= 0 && to >= 0 &&
              CopyFileProperties(from, to, (flags & REPLACEFILE_IGNORE_ACL_ERRORS) == 0);
    const int saved = errno;
    if (from >= 0) ::close(from);
    if (to >= 0) ::close(to);
    if (!ok) {
        SetLastError(ErrorFromErrno(saved));
        return FALSE;
    }
    // Within one file system the swap is atomic: others who open the name get either the old file
    // or the new one.
    if (::rename(replacement, replaced) != 0) {
        SetLastError(errno == EXDEV ? ERROR_UNABLE_TO_MOVE_REPLACEMENT : ErrorFromErrno(errno));
        return FALSE;
    }
    if (flags & REPLACEFILE_WRITE_THROUGH) SyncDirectoryOf(replaced);
    return TRUE;
}

DWORD GetTempPathA(DWORD size, LPSTR path) {
    const char* dir = ::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset. This also keeps `result` from being empty,
    // which back() below needs.
    std::string result = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
    if (result.back() != '/') result += '/';
    // Same convention as GetFinalPathNameByHandleA: "/var/tmp" becomes "/var/tmp/" with 9
    // characters, so a size below 10 returns 10 and writes nothing. The directory is not checked
    // for existence.
    if (result.size() + 1 > size || path == nullptr) return static_cast<DWORD>(result.size() + 1);
    std::memcpy(path, result.c_str(), result.size() + 1);
    return static_cast<DWORD>(result.size());
}

DWORD GetCurrentProcessId(void) {
    return static_cast<DWORD>(::getpid());
}

}  // extern "C"

namespace lmr::platform::posix {

// Carries out what was put off while the handle was open: naming a nameless file, or a pending
// delete. The descriptor must still be open, as LinkNameless works through it. The result is a
// Win32 error, NO_ERROR for success.
DWORD FileBeforeClose(KernelObject& file) {
    if (file.fd < 0) return NO_ERROR;
    if (file.bNameless) {
        // Cleared before the attempt, so that a second call does not try to link again.
        file.bNameless = false;
        if (file.bDeletePending) return NO_ERROR;  // it simply never gets a name
        if (LinkNameless(file.fd, file.strName.c_str())) return NO_ERROR;
        // Another file may have taken the name since CreateFileA looked. That conflict of
        // CREATE_NEW shows up only here, and the other file stays as it is.
        return errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno);
    }
    if (file.bDeletePending && ::unlink(file.strName.c_str()) != 0) return ErrorFromErrno(errno);
    return NO_ERROR;
}

}  // namespace lmr::platform::posix
