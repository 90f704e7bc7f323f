#include "io/safe_target_file.h"

#include "platform/file_writeback.h"
#include "platform/safe_replace.h"

#include <algorithm>
#include <atomic>
#include <vector>

using lmr::Fault;
using lmr::Status;
namespace platform = lmr::platform;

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

Status Refused(const char* why, const std::string& where) {
    return Status::Fail(Fault::Refused, why, where);
}

// All of `size` bytes, in pieces the file interface takes.
Status WriteAll(platform::FileHandle file, const uint8_t* data, size_t size) {
    while (size > 0) {
        const auto piece = static_cast<std::uint32_t>(std::min<size_t>(size, 1u << 30));
        LMR_TRY(platform::FileWrite(file, data, piece));
        data += piece;
        size -= piece;
    }
    return Status::Ok();
}

}  // namespace

CSafeTargetFile::~CSafeTargetFile() {
    Abort();
}

std::string CSafeTargetFile::Folder() const {
    const std::string folder = FolderOf(m_temporary);
    return folder.empty() ? std::string(".") : folder;
}

CSafeTargetFile::CSafeTargetFile() = default;

platform::FileHandle CSafeTargetFile::File() const {
    return m_file;
}

void CSafeTargetFile::KeepTimes(const platform::FileTimes& times) {
    m_bHaveTimes = true;
    m_times = times;
}

// The status is built by the caller before Abort runs, so the cleanup cannot disturb the error it
// reports.
Status CSafeTargetFile::Fail(Status status) {
    Abort();
    return status;
}

