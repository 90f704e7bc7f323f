// The safe replace over the Win32 file calls: on Windows the system's
// (ReplaceFileA keeps the old file's attributes, a delete disposition makes
// the new file vanish unless kept); on POSIX those of posix/files.cpp beneath
// it, which give the same behaviour with a file opened by O_TMPFILE, a
// rename, fchown/fsetxattr/fchmod and fsync of the folder.
#include "platform/safe_replace.h"

#include <new>
#include <vector>

#include "platform/os_error.h"
#include "platform/win32.h"

namespace lmr::platform {

namespace {

// Unwraps the handle for the Win32 calls below. It stays owned by whoever holds the FileHandle.
HANDLE Os(FileHandle file) {
    return static_cast<HANDLE>(file.value);
}

// Reads the last error at the moment it runs, so it has to come straight after the call that
// failed. Where a close or another call stands in between, the code saves the error first and uses
// FailedWith.
Status Failed(const char* what, const std::string& where) {
    return Status::Os(LastOsError(), what, where);
}

// A failure from the error `error` that a caller noted before other calls.
Status FailedWith(DWORD error, const char* what, const std::string& where) {
    return Status::Os(OsErrorOf(error), what, where);
}

// Sets or clears delete-on-close for an open file. Nothing is removed here: the choice takes
// effect when the handle is closed, and the last setting before that wins.
void MarkForDeletion(HANDLE file, bool remove) {
    FILE_DISPOSITION_INFO info = {};
    info.DeleteFile = remove ? 1 : 0;
    SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info);
}

}  // namespace

// Works from the name alone and opens no handle. The facts are reset first, so they hold their
// defaults on every failure.
Status LookUpName(const char* path, NameFacts* facts) {
    *facts = NameFacts{};
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_PATH_NOT_FOUND)
            return FailedWith(error, "the folder does not exist", path);
        if (error != ERROR_FILE_NOT_FOUND)
            return FailedWith(error, "cannot look at the target", path);
        // Only the last part of the path is missing, so the name is free: success, with bTaken
        // still false.
        return Status::Ok();
    }
    facts->bTaken = true;
    // The attributes are bit flags and several can be set at once: 0x11 is a folder (0x10) that is
    // also read-only (0x01).
    facts->bDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts->bSpecial = (attributes & FILE_ATTRIBUTE_DEVICE) != 0;
    facts->bReadOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return Status::Ok();
}

