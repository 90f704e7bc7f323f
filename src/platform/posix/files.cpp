// Win32 file calls over POSIX descriptors.
//
// Sharing: share mode 0 holds an exclusive flock on the file for the life of
// the handle, any other share mode a shared one. flock belongs to the open
// file description, so it also keeps a second open in this process out.
// Deleting or renaming a file that a handle holds fails as it does on
// Windows (FILE_SHARE_DELETE is not offered).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "platform/posix/kernel_object.h"

using namespace lmr::platform::posix;

namespace {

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
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(name, flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (fd >= 0) {
            *existed = false;
            return fd;
        }
        if (errno != EEXIST) return -1;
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
    errno = EACCES;
    return -1;
}

// Empties the file behind `fd`, also when the handle has no write access
// (CREATE_ALWAYS may be asked for with read access only).
bool Truncate(int fd, const char* name, bool canWrite) {
    if (canWrite) return ::ftruncate(fd, 0) == 0;
    const int wfd = ::open(name, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (wfd < 0) return false;
    struct stat a, b;
    bool ok = false;
    if (::fstat(fd, &a) == 0 && ::fstat(wfd, &b) == 0) {
        if (a.st_dev == b.st_dev && a.st_ino == b.st_ino)
            ok = ::ftruncate(wfd, 0) == 0;
        else
            errno = EACCES;  // the name now leads elsewhere
    }
    const int saved = errno;
    ::close(wfd);
    errno = saved;
    return ok;
}

// True when some handle holds the regular file `name` open (any flock on it).
bool HeldOpen(const char* name) {
    const int fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool IsReadOnlyMode(mode_t mode) {
    return (mode & kWriteBits) == 0;
}

ObjectRef LookupFile(HANDLE handle) {
    ObjectRef object = LookupObject(handle);
    if (object && object->kind != ObjectKind::File) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return nullptr;
    }
    return object;
}

std::string DirectoryOf(const char* path) {
    std::string dir(path);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : dir.substr(0, slash);
}

void SyncDirectoryOf(const char* path) {
    const int fd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool CopyData(int from, int to) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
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
    if (replace) target += ".~lmrmove";
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           st.st_mode & 07777);
    if (out < 0) {
        const int saved = errno;
        ::close(in);
        errno = saved;
        return false;
    }
    bool ok = CopyData(in, out) && ::fsync(out) == 0;
    int saved = errno;
    if (::close(out) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    ::close(in);
    if (ok && replace && ::rename(target.c_str(), to) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(target.c_str());
        errno = saved;
        return false;
    }
    SyncDirectoryOf(to);
    ::unlink(from);
    return true;
}

// A rename that never replaces an existing target.
bool RenameNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // The file system cannot rename without replacing: a hard link is just
    // as atomic for files.
    if (::link(from, to) == 0) {
        if (::unlink(from) == 0) return true;
        const int saved = errno;
        ::unlink(to);
        errno = saved;
        return false;
    }
    if (errno == EEXIST) return false;
    // Neither (a directory, or no hard links here): check, then rename.
    struct stat st;
    if (::lstat(to, &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from, to) == 0;
}

}  // namespace

extern "C" {

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creation, DWORD flagsAndAttributes, HANDLE) {
    if (name == nullptr || (flagsAndAttributes & FILE_FLAG_OVERLAPPED)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    unsigned port = 0;
    if (ParseComPortName(name, &port)) return OpenComPort(port, access);
    if (*name == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    const bool canRead = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
    const bool canWrite = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
    int flags = canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    // Non-blocking only for the open itself, so that a FIFO cannot hang it.
    flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
    const mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY)
                            ? (kNewFileMode & ~kWriteBits)
                            : kNewFileMode;

    int fd = -1;
    bool existed = true;
    bool truncate = false;
    switch (creation) {
        case CREATE_NEW:
            fd = ::open(name, flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
            existed = false;
            break;
        case CREATE_ALWAYS:
            fd = OpenOrCreate(name, flags, mode, &existed);
            truncate = existed;
            break;
        case OPEN_ALWAYS:
            fd = OpenOrCreate(name, flags, mode, &existed);
            break;
        case OPEN_EXISTING:
            fd = ::open(name, flags);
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
    if (fd < 0) {
        SetLastError(errno == EEXIST && creation == CREATE_NEW ? ERROR_FILE_EXISTS
                                                               : OpenError(errno, name));
        return INVALID_HANDLE_VALUE;
    }
    auto fail = [&](DWORD error) {
        ::close(fd);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    };

    struct stat st;
    if (::fstat(fd, &st) != 0) return fail(ErrorFromErrno(errno));
    if (S_ISDIR(st.st_mode) && !(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS))
        return fail(ERROR_ACCESS_DENIED);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    // The lock comes first: a file that another handle holds is never
    // truncated by a conflicting open.
    if (::flock(fd, (shareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return fail(ERROR_SHARING_VIOLATION);
    if (truncate && !S_ISDIR(st.st_mode) && S_ISREG(st.st_mode) && !Truncate(fd, name, canWrite))
        return fail(ErrorFromErrno(errno));

    // No memory for the handle: the descriptor, and with it the lock, is
    // given back (by the object once it holds it), never kept.
    HANDLE handle;
    bool held = false;
    try {
        auto object = std::make_shared<KernelObject>();
        object->kind = ObjectKind::File;
        object->fd = fd;
        object->bCanRead = canRead;
        object->bCanWrite = canWrite;
        held = true;
        handle = RegisterObject(std::move(object));
    } catch (const std::bad_alloc&) {
        if (!held) ::close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError((existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS))
                     ? ERROR_ALREADY_EXISTS
                     : NO_ERROR);
    return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped) {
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
        while (got < count) {
            const size_t chunk = std::min<DWORD>(count - got, 1u << 30);
            const ssize_t n = ::read(object->fd, p + got, chunk);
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
    }
    if (written) *written = done;
    return ok;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    ObjectRef object = LookupFile(file);
    if (!object) return INVALID_SET_FILE_POINTER;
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
        base = ::fstat(object->fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    } else if (method != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (base < 0) {
        SetLastErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    const int64_t target = base + offset;
    if (!distanceHigh && target > static_cast<int64_t>(0xFFFFFFFFu)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (::lseek(object->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
        SetLastErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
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
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(size);
}

DWORD GetFileAttributesA(LPCSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st;
    if (*name == '\0' || ::stat(name, &st) != 0) {
        SetLastError(*name == '\0' ? ERROR_PATH_NOT_FOUND : OpenError(errno, name));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (S_ISREG(st.st_mode)) attributes |= FILE_ATTRIBUTE_ARCHIVE;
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
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~kWriteBits;
    else if (IsReadOnlyMode(mode))
        mode |= S_IWUSR;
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
    if (*name == '\0' || ::lstat(name, &st) != 0) {
        SetLastError(*name == '\0' ? ERROR_PATH_NOT_FOUND : OpenError(errno, name));
        return FALSE;
    }
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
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
    if (!ok && errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && S_ISREG(source.st_mode))
        ok = MoveByCopy(from, to, replace);
    if (!ok) {
        const int e = errno;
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
        if (DirectoryOf(from) != DirectoryOf(to)) SyncDirectoryOf(from);
    }
    return TRUE;
}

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
    const uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    uint64_t sector = 512;
    uint64_t perCluster = unit / 512;
    if (unit < 512 || unit % 512 != 0) {
        sector = unit;
        perCluster = 1;
    }
    auto clamp = [](uint64_t v) { return static_cast<DWORD>(std::min<uint64_t>(v, 0xFFFFFFFFu)); };
    if (sectorsPerCluster) *sectorsPerCluster = clamp(perCluster);
    if (bytesPerSector) *bytesPerSector = clamp(sector);
    if (freeClusters) *freeClusters = clamp(vfs.f_bavail);
    if (totalClusters) *totalClusters = clamp(vfs.f_blocks);
    return TRUE;
}

}  // extern "C"
