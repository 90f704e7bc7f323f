#include "io/file_functions.h"

#include <string>

#include "io/cam_file.h"
#include "platform/files.h"

using lmr::Status;
namespace platform = lmr::platform;

Status GetFileStatus(const char* name, CamFileStatus* status) {
    if (name == nullptr || status == nullptr)
        return Status::Fail(lmr::Fault::BadArgument, "no file name");
    std::uint32_t attributes = 0;
    LMR_TRY(platform::FileAttributes(name, &attributes));
    // A directory cannot be opened as a file; do not depend on the system to refuse it.
    if (attributes & platform::FILE_ATTR_DIRECTORY)
        return Status::Fail(lmr::Fault::BadArgument, "is a folder", name);

    CCamFile file;
    LMR_TRY(file.Open(name, CAMFILE_READ));
    unsigned size = 0;
    Status measured = file.Seek(0, CAMFILE_END, &size);
    Status closed = file.Close();
    // A file too large for the 32-bit size has no size to report.
    LMR_TRY(measured);
    LMR_TRY(closed);

    status->size = size;
    status->attributes = static_cast<uint8_t>(attributes & 0x7F);
    return Status::Ok();
}

Status RemoveFile(const char* name) {
    return platform::FileRemove(name);
}

Status RenameFile(const char* from, const char* to) {
    return platform::FileRename(from, to);
}

namespace {

unsigned Saturated(uint64_t value) {
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(value);
}

// The root that the disk is asked about; empty for the current drive.
std::string DiskRoot(const char* path) {
    if (path == nullptr || path[0] == '\0') return {};
#ifdef _WIN32
    if (path[1] == ':' && path[2] == '\\') return std::string(path, 3);
    return {};
#else
    std::string text(path);
    size_t slash = text.rfind('/');
    if (slash == std::string::npos) return {};
    return text.substr(0, slash + 1);
#endif
}

}  // namespace

unsigned GetFreeDiskSpace(const char* path, unsigned* total) {
    std::string root = DiskRoot(path);
    std::uint64_t freeBytes = 0, totalBytes = 0;
    // A failure leaves both at 0.
    static_cast<void>(
        platform::DiskSpace(root.empty() ? nullptr : root.c_str(), &freeBytes, &totalBytes));
    if (total != nullptr) *total = Saturated(totalBytes);
    return Saturated(freeBytes);
}