Status LookIntoFile(const char* path, FileFacts* facts) {
    *facts = FileFacts{};
    // Zero access asks for metadata only, and full sharing lets other openers keep reading,
    // writing or deleting. Backup semantics are what allow a folder to be opened as well.
    HANDLE probe = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return Failed("cannot open the target", path);
    facts->bOpened = true;
    const DWORD type = GetFileType(probe);
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool known = GetFileInformationByHandle(probe, &info) != 0;
    if (type == FILE_TYPE_DISK && known) {
        std::vector<char> final(MAX_PATH);
        DWORD n = GetFinalPathNameByHandleA(probe, final.data(), static_cast<DWORD>(final.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        // When the buffer is too small the call returns the size it needs instead of the length
        // written. With 260 chars and a result of 300, the buffer grows to 301 and the second call
        // returns a length below that.
        if (n >= final.size()) {
            final.resize(n + 1);
            n = GetFinalPathNameByHandleA(probe, final.data(), static_cast<DWORD>(final.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        }
        // An unresolved path does not fail the whole lookup: the reason goes into
        // facts->finalPath, and the kind and link count are still reported.
        if (n > 0 && n < final.size())
            facts->strFinalPath.assign(final.data(), n);
        else
            facts->finalPath = Failed("cannot resolve the target's path", path);
    }
    // Saved before CloseHandle, which may overwrite it.
    const DWORD error = GetLastError();
    CloseHandle(probe);
    // The type alone settles a stream, even if the file information could not be read. A disk file
    // needs both.
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        facts->kind = FileKind::Stream;
    } else if (type != FILE_TYPE_DISK || !known) {
        return FailedWith(error, "cannot tell what kind of file the target is", path);
    } else {
        facts->kind = FileKind::Disk;
        facts->nLinks = info.nNumberOfLinks;
    }
    return Status::Ok();
}

Status NewFileCreate(const char* path, FileHandle* file) {
    *file = FileHandle{};
    SECURITY_ATTRIBUTES security = {};
    security.nLength = sizeof security;
    // CREATE_NEW fails if the name exists, which IsNameTaken recognises. DELETE access is needed
    // to change the disposition later, and a share mode of 0 keeps other openers out until the
    // file is closed.
    HANDLE made = CreateFileA(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, &security, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (made == INVALID_HANDLE_VALUE)
        return Failed("cannot create a new file beside the target", path);
    FILE_DISPOSITION_INFO info = {};
    info.DeleteFile = 1;
    if (!SetFileInformationByHandle(made, FileDispositionInfo, &info, sizeof info)) {
        // The status is built before the cleanup calls so that it carries the error of the failed
        // marking. The file is not delete-on-close at this point, so it has to be removed by name.
        const Status failure = Failed("cannot mark the new file as temporary", path);
        CloseHandle(made);
        DeleteFileA(path);
        return failure;
    }
    file->value = made;
    return Status::Ok();
}

// Ignores a handle that is not set, so it can follow a failed NewFileCreate.
void NewFileDiscard(FileHandle file) {
    if (!file) return;
    MarkForDeletion(Os(file), true);
    CloseHandle(Os(file));
}

Status NewFileFinish(FileHandle file, const char* path) {
    if (!file) return Status::Fail(Fault::BadArgument, "the file is not open", path);
    // Has to precede the close, since NewFileCreate left the file marked for deletion.
    MarkForDeletion(Os(file), false);
    if (!CloseHandle(Os(file))) return Failed("cannot finish the new file", path);
    return Status::Ok();
}

// Two codes mean the same thing here: creating with CREATE_NEW reports ERROR_FILE_EXISTS, while a
// move onto an existing name reports ERROR_ALREADY_EXISTS.
bool IsNameTaken(const Status& failure) {
    return failure.fault() == Fault::Os && (failure.osError() == OsErrorOf(ERROR_ALREADY_EXISTS) ||
                                            failure.osError() == OsErrorOf(ERROR_FILE_EXISTS));
}

Status FileReplace(const char* target, const char* replacement, bool* targetGone) {
    *targetGone = false;
    // No backup name is given, so the old contents are not kept. The two flags let the replace go
    // ahead even if attributes or access lists cannot be carried over.
    if (ReplaceFileA(target, replacement, nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                     nullptr))
        return Status::Ok();
    const DWORD error = GetLastError();
    *targetGone = error == ERROR_FILE_NOT_FOUND;
    return FailedWith(error, "cannot put the new file in place", target);
}

Status FileMove(const char* from, const char* to, bool replace) {
    // Copying is not allowed by the flags, so a move to another volume fails instead of turning
    // into a copy that is not one step.
    if (MoveFileExA(from, to, replace ? MOVEFILE_REPLACE_EXISTING : 0)) return Status::Ok();
    return Failed("cannot put the new file in place", to);
}

Status FileFlushByName(const char* path) {
    // Flushing needs a handle with write access, so the closed file is opened again by name; its
    // contents are not touched.
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failed("cannot flush the new file", path);
    const bool flushed = FlushFileBuffers(file) != 0;
    const DWORD error = GetLastError();
    CloseHandle(file);
    return flushed ? Status::Ok() : FailedWith(error, "cannot flush the new file", path);
}

Status StreamOpen(const char* path, FileHandle* file) {
    *file = FileHandle{};
    // OPEN_EXISTING matters: if the device or FIFO has gone, the open fails and no ordinary file
    // is created in its place.
    HANDLE device = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return Failed("cannot open the target", path);
    file->value = device;
    return Status::Ok();
}

Status FolderSync(const char* folder) {
    // A folder can only be opened with backup semantics, and the flush needs write access.
    HANDLE dir =
        CreateFileA(folder, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return Failed("cannot open the folder", folder);
    const bool flushed = FlushFileBuffers(dir) != 0;
    // Built before CloseHandle so that a failure keeps the error of the flush.
    const Status result = flushed ? Status::Ok() : Failed("cannot sync the folder", folder);
    CloseHandle(dir);
    return result;
}

Status TemporaryFolder(std::string* folder) {
    folder->clear();
    char path[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathA(sizeof path, path);
    // On success n excludes the terminating null, so it is at most 260 for this 261-byte buffer; a
    // larger value is the size that would have been needed.
    if (n == 0 || n >= sizeof path) return Failed("cannot find the folder for temporary files", "");
    folder->assign(path, n);
    return Status::Ok();
}

std::uint32_t ProcessId() {
    return GetCurrentProcessId();
}

}  // namespace lmr::platform
