#include "convert/same_file.h"

#include "platform/win32.h"

// A file opened without sharing cannot be opened a second time while that
// handle lives, through any name: holding `first` that way, a sharing
// violation on `second` says both are one file. This needs nothing from the
// system beyond the file calls, on every platform we build for.
bool NamesSameFile_b(const char* first, const char* second) {
    if (first == nullptr || second == nullptr) return false;
    HANDLE held =
        CreateFileA(first, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return false;
    HANDLE probe = CreateFileA(second, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool same = probe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
    if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
    CloseHandle(held);
    return same;
}
