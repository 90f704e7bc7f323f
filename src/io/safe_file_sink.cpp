/*
 * Drives a CSafeTargetFile through the sink calls: OpenWrite begins a new file, Write appends to
 * its handle, and CloseWrite commits it or drops it. A failed Write sets bFailed, so the output is
 * dropped at the close even if the caller overlooked the 0.
 */
#include "io/safe_file_sink.h"

#include "platform/os_error.h"

CSafeFileSink::CSafeFileSink(const char* fileName, CSafeTargetFile::Mode openMode)
    : strName(fileName ? fileName : ""), mode(openMode) {}

int CSafeFileSink::OpenWrite() {
    file.Abort();
    bOpen = bFailed = bFinished = false;
    status = file.Begin(strName.c_str(), mode);
    if (!status.ok()) return DATA_SINK_FAILED;
    bOpen = true;
    return 0;
}

int CSafeFileSink::Write(const void* buffer, int count) {
    if (!bOpen || count < 0 || (buffer == nullptr && count > 0)) return 0;
    DWORD written = 0;
    if (count > 0 &&
        (!WriteFile(file.Handle(), buffer, static_cast<DWORD>(count), &written, nullptr) ||
         written != static_cast<DWORD>(count))) {
        status = lmr::Status::Os(lmr::LastOsError(), "cannot write the new file", strName);
        bFailed = true;
        return 0;
    }
    return count;
}

int CSafeFileSink::CloseWrite() {
    if (!bOpen) return DATA_SINK_FAILED;
    // Cleared first, so a second CloseWrite without an OpenWrite fails instead of committing
    // again.
    bOpen = false;
    if (bFailed) {
        file.Abort();
        return DATA_SINK_FAILED;
    }
    status = file.Commit();
    bFinished = status.ok();
    return bFinished ? 0 : DATA_SINK_FAILED;
}

int CSafeFileSink::AbortWrite(int) {
    bOpen = false;
    file.Abort();
    return 0;
}
