#include "io/safe_file_sink.h"

#include "platform/os_error.h"

CSafeFileSink::CSafeFileSink(const char* fileName, CSafeTargetFile::Mode openMode)
    : strName(fileName ? fileName : ""), mode(openMode) {}

lmr::Status CSafeFileSink::OpenWrite() {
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
    DWORD written = 0;
    if (count > 0 &&
        (!WriteFile(file.Handle(), buffer, static_cast<DWORD>(count), &written, nullptr) ||
         written != static_cast<DWORD>(count))) {
        bFailed = true;
        return lmr::Status::Os(lmr::LastOsError(), "cannot write the new file", strName);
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
