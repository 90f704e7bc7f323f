#include "io/file_functions.h"

#include <string>

#include "io/cam_file.h"
#include "platform/win32.h"

int GetFileStatus(const char* name, CamFileStatus* status) {
    if (name == nullptr || status == nullptr) return 0;
    DWORD attributes = GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    // A directory cannot be opened as a file; do not depend on the system to refuse it.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return 0;

    CCamFile file;
    if (!file.Open(name, CAMFILE_READ, nullptr)) return 0;
    unsigned size = file.Seek(0, FILE_END);
    file.Close();
    // A file too large for the 32-bit size has no size to report.
    if (size == CAMFILE_BAD_POSITION) return 0;

    status->size = size;
    status->attributes = static_cast<uint8_t>(attributes & 0x7F);
    return 1;
}

void RemoveFile(const char* name) {
    if (name == nullptr || !DeleteFileA(name)) ThrowFileException();
}

void RenameFile(const char* from, const char* to) {
    if (from == nullptr || to == nullptr || !MoveFileA(from, to)) ThrowFileException();
}

namespace {

unsigned Saturated(uint64_t value) {
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(value);
}

// The root that GetDiskFreeSpaceA is asked about; empty for the current drive.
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
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (!GetDiskFreeSpaceA(root.empty() ? nullptr : root.c_str(), &sectorsPerCluster,
                           &bytesPerSector, &freeClusters, &totalClusters)) {
        if (total != nullptr) *total = 0;
        return 0;
    }
    // Each factor is 32-bit; the cluster size cannot pass 64 bits, but the full
    // product can, so saturate in two steps.
    uint64_t clusterBytes = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector;
    auto bytes = [clusterBytes](DWORD clusters) -> unsigned {
        if (clusters != 0 && clusterBytes > 0xFFFFFFFFu) return 0xFFFFFFFFu;
        return Saturated(clusterBytes * clusters);
    };
    if (total != nullptr) *total = bytes(totalClusters);
    return bytes(freeClusters);
}
