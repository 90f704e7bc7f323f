#include "io/safe_target_file.h"

#include "platform/file_writeback.h"
#include "platform/os_error.h"

#include <algorithm>
#include <atomic>
#include <vector>

using lmr::Fault;
using lmr::Status;

namespace {

#ifdef _WIN32
constexpr const char* kSeparators = "\\/";
#else
constexpr const char* kSeparators = "/";
#endif

// Folder of `path` with its final separator; empty for a bare name.
std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of(kSeparators);
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string BaseOf(const std::string& path) {
    const size_t cut = path.find_last_of(kSeparators);
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

Status OsFailure(const char* what, const std::string& where) {
    return Status::Os(lmr::LastOsError(), what, where);
}

Status Refused(const char* why, const std::string& where) {
    return Status::Fail(Fault::Refused, why, where);
}

void MarkForDeletion(HANDLE file, bool remove) {
    FILE_DISPOSITION_INFO info = {};
    info.DeleteFile = remove ? 1 : 0;
    SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info);
}

bool WriteAll(HANDLE file, const uint8_t* data, size_t size) {
    while (size > 0) {
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, data, piece, &written, nullptr) || written != piece) return false;
        data += piece;
        size -= piece;
    }
    return true;
}

// Flushes the closed file `name` to the device.
bool FlushNamedFile(const std::string& name) {
    HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool flushed = FlushFileBuffers(file) != 0;
    const DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return flushed;
}

bool NameTaken(DWORD error) {
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

}  // namespace

CSafeTargetFile::~CSafeTargetFile() {
    Abort();
}

std::string CSafeTargetFile::Folder() const {
    const std::string folder = FolderOf(m_temporary);
    return folder.empty() ? std::string(".") : folder;
}

CSafeTargetFile::CSafeTargetFile() : m_hFile(INVALID_HANDLE_VALUE) {}

lmr::platform::FileHandle CSafeTargetFile::File() const {
    return m_hFile == INVALID_HANDLE_VALUE ? lmr::platform::FileHandle{}
                                           : lmr::platform::FileHandle{m_hFile};
}

void CSafeTargetFile::KeepTimes(const lmr::platform::FileTimes& times) {
    m_bHaveTimes = true;
    m_times = times;
}

Status CSafeTargetFile::Fail(Status status) {
    Abort();
    return status;
}

void CSafeTargetFile::Abort() {
    if (m_hFile != INVALID_HANDLE_VALUE) {
        MarkForDeletion(m_hFile, true);
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
    m_kind = SafeTargetKind::None;
}

Status CSafeTargetFile::Begin(const char* target, Mode mode) {
    Abort();
    m_bHaveTimes = false;
    if (target == nullptr || *target == '\0') {
        return Status::Fail(Fault::BadArgument, "no file name was given");
    }
    m_target = target;
    SafeTargetKind kind = SafeTargetKind::NewFile;
    const DWORD attributes = GetFileAttributesA(target);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_PATH_NOT_FOUND) {
            return Status::Os(lmr::OsErrorOf(error), "the folder does not exist", m_target);
        }
        if (error != ERROR_FILE_NOT_FOUND)
            return Status::Os(lmr::OsErrorOf(error), "cannot look at the target", m_target);
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return Refused("the target is a directory", m_target);
    } else if (mode == FRESH_NAME) {
        if (attributes & FILE_ATTRIBUTE_DEVICE) return Refused("the target is a device", m_target);
        // A leftover, or a link planted under the name: the name itself goes.
        if (!DeleteFileA(target))
            return OsFailure("cannot remove what stands under the name", m_target);
    } else {
        HANDLE probe =
            CreateFileA(target, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (attributes & FILE_ATTRIBUTE_DEVICE) {
                return Status::Os(lmr::OsErrorOf(error),
                                  "the target is a socket or another special file", m_target);
            }
            if (error == ERROR_SHARING_VIOLATION) {
                return Status::Os(lmr::OsErrorOf(error),
                                  "the target is in use (it may be the file being read)", m_target);
            }
            return Status::Os(lmr::OsErrorOf(error), "cannot open the target", m_target);
        }
        const DWORD type = GetFileType(probe);
        BY_HANDLE_FILE_INFORMATION info = {};
        const bool known = GetFileInformationByHandle(probe, &info) != 0;
        std::string resolved;
        if (type == FILE_TYPE_DISK && known && !(attributes & FILE_ATTRIBUTE_DEVICE) &&
            info.nNumberOfLinks <= 1 && !(attributes & FILE_ATTRIBUTE_READONLY)) {
            std::vector<char> path(MAX_PATH);
            DWORD n = GetFinalPathNameByHandleA(probe, path.data(), static_cast<DWORD>(path.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (n >= path.size()) {
                path.resize(n + 1);
                n = GetFinalPathNameByHandleA(probe, path.data(), static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            }
            if (n > 0 && n < path.size()) resolved.assign(path.data(), n);
        }
        const DWORD error = GetLastError();
        CloseHandle(probe);
        if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
            kind = SafeTargetKind::WriteThrough;
        } else if (type != FILE_TYPE_DISK || !known) {
            return Status::Os(lmr::OsErrorOf(error), "cannot tell what kind of file the target is",
                              m_target);
        } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
            return Refused("the target is a block device", m_target);
        } else if (info.nNumberOfLinks > 1) {
            return Refused(
                "the target has several hard links: replacing it would part it from its other "
                "names",
                m_target);
        } else if (attributes & FILE_ATTRIBUTE_READONLY) {
            return Refused("the target is read-only", m_target);
        } else if (resolved.empty()) {
            return Status::Os(lmr::OsErrorOf(error), "cannot resolve the target's path", m_target);
        } else {
            kind = SafeTargetKind::RegularFile;
            m_target = resolved;
        }
    }

    if (kind == SafeTargetKind::WriteThrough) {
        // The output is gathered in a temporary file and written through
        // once complete: a device or pipe sees only whole outputs.
        char folder[MAX_PATH + 1] = {};
        const DWORD n = GetTempPathA(sizeof folder, folder);
        static std::atomic<unsigned> counter{0};
        const std::string name = ".lmr-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(counter.fetch_add(1)) + "~";
        LMR_TRY(CreateTemporary(n > 0 && n < sizeof folder ? std::string(folder) : std::string(),
                                name));
    } else {
        LMR_TRY(CreateTemporary(FolderOf(m_target), "." + BaseOf(m_target) + ".lmr~"));
        // A replacement is flushed before its rename: its pages go to the
        // device as they fill, so that the flush finds little left.
        if (kind == SafeTargetKind::RegularFile) lmr::platform::WriteBehind(m_hFile);
    }
    m_kind = kind;
    return Status::Ok();
}

