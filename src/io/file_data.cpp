/*
 * Serves one named file as a data source or sink by passing each call to a CCamFile and turning
 * its exceptions into result codes. The handlers release the exception object because it is thrown
 * as a pointer. Both directions share the one handle, so an open for either closes what was open
 * before.
 */
#include "io/file_data.h"

#include <cstring>

CFileData::CFileData(const char* fileName) {
    name[0] = '\0';
    if (fileName == nullptr) return;
    size_t length = std::strlen(fileName);
    // A name that does not fit stays empty rather than cut: every open then fails.
    if (length >= kNameCapacity) return;
    // The extra byte is the terminator, so at most 515 characters fit.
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
        // Seek returns the new position, so only 0 is success; a closed file gives
        // CAMFILE_BAD_POSITION and fails here too.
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

int CFileData::OpenWrite() {
    return file.Open(name, CAMFILE_CREATE | CAMFILE_WRITE, nullptr) ? 0 : DATA_SINK_FAILED;
}

int CFileData::Write(const void* buffer, int count) {
    // A negative count would become a huge unsigned length in the cast below. A null buffer is
    // accepted with a count of 0.
    if (count < 0 || (count > 0 && buffer == nullptr)) return 0;
    try {
        file.Write(buffer, static_cast<unsigned>(count));
        return count;
    } catch (CLumoraFileException* e) {
        e->Release();
        return 0;
    }
}

int CFileData::CloseWrite() {
    try {
        file.Close();
        return 0;
    } catch (CLumoraFileException* e) {
        e->Release();
        return DATA_SINK_FAILED;
    }
}

int CFileData::AbortWrite(int /*reason*/) {
    return CloseWrite();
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
