/*
 * Passes a transfer's bytes to a CSafeTargetFile and decides at the end whether they take the
 * target's name. OpenWrite must succeed before Write or CloseWrite; CloseWrite commits only when
 * no write failed, and AbortWrite drops the new file.
 */
#include "io/safe_file_sink.h"

#include <cstdint>

#include "platform/files.h"

CSafeFileSink::CSafeFileSink(const char* fileName, CSafeTargetFile::Mode openMode)
    : strName(fileName ? fileName : ""), mode(openMode) {}

lmr::Status CSafeFileSink::OpenWrite() {
    // Drops what an unfinished earlier transfer left, so the sink can be opened again.
    file.Abort();
    bOpen = bFailed = false;
    LMR_TRY(file.Begin(strName.c_str(), mode));
    bOpen = true;
    return lmr::Status::Ok();
}

lmr::Status CSafeFileSink::Write(const void* buffer, int count) {
    if (!bOpen) return lmr::Status::Fail(lmr::Fault::Internal, "the new file is not open", strName);
    if (count < 0 || (buffer == nullptr && count > 0))
        return lmr::Status::Fail(lmr::Fault::BadArgument, "no data to write", strName);
    if (count == 0) return lmr::Status::Ok();
    lmr::Status wrote =
        lmr::platform::FileWrite(file.File(), buffer, static_cast<std::uint32_t>(count));
    if (!wrote.ok()) {
        // Remembered so that CloseWrite cannot commit an incomplete file, even if the caller
        // ignores this result or later writes succeed.
        bFailed = true;
        return wrote.Restated("cannot write the new file", strName);
    }
    return lmr::Status::Ok();
}

lmr::Status CSafeFileSink::CloseWrite() {
    if (!bOpen) return lmr::Status::Fail(lmr::Fault::Internal, "the new file is not open", strName);
    bOpen = false;
    if (bFailed) {
        file.Abort();
        return lmr::Status::Fail(lmr::Fault::Internal, "a write to the new file failed", strName);
    }
    return file.Commit();
}

void CSafeFileSink::AbortWrite() {
    bOpen = false;
    file.Abort();
}