void CSafeTargetFile::Abort() {
    if (m_file) {
        platform::NewFileDiscard(m_file);
        m_file = platform::FileHandle{};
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
    platform::NameFacts name;
    LMR_TRY(platform::LookUpName(target, &name));
    if (!name.bTaken) {
        // A new name: nothing to look into.
    } else if (name.bDirectory) {
        return Refused("the target is a directory", m_target);
    } else if (mode == FRESH_NAME) {
        if (name.bSpecial) return Refused("the target is a device", m_target);
        // A leftover, or a link planted under the name: the name itself goes.
        const Status removed = platform::FileRemove(target);
        if (!removed) return removed.Restated("cannot remove what stands under the name", m_target);
    } else {
        platform::FileFacts file;
        const Status looked = platform::LookIntoFile(target, &file);
        if (!file.bOpened) {
            if (name.bSpecial)
                return looked.Restated("the target is a socket or another special file", m_target);
            if (platform::IsSharingViolation(looked))
                return looked.Restated("the target is in use (it may be the file being read)",
                                       m_target);
            return looked;
        }
        if (file.kind == platform::FileKind::Stream) {
            kind = SafeTargetKind::WriteThrough;
        } else if (!looked) {
            return looked;
        } else if (name.bSpecial) {
            return Refused("the target is a block device", m_target);
        } else if (file.nLinks > 1) {
            return Refused(
                "the target has several hard links: replacing it would part it from its other "
                "names",
                m_target);
        } else if (name.bReadOnly) {
            return Refused("the target is read-only", m_target);
        } else if (file.strFinalPath.empty()) {
            return file.finalPath;
        } else {
            kind = SafeTargetKind::RegularFile;
            m_target = file.strFinalPath;
        }
    }

    if (kind == SafeTargetKind::WriteThrough) {
        // The output is gathered in a temporary file and written through
        // once complete: a device or pipe sees only whole outputs.
        std::string folder;
        if (!platform::TemporaryFolder(&folder)) folder.clear();
        static std::atomic<unsigned> counter{0};
        const std::string temporary = ".lmr-" + std::to_string(platform::ProcessId()) + "-" +
                                      std::to_string(counter.fetch_add(1)) + "~";
        LMR_TRY(CreateTemporary(folder, temporary));
    } else {
        LMR_TRY(CreateTemporary(FolderOf(m_target), "." + BaseOf(m_target) + ".lmr~"));
        // A replacement is flushed before its rename: its pages go to the
        // device as they fill, so that the flush finds little left.
        if (kind == SafeTargetKind::RegularFile) platform::WriteBehind(m_file);
    }
    m_kind = kind;
    return Status::Ok();
}

Status CSafeTargetFile::CreateTemporary(const std::string& folder, const std::string& name) {
    m_temporary = folder + name;
    for (int attempt = 0;; ++attempt) {
        const Status created = platform::NewFileCreate(m_temporary.c_str(), &m_file);
        if (created) return Status::Ok();
        // A leftover of a write that never ended (a link is removed, not
        // followed); one that a running write holds stays.
        if (!platform::IsNameTaken(created) || attempt > 0) return created;
        const Status removed = platform::FileRemove(m_temporary.c_str());
        if (!removed)
            return removed.Restated("cannot create a new file beside the target", m_temporary);
    }
}

Status CSafeTargetFile::CommitThrough() {
    const Status rewound = platform::FileSeek(m_file, 0, platform::FileOrigin::Begin);
    if (!rewound) return Fail(rewound.Restated("cannot read the output back", m_temporary));
    platform::FileHandle device;
    const Status opened = platform::StreamOpen(m_target.c_str(), &device);
    if (!opened) return Fail(opened);
    std::vector<uint8_t> buffer(65536);
    Status result;
    for (;;) {
        std::uint32_t got = 0;
        const Status read = platform::FileRead(m_file, buffer.data(),
                                               static_cast<std::uint32_t>(buffer.size()), &got);
        if (!read) {
            result = read.Restated("cannot read the output back", m_temporary);
            break;
        }
        if (got == 0) break;
        const Status written = WriteAll(device, buffer.data(), got);
        if (!written) {
            result = written.Restated("cannot write to the target", m_target);
            break;
        }
    }
    const Status closed = platform::FileClose(device);
    if (!closed && result.ok()) result = closed.Restated("cannot write to the target", m_target);
    Abort();
    return result;
}

Status CSafeTargetFile::Commit(const SafeWriteDurability& durability) {
    if (m_kind == SafeTargetKind::None || !m_file) {
        return Status::Fail(Fault::Internal, "nothing to put in place", m_target);
    }
    if (m_kind == SafeTargetKind::WriteThrough) return CommitThrough();

    // Only a replacement is flushed before its rename (SafeWriteDurability).
    if (Replaces() && durability.bFlushData) {
        const Status flushed = platform::FileFlush(m_file);
        if (!flushed) return Fail(flushed.Restated("cannot flush the new file", m_temporary));
    }
    if (m_bHaveTimes) {
        const Status timed = platform::FileSetTimes(m_file, m_times);
        if (!timed) return Fail(timed.Restated("cannot set the file's times", m_temporary));
    }
    const Status finished = platform::NewFileFinish(m_file, m_temporary.c_str());
    m_file = platform::FileHandle{};
    SafeTargetKind kind = m_kind;
    m_kind = SafeTargetKind::None;
    if (!finished) {
        (void)platform::FileRemove(m_temporary.c_str());
        return finished;
    }

    Status placed = Status::Fail(Fault::Internal, "nothing to put in place", m_target);
    if (kind == SafeTargetKind::RegularFile) {
        // The old file's permissions, owner and attributes go over to the new one.
        bool gone = false;
        placed = platform::FileReplace(m_target.c_str(), m_temporary.c_str(), &gone);
        // The target was removed meanwhile: the name is free.
        if (!placed && gone) kind = SafeTargetKind::NewFile;
    }
    if (kind == SafeTargetKind::NewFile) {
        // Never over a file that appeared meanwhile: that one is replaced
        // only once the new file's data is on the device.
        placed = platform::FileMove(m_temporary.c_str(), m_target.c_str(), false);
        if (!placed && platform::IsNameTaken(placed)) {
            if (durability.bFlushData) {
                const Status flushed = platform::FileFlushByName(m_temporary.c_str());
                if (!flushed) {
                    (void)platform::FileRemove(m_temporary.c_str());
                    return flushed;
                }
            }
            kind = SafeTargetKind::RegularFile;
            placed = platform::FileMove(m_temporary.c_str(), m_target.c_str(), true);
        }
    }
    if (!placed) {
        (void)platform::FileRemove(m_temporary.c_str());
        return placed;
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
    std::uint64_t size = 0;
    if (platform::FileSize(file->File(), &size)) m_bytesHeld += size;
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
        if (entry.file->Replaces()) platform::StartFileWriteback(entry.file->File());
    Status flushed;
    for (const Entry& entry : held) {
        if (!entry.file->Replaces()) continue;
        flushed = platform::FileFlush(entry.file->File());
        if (!flushed) {
            flushed = flushed.Restated("cannot flush the new file", entry.file->Temporary());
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
    return platform::FolderSync(folder.c_str());
}

Status WriteFileSafely(const char* target, const void* data, size_t size,
                       const SafeWriteDurability& durability) {
    CSafeTargetFile file;
    LMR_TRY(file.Begin(target));
    const Status written = WriteAll(file.File(), static_cast<const uint8_t*>(data), size);
    if (!written) {
        file.Abort();
        return written.Restated("cannot write the new file", file.Target());
    }
    return file.Commit(durability);
}
