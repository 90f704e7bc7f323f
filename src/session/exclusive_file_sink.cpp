/*
 * Writes a transfer into a file it created itself and deletes that file again unless the transfer
 * completes. The calls run OpenWrite, Write as often as needed, then CloseWrite or AbortWrite.
 * bCreated marks the file on disk as this object's own, and bFailed carries a failed write forward
 * to the close.
 */
#include "session/exclusive_file_sink.h"

CExclusiveFileSink::CExclusiveFileSink(std::string fileName) : strName(std::move(fileName)) {}

CExclusiveFileSink::~CExclusiveFileSink() {
    if (!bFinished) Remove();
}

void CExclusiveFileSink::Remove() {
    // Closed before the delete: the handle shares nothing, so DeleteFileA would fail while it is
    // open.
    if (hFile != INVALID_HANDLE_VALUE) {
        CloseHandle(hFile);
        hFile = INVALID_HANDLE_VALUE;
    }
    if (bCreated) {
        DeleteFileA(strName.c_str());
        bCreated = false;
    }
}

int CExclusiveFileSink::OpenWrite() {
    Remove();
    bFailed = bFinished = false;
    if (strName.empty()) return DATA_SINK_FAILED;
    hFile = CreateFileA(strName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        dwOpenError = GetLastError();
        return DATA_SINK_FAILED;
    }
    bCreated = true;
    return 0;
}

int CExclusiveFileSink::Write(const void* buffer, int count) {
    if (hFile == INVALID_HANDLE_VALUE || count < 0) return 0;
    DWORD written = 0;
    if (!WriteFile(hFile, buffer, static_cast<DWORD>(count), &written, nullptr) ||
        written != static_cast<DWORD>(count)) {
        bFailed = true;
        return 0;
    }
    return count;
}

int CExclusiveFileSink::CloseWrite() {
    if (hFile == INVALID_HANDLE_VALUE) return DATA_SINK_FAILED;
    // Flush and close both run before either result is judged, so a failed flush cannot leak the
    // handle.
    const bool flushed = FlushFileBuffers(hFile) != 0;
    const bool closed = CloseHandle(hFile) != 0;
    hFile = INVALID_HANDLE_VALUE;
    if (bFailed || !flushed || !closed) {
        Remove();
        return DATA_SINK_FAILED;
    }
    bFinished = true;
    return 0;
}

int CExclusiveFileSink::AbortWrite(int) {
    Remove();
    return 0;
}
