/*
 * Remembers downloaded pictures in a text file with one line per picture: key, tab, file name.
 * Load fills the map once at the start, and Record appends to the file and then updates the map,
 * so both agree without rewriting the file.
 */
#include "sync_state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "json_writer.h"

namespace lmr_cli {

SyncState::SyncState(std::string dir)
    : strPath((dir.empty() ? std::string(".") : dir) + "/" + kFileName) {}

bool SyncState::Load(std::string& error) {
    FILE* f = std::fopen(strPath.c_str(), "rb");
    if (f == nullptr) {
        if (errno == ENOENT) return true;
        error = strPath + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        const size_t tab = line.find('\t');
        // Split at the first tab; a line without one is skipped, and a later line for the same key
        // replaces the earlier.
        if (tab != std::string::npos) keys[line.substr(0, tab)] = line.substr(tab + 1);
        line.clear();
    }
    std::fclose(f);
    return true;
}

bool SyncState::Record(const std::string& key, const std::string& file, std::string& error) {
    FILE* f = std::fopen(strPath.c_str(), "ab");
    if (f == nullptr) {
        error = strPath + ": " + std::strerror(errno);
        return false;
    }
    const std::string line = key + "\t" + file + "\n";
    const bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    // Buffered data may reach the disk only in fclose, so a full disk can show up here. The map is
    // left unchanged then.
    if (std::fclose(f) != 0 || !ok) {
        error = strPath + ": " + std::strerror(errno);
        return false;
    }
    keys[key] = file;
    return true;
}

std::string SyncState::Key(const tagPICTUREINFO& info) {
    std::string id = FieldText(info.szID, sizeof info.szID);
    // Tab and newline separate fields and lines in the file, so an id must not bring its own.
    for (char& c : id)
        if (c == '\t' || c == '\n') c = ' ';
    return id + "|" + std::to_string(info.lTimeDate) + "|" + std::to_string(info.lWidth) + "x" +
           std::to_string(info.lHeight);
}

}  // namespace lmr_cli
