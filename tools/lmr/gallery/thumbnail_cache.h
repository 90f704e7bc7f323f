// Thumbnails kept on disk between runs, under the user's cache folder
// (XDG_CACHE_HOME or ~/.cache, LOCALAPPDATA on Windows), one file a picture,
// named by a hash of the key the sync state gives the picture (its id, time
// and size): pictures renumbered by an erase keep their files.
#pragma once
#include <string>

#include "lumora/lumora.h"

namespace lmr_gallery {

// The cache's file for a text: prefix, a hash of the text, suffix.
std::string CacheFile(const std::string& cacheDir, const char* prefix, const std::string& text,
                      const char* suffix);
// "<cache>/lumora/thumbnails", or empty when the system names no cache folder.
std::string DefaultCacheDir();
// The picture information a thumbnail carries, read the way the library
// reads a file's; false with the reason.
bool ReadPictureInfo(const std::string& cacheDir, const std::string& thumbnail,
                     tagPICTUREINFO& info, std::string& why);
// Keeps the thumbnail for the key; failures only cost the next run a read.
void StoreThumbnail(const std::string& cacheDir, const std::string& key,
                    const std::string& thumbnail);
// Writes a file of the cache: complete or not at all, without waiting for
// the disk.
bool WriteCacheFile(const std::string& path, const std::string& bytes);
// The kept thumbnail of the key; false when there is none.
bool LoadThumbnail(const std::string& cacheDir, const std::string& key, std::string& out);

}  // namespace lmr_gallery