Status CSafeTargetFile::CreateTemporary(const std::string& folder, const std::string& name) {
    m_temporary = folder + name;
    SECURITY_ATTRIBUTES security = {};
    security.nLength = sizeof security;
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_hFile = CreateFileA(m_temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                              &security, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (m_hFile != INVALID_HANDLE_VALUE) break;
        // A leftover of a write that never ended (a link is removed, not
        // followed); one that a running write holds stays.
        if (GetLastError() != ERROR_FILE_EXISTS || attempt > 0 ||
            !DeleteFileA(m_temporary.c_str())) {
            return OsFailure("cannot create a new file beside the target", m_temporary);
        }
    }
    FILE_DISPOSITION_INFO info = {};
    info.DeleteFile = 1;
    if (!SetFileInformationByHandle(m_hFile, FileDispositionInfo, &info, sizeof info)) {
        const Status failure = OsFailure("cannot mark the new file as temporary", m_temporary);
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
        DeleteFileA(m_temporary.c_str());
        return failure;
    }
    return Status::Ok();
}

Status CSafeTargetFile::CommitThrough() {
    if (SetFilePointer(m_hFile, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        return Fail(OsFailure("cannot read the output back", m_temporary));
    }
    HANDLE device = CreateFileA(m_target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return Fail(OsFailure("cannot open the target", m_target));
    std::vector<uint8_t> buffer(65536);
    Status result;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(m_hFile, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            result = OsFailure("cannot read the output back", m_temporary);
            break;
        }
        if (got == 0) break;
        if (!WriteAll(device, buffer.data(), got)) {
            result = OsFailure("cannot write to the target", m_target);
            break;
        }
    }
    if (!CloseHandle(device) && result.ok())
        result = OsFailure("cannot write to the target", m_target);
    Abort();
    return result;
}

Status CSafeTargetFile::Commit(const SafeWriteDurability& durability) {
    if (m_kind == SafeTargetKind::None || m_hFile == INVALID_HANDLE_VALUE) {
        return Status::Fail(Fault::Internal, "nothing to put in place", m_target);
    }
    if (m_kind == SafeTargetKind::WriteThrough) return CommitThrough();

    // Only a replacement is flushed before its rename (SafeWriteDurability).
    if (Replaces() && durability.bFlushData && !FlushFileBuffers(m_hFile)) {
        return Fail(OsFailure("cannot flush the new file", m_temporary));
    }
    auto filetime = [](std::uint64_t value) {
        FILETIME t;
        t.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
        t.dwHighDateTime = static_cast<DWORD>(value >> 32);
        return t;
    };
    const FILETIME accessed = filetime(m_times.nAccessed), written = filetime(m_times.nWritten);
    if (m_bHaveTimes && !SetFileTime(m_hFile, nullptr, &accessed, &written)) {
        return Fail(OsFailure("cannot set the file's times", m_temporary));
    }
    MarkForDeletion(m_hFile, false);
    const bool closed = CloseHandle(m_hFile) != 0;
    m_hFile = INVALID_HANDLE_VALUE;
    SafeTargetKind kind = m_kind;
    m_kind = SafeTargetKind::None;
    if (!closed) {
        const Status failure = OsFailure("cannot finish the new file", m_temporary);
        DeleteFileA(m_temporary.c_str());
        return failure;
    }

    bool replaced = false;
    if (kind == SafeTargetKind::RegularFile) {
        // The old file's permissions, owner and attributes go over to the new one.
        replaced = ReplaceFileA(m_target.c_str(), m_temporary.c_str(), nullptr,
                                REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                                nullptr, nullptr) != 0;
        // The target was removed meanwhile: the name is free.
        if (!replaced && GetLastError() == ERROR_FILE_NOT_FOUND) kind = SafeTargetKind::NewFile;
    }
    if (kind == SafeTargetKind::NewFile) {
        // Never over a file that appeared meanwhile: that one is replaced
        // only once the new file's data is on the device.
        replaced = MoveFileExA(m_temporary.c_str(), m_target.c_str(), 0) != 0;
        if (!replaced && NameTaken(GetLastError())) {
            if (durability.bFlushData && !FlushNamedFile(m_temporary)) {
                const Status failure = OsFailure("cannot flush the new file", m_temporary);
                DeleteFileA(m_temporary.c_str());
                return failure;
            }
            kind = SafeTargetKind::RegularFile;
            replaced =
                MoveFileExA(m_temporary.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        }
    }
    if (!replaced) {
        const Status failure = OsFailure("cannot put the new file in place", m_target);
        DeleteFileA(m_temporary.c_str());
        return failure;
    }
    // The target is the new file now; a folder that cannot be synced changes
    // nothing about that. A new name is left to the system (or to a batch's
    // sync of its folders), as its data is.
    if (durability.bSyncDirectory && kind == SafeTargetKind::RegularFile)
        (void)SyncDirectory(m_target.c_str());
    return Status::Ok();
}

CSafeTargetGroup::~CSafeTargetGroup() {
    for (Entry& entry : m_held) entry.file->Abort();
}

void CSafeTargetGroup::Hold(std::unique_ptr<CSafeTargetFile> file, std::string label) {
    if (file->Kind() == SafeTargetKind::WriteThrough) {
        m_outcomes.push_back({std::move(label), file->Commit()});
        return;
    }
    DWORD high = 0;
    const DWORD low = GetFileSize(static_cast<HANDLE>(file->File().value), &high);
    if (low != INVALID_FILE_SIZE || GetLastError() == NO_ERROR)
        m_bytesHeld += static_cast<uint64_t>(high) << 32 | low;
    m_held.push_back({std::move(file), std::move(label)});
    if (m_bytesHeld >= m_bytesAtMost) CommitAll();
}

bool CSafeTargetGroup::Holds(const std::string& target) const {
    return std::any_of(m_held.begin(), m_held.end(),
                       [&target](const Entry& entry) { return entry.file->Target() == target; });
}

void CSafeTargetGroup::CommitAll() {
    std::vector<Entry> held = std::move(m_held);
    m_held.clear();
    m_bytesHeld = 0;
    // Only replacements are flushed (SafeWriteDurability).
    for (const Entry& entry : held)
        if (entry.file->Replaces())
            lmr::platform::StartFileWriteback(static_cast<HANDLE>(entry.file->File().value));
    Status flushed;
    for (const Entry& entry : held) {
        if (entry.file->Replaces() &&
            !FlushFileBuffers(static_cast<HANDLE>(entry.file->File().value))) {
            flushed = OsFailure("cannot flush the new file", entry.file->Temporary());
            break;
        }
    }
    SafeWriteDurability durability;
    durability.bSyncDirectory = false;
    for (Entry& entry : held) {
        Status placed = flushed;
        if (flushed.ok()) {
            // Done above for the replacements; a new file whose name is
            // taken meanwhile is still flushed before it replaces that.
            durability.bFlushData = !entry.file->Replaces();
            placed = entry.file->Commit(durability);
        } else {
            entry.file->Abort();
        }
        m_outcomes.push_back({std::move(entry.label), std::move(placed)});
    }
}

std::vector<CSafeTargetGroup::Outcome> CSafeTargetGroup::TakeOutcomes() {
    std::vector<Outcome> outcomes = std::move(m_outcomes);
    m_outcomes.clear();
    return outcomes;
}

Status SyncDirectory(const char* path) {
    std::string folder = FolderOf(path != nullptr ? path : "");
    if (folder.empty()) folder = ".";
    HANDLE dir = CreateFileA(folder.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return OsFailure("cannot open the folder", folder);
    const bool flushed = FlushFileBuffers(dir) != 0;
    const Status result = flushed ? Status::Ok() : OsFailure("cannot sync the folder", folder);
    CloseHandle(dir);
    return result;
}

Status WriteFileSafely(const char* target, const void* data, size_t size,
                       const SafeWriteDurability& durability) {
    CSafeTargetFile file;
    LMR_TRY(file.Begin(target));
    if (!WriteAll(static_cast<HANDLE>(file.File().value), static_cast<const uint8_t*>(data),
                  size)) {
        const Status failure = OsFailure("cannot write the new file", file.Target());
        file.Abort();
        return failure;
    }
    return file.Commit(durability);
}
