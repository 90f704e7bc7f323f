#include "io/file_data.h"

#include <cstring>

#include "platform/os_error.h"

CFileData::CFileData(const char* fileName) {
    name[0] = '\0';
    if (fileName == nullptr) return;
    size_t length = std::strlen(fileName);
    // A name that does not fit stays empty rather than cut: every open then fails.
    if (length >= kNameCapacity) return;
    std::memcpy(name, fileName, length + 1);
}

int CFileData::OpenRead() {
    return file.Open(name, CAMFILE_READ, nullptr) ? 0 : DATA_SOURCE_FAILED;
}

int CFileData::Read(void* buffer, int count) {
    if (count <= 0 || buffer == nullptr) return 0;
    try {
        return static_cast<int>(file.Read(buffer, static_cast<unsigned>(count)));
    } catch (CLumoraFileException* e) {
        e->Release();
        return 0;
    }
}

int CFileData::Rewind() {
    try {
        if (file.Seek(0, FILE_BEGIN) != 0) return DATA_SOURCE_FAILED;
        return 0;
    } catch (CLumoraFileException* e) {
        e->Release();
        return DATA_SOURCE_FAILED;
    }
}

int CFileData::CloseRead() {
    try {
        file.Close();
        return 0;
    } catch (CLumoraFileException* e) {
        e->Release();
        return DATA_SOURCE_FAILED;
    }
}

lmr::Status CFileData::OpenWrite() {
    if (file.Open(name, CAMFILE_CREATE | CAMFILE_WRITE, nullptr)) return lmr::Status::Ok();
    return lmr::Status::Os(lmr::LastOsError(), "cannot create the file", name);
}

lmr::Status CFileData::Write(const void* buffer, int count) {
    if (count < 0 || (count > 0 && buffer == nullptr))
        return lmr::Status::Fail(lmr::Fault::BadArgument, "no data to write", name);
    try {
        file.Write(buffer, static_cast<unsigned>(count));
        return lmr::Status::Ok();
    } catch (CLumoraFileException* e) {
        e->Release();
        return lmr::Status::Os(lmr::LastOsError(), "cannot write the file", name);
    }
}

lmr::Status CFileData::CloseWrite() {
    try {
        file.Close();
        return lmr::Status::Ok();
    } catch (CLumoraFileException* e) {
        e->Release();
        return lmr::Status::Os(lmr::LastOsError(), "cannot close the file", name);
    }
}

void CFileData::AbortWrite() {
    static_cast<void>(CloseWrite());
}

int CFileData::GetSize() {
    try {
        unsigned length = file.GetLength();
        if (length == CAMFILE_BAD_POSITION || length > 0x7FFFFFFFu) return 0;
        return static_cast<int>(length);
    } catch (CLumoraFileException* e) {
        e->Release();
        return 0;
    }
}
