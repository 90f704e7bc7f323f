/*
 * Keeps thumbnails on disk under names hashed from a key, and reads a picture's information out of
 * a thumbnail's bytes. Files are written under a temporary name and then renamed, so a load finds
 * a whole file or none. An empty cache folder or key turns storing and loading off without an
 * error.
 */
#include "thumbnail_cache.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "download_files.h"
#include "lumora/cause.h"
#include "picture_info_output.h"
#include "return_code_names.h"

namespace lmr_gallery {

namespace {

namespace fs = std::filesystem;

std::string FileFor(const std::string& cacheDir, const std::string& key) {
    return CacheFile(cacheDir, "", key, ".jpg");
}

}  // namespace

std::string CacheFile(const std::string& cacheDir, const char* prefix, const std::string& text,
                      const char* suffix) {
    // The hash turns a key with any characters into 16 hex digits that suit a file name. Changing
    // the constants would leave the files already cached unfound.
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    // The digits and the end mark take 17 bytes, which leaves 47 for prefix and suffix; snprintf
    // cuts off what is longer.
    char name[64];
    std::snprintf(name, sizeof name, "%s%016llx%s", prefix, static_cast<unsigned long long>(h),
                  suffix);
    return (fs::path(cacheDir) / name).string();
}

std::string DefaultCacheDir() {
#if defined(_WIN32)
    const char* base = std::getenv("LOCALAPPDATA");
    if (base == nullptr || *base == '\0') return std::string();
    return (fs::path(base) / "lumora" / "cache" / "thumbnails").string();
#else
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    // A relative path is ignored and HOME is tried instead; without an absolute HOME the result is
    // empty, which means no cache.
    if (xdg != nullptr && xdg[0] == '/') return (fs::path(xdg) / "lumora" / "thumbnails").string();
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return std::string();
    return (fs::path(home) / ".cache" / "lumora" / "thumbnails").string();
#endif
}

bool ReadPictureInfo(const std::string& cacheDir, const std::string& thumbnail,
                     tagPICTUREINFO& info, std::string& why) {
    std::error_code ec;
    std::string folder = cacheDir;
    // create_directories also returns false when the folder already exists, so only false together
    // with an error leads to the temporary folder.
    if (folder.empty() || (!fs::create_directories(folder, ec) && ec)) {
        folder = fs::temp_directory_path(ec).string();
        if (ec) {
            why = "no folder for the thumbnail: " + ec.message();
            return false;
        }
    }
    // LMR_GetFileInformation takes a path, not bytes, so the thumbnail has to pass through a file.
    // The inner block closes it before it is read.
    const std::string temp = lmr_cli::NewTemporary(folder);
    bool ok = false;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(thumbnail.data(), static_cast<std::streamsize>(thumbnail.size()));
        ok = static_cast<bool>(out.flush());
    }
    if (!ok) {
        why = "cannot write " + temp;
    } else {
        info = lmr_cli::EmptyPictureInfo();
        const int16_t rc = LMR_GetFileInformation(temp.c_str(), &info);
        ok = rc == LMR_OK;
        if (!ok) {
            char cause[512];
            // The library's own account of the failure comes first; the code's description serves
            // only when there is none.
            why = lmr_failure_cause(cause, sizeof cause) > 0 ? cause : lmr_cli::DescribeCode(rc);
            why = "the thumbnail holds no picture information: " + why;
        }
    }
    lmr_cli::DropTemporary(temp);
    return ok;
}

void StoreThumbnail(const std::string& cacheDir, const std::string& key,
                    const std::string& thumbnail) {
    if (cacheDir.empty() || key.empty()) return;
    std::error_code ec;
    fs::create_directories(cacheDir, ec);
    const std::string file = FileFor(cacheDir, key);
    // The first thumbnail stored under a key stays, so a changed picture needs a new key.
    if (fs::exists(file, ec)) return;
    WriteCacheFile(file, thumbnail);
}

// Whole or not at all, but not flushed to the disk: a cache file lost in a
// crash only costs a read of the line.
bool WriteCacheFile(const std::string& path, const std::string& bytes) {
    const std::string temp = lmr_cli::NewTemporary(fs::path(path).parent_path().string());
    bool ok;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ok = static_cast<bool>(out.flush());
    }
    std::error_code ec;
    // The temporary file lies in the target's own folder, so the rename stays within one file
    // system and needs no copy.
    if (ok) fs::rename(temp, path, ec);
    lmr_cli::DropTemporary(temp);
    return ok && !ec;
}

bool LoadThumbnail(const std::string& cacheDir, const std::string& key, std::string& out) {
    if (cacheDir.empty() || key.empty()) return false;
    std::ifstream in(FileFor(cacheDir, key), std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An empty file counts as a miss. out may have been overwritten even when the result is false.
    return !in.bad() && !out.empty();
}

}  // namespace lmr_gallery
