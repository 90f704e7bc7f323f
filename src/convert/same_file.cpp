#include "convert/same_file.h"

#include "platform/files.h"

namespace platform = lmr::platform;

// A file opened without sharing cannot be opened a second time while that
// handle lives, through any name: holding `first` that way, a sharing
// violation on `second` says both are one file. This needs nothing from the
// system beyond the file calls, on every platform we build for.
bool NamesSameFile_b(const char* first, const char* second) {
    if (first == nullptr || second == nullptr) return false;
    platform::FileHandle held;
    if (!platform::FileOpen(first, platform::FileAccess::Read, platform::FileCreation::OpenExisting,
                            &held)
             .ok())
        return false;
    platform::FileHandle probe;
    const lmr::Status opened = platform::FileOpen(second, platform::FileAccess::Read,
                                                  platform::FileCreation::OpenExisting, &probe);
    const bool same = !opened.ok() && platform::IsSharingViolation(opened);
    if (probe) static_cast<void>(platform::FileClose(probe));
    static_cast<void>(platform::FileClose(held));
    return same;
}
