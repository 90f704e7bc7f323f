// The file interface over the Win32 file calls: on Windows the system's, on
// POSIX those of posix/files.cpp beneath it.
#include "platform/files.h"

#include <new>
#include <string>

#include "platform/os_error.h"
#include "platform/win32.h"

namespace lmr::platform {

namespace {

HANDLE Os(FileHandle file) {
    return static_cast<HANDLE>(file.value);
}

// Never throws: a failure that cannot keep its text for want of memory
// still fails, as one of memory.
Status Failed(const char* what, const char* where = nullptr) noexcept {
    // The error is fetched before anything else, because building the strings below may allocate
    // and so overwrite the thread's last error.
    const std::uint32_t error = LastOsError();
    try {
        return Status::Os(error, what, where != nullptr ? where : "");
    } catch (const std::bad_alloc&) {
        // An empty std::string needs no allocation, so this path can't run out of memory again.
        return Status::Fail(Fault::NoMemory, std::string());
    }
}

Status NoFile() {
    return Status::Fail(Fault::BadArgument, "the file is not open");
}

Status NoPath() {
    return Status::Fail(Fault::BadArgument, "no file name");
}

}  // namespace

// The output handle is reset before the checks, so after any failure the caller holds a handle
// that tests as no file.
Status FileOpen(const char* path, FileAccess access, FileCreation creation, FileHandle* file) {
    *file = FileHandle{};
    if (path == nullptr || path[0] == '\0') return NoPath();
    DWORD rights = access == FileAccess::Read    ? GENERIC_READ
                   : access == FileAccess::Write ? GENERIC_WRITE
                                                 : GENERIC_READ | GENERIC_WRITE;
    SECURITY_ATTRIBUTES security;
    security.nLength = 12;
    security.lpSecurityDescriptor = nullptr;
    security.bInheritHandle = FALSE;
    const DWORD how = creation == FileCreation::CreateAlways ? CREATE_ALWAYS : OPEN_EXISTING;
    // Share mode 0: nobody else may open the file while it is held.
    HANDLE h = CreateFileA(path, rights, 0, &security, how, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Win32 reports failure with INVALID_HANDLE_VALUE, which is not null and would test as an open
    // file. It is therefore caught before the value is stored.
    if (h == INVALID_HANDLE_VALUE) return Failed("cannot open the file", path);
    file->value = h;
    return Status::Ok();
}

// A successful call may deliver fewer bytes than asked for, so callers must go by *got. It is
// zeroed first and stays 0 on failure.
Status FileRead(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* got) {
    *got = 0;
    if (!file) return NoFile();
    DWORD n = 0;
    if (!ReadFile(Os(file), buffer, count, &n, nullptr)) return Failed("cannot read the file");
    *got = n;
    return Status::Ok();
}

Status FileWrite(FileHandle file, const void* buffer, std::uint32_t count) {
    // The null-handle test catches only a handle that was never opened or was reset; one already
    // closed still passes it.
    if (!file) return NoFile();
    DWORD written = 0;
    if (!WriteFile(Os(file), buffer, count, &written, nullptr))
        return Failed("cannot write the file");
    // A write the system took in part, without an error of its own: the disk is full.
    if (written != count) return Status::Os(OsErrorOf(ERROR_DISK_FULL), "cannot write the file");
    return Status::Ok();
}

Status FileSeek(FileHandle file, std::int32_t offset, FileOrigin origin, std::uint32_t* position) {
    if (!file) return NoFile();
    const DWORD method = origin == FileOrigin::Begin     ? FILE_BEGIN
                         : origin == FileOrigin::Current ? FILE_CURRENT
                                                         : FILE_END;
    // The null third argument means no high half of the position: the offset is taken as a signed
    // 32-bit distance, and a result that does not fit 32 bits fails.
    const DWORD reached = SetFilePointer(Os(file), offset, nullptr, method);
    if (reached == INVALID_SET_FILE_POINTER) return Failed("cannot seek in the file");
    if (position != nullptr) *position = reached;
    return Status::Ok();
}

// Works at the file pointer, so callers seek first: FileSeek to 100 from Begin and then this call
// leaves a file of 100 bytes, whether it was longer or shorter before.
Status FileSetEnd(FileHandle file) {
    if (!file) return NoFile();
    if (!SetEndOfFile(Os(file))) return Failed("cannot set the length of the file");
    return Status::Ok();
}

Status FileFlush(FileHandle file) {
    if (!file) return NoFile();
    if (!FlushFileBuffers(Os(file))) return Failed("cannot flush the file");
    return Status::Ok();
}

// The handle comes by value, so the caller's copy still tests as open afterwards. The caller must
// reset it and not pass it on again.
Status FileClose(FileHandle file) {
    if (!file) return NoFile();
    if (!CloseHandle(Os(file))) return Failed("cannot close the file");
    return Status::Ok();
}

Status FileGetTimes(FileHandle file, FileTimes* times) {
    *times = FileTimes{};
    if (!file) return NoFile();
    FILETIME accessed = {}, written = {};
    // The null argument skips the creation time, which FileTimes does not carry.
    if (!GetFileTime(Os(file), nullptr, &accessed, &written))
        return Failed("cannot read the file's times");
    // Joins the two 32-bit halves: high 1 and low 2 give 4294967298. The cast must come before the
    // shift, since a 32-bit value cannot be shifted by 32.
    auto value = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    times->nAccessed = value(accessed);
    times->nWritten = value(written);
    return Status::Ok();
}

Status FileSetTimes(FileHandle file, const FileTimes& times) {
    if (!file) return NoFile();
    // The inverse of the joining in FileGetTimes: 4294967298 splits into high 1 and low 2, so
    // times read there are written back exactly.
    auto filetime = [](std::uint64_t value) {
        FILETIME t;
        t.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
        t.dwHighDateTime = static_cast<DWORD>(value >> 32);
        return t;
    };
    const FILETIME accessed = filetime(times.nAccessed), written = filetime(times.nWritten);
    // Null for the creation time leaves the file's own unchanged.
    if (!SetFileTime(Os(file), nullptr, &accessed, &written))
        return Failed("cannot set the file's times");
    return Status::Ok();
}

Status FileSize(FileHandle file, std::uint64_t* size) {
    *size = 0;
    if (!file) return NoFile();
    DWORD high = 0;
    const DWORD low = GetFileSize(Os(file), &high);
    // A low half equal to INVALID_FILE_SIZE is also a valid result, for instance for a length of
    // 0x1FFFFFFFF, so only the last error tells a failure from such a length.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return Failed("cannot read the file's length");
    *size = static_cast<std::uint64_t>(high) << 32 | low;
    return Status::Ok();
}

bool IsSharingViolation(const Status& failure) {
    // The fault kind is tested first, so an error number counts only in a failure that came from
    // the system. OsErrorOf puts the Win32 constant into the form the status stores, as FileWrite
    // does for a full disk.
    return failure.fault() == Fault::Os && failure.osError() == OsErrorOf(ERROR_SHARING_VIOLATION);
}

Status FileRemove(const char* path) {
    if (path == nullptr) return NoPath();
    if (!DeleteFileA(path)) return Failed("cannot remove the file", path);
    return Status::Ok();
}

Status FileRename(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return NoPath();
    // The status names only the source path, even when the target is the cause.
    if (!MoveFileA(from, to)) return Failed("cannot rename the file", from);
    return Status::Ok();
}

Status FileAttributes(const char* path, std::uint32_t* attributes) {
    *attributes = 0;
    if (path == nullptr) return NoPath();
    const DWORD bits = GetFileAttributesA(path);
    // The failure value has all bits set and would read as every attribute at once. It is never
    // stored, so *attributes stays 0 and only the status tells a failure from a file without
    // attributes.
    if (bits == INVALID_FILE_ATTRIBUTES) return Failed("cannot read the attributes", path);
    *attributes = bits;
    return Status::Ok();
}

Status DiskSpace(const char* root, std::uint64_t* freeBytes, std::uint64_t* totalBytes) {
    *freeBytes = *totalBytes = 0;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (!GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &totalClusters))
        return Failed("cannot read the free disk space", root);
    // Each factor is 32-bit, so the cluster size fits 64 bits; the full
    // product may not, and saturates.
    const std::uint64_t clusterBytes =
        static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
    // With 8 sectors of 512 bytes a cluster has 4096 bytes, and 1000000 clusters give 4096000000.
    auto bytes = [clusterBytes](DWORD clusters) -> std::uint64_t {
        // Dividing the limit tests for overflow without causing it; the zero test must come first,
        // as it guards that division.
        if (clusters != 0 && clusterBytes > UINT64_MAX / clusters) return UINT64_MAX;
        return clusterBytes * clusters;
    };
    *freeBytes = bytes(freeClusters);
    *totalBytes = bytes(totalClusters);
    return Status::Ok();
}

}  // namespace lmr::platform
