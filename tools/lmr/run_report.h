// --json for the camera commands that act (get, get-all, sync, capture, take,
// put, erase, erase-all): instead of a line per file on stdout, one JSON
// document when the command ends, with an entry for every picture or file
// it handled, what became of it and, for a failure, why (the same words the
// failure's line on stderr gives).
//
//   {"command":"get","ok":false,"results":[{"picture":1,"file":"pict0001.jpg",
//    "result":"downloaded","bytes":51234},{"picture":2,"result":"failed",
//    "error":"..."}],"downloaded":1,"failed":1,"ok":false}
//
// A command may add fields of its own (sync: "folder", "pictures").
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "json_writer.h"

namespace lmr_cli {

struct ReportEntry {
    int nPicture = -1;        // -1: not a camera picture (an uploaded file)
    bool bThumbnail = false;  // "thumbnail": true
    std::string file;         // the file written or read, when there is one
    std::string result;       // downloaded, renamed, skipped, failed, uploaded, erased, taken
    std::string error;        // for "failed"
};

class RunReport {
  public:
    bool On() const { return bOn; }
    void Enable() { bOn = true; }
    // A new document for `command`.
    void Start(const std::string& command);
    // The words of the last failure, for the next failed entry.
    void NoteError(const std::string& text) { strLastError = text; }
    const std::string& LastError() const { return strLastError; }
    void Add(ReportEntry entry);
    // An entry for a failure just reported (its words noted before).
    void AddFailure(int picture, bool thumbnail, const std::string& file);
    // The hook run for `file` failed (its words noted before): the file's
    // entry says so in "hook", and the document is not "ok".
    void NoteHookFailure(const std::string& file) { hookFailures.emplace_back(file, strLastError); }
    // A field of the document, after "ok"; `json` is a JSON value.
    void Field(const std::string& key, const std::string& json);
    // The document on stdout; true when no entry failed.
    bool Print(bool commandSucceeded);

  private:
    bool bOn = false;
    std::string strCommand;
    std::string strLastError;
    std::vector<ReportEntry> entries;
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::pair<std::string, std::string>> hookFailures;  // file, words
};

// A JSON string value for RunReport::Field.
std::string JsonString(const std::string& text);

}  // namespace lmr_cli
