// What was downloaded into a folder before: one line per picture in a small
// file in that folder, keyed by what identifies a picture in the camera (its
// id, its time and its size), so that renumbering after an erase does not
// matter.
#pragma once
#include <map>
#include <string>

#include "lumora/lumora.h"

namespace lmr_cli {

class SyncState {
  public:
    static constexpr const char* kFileName = ".lmr-downloaded";
    explicit SyncState(std::string dir);
    // A missing file is an empty state; false with the OS error otherwise.
    bool Load(std::string& error);
    bool Has(const std::string& key) const { return keys.count(key) > 0; }
    // The file the picture went to, as recorded; empty when none.
    std::string FileOf(const std::string& key) const {
        const auto at = keys.find(key);
        return at == keys.end() ? std::string() : at->second;
    }
    // Appends one line; a line cut short by a crash is ignored when loading.
    bool Record(const std::string& key, const std::string& file, std::string& error);
    static std::string Key(const tagPICTUREINFO& info);

  private:
    std::string strPath;
    std::map<std::string, std::string> keys;  // key -> file
};

}  // namespace lmr_cli
