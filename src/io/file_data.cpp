/*
 * Adapts one named file to the source and sink interfaces by forwarding each step to a single
 * CCamFile. Reading and writing share that file object and its position, so one direction must be
 * closed before the other is opened. Failures are restated with the attempted action and the
 * file's name.
 */
#include "io/file_data.h"

#include <cstring>

// The name is made empty first, so both early returns leave a terminated string. The longest name
// kept has 515 characters, plus its terminator.
CFileData::CFileData(const char* fileName) {
    name[0] = '\0';
    if (fileName == nullptr) return;
    size_t length = std::strlen(fileName);
    // A name that does not fit stays empty rather than cut: every open then fails.
    if (length >= kNameCapacity) return;
    std::memcpy(name, fileName, length + 1);
}

lmr::Status CFileData::OpenRead() {
    lmr::Status opened = file.Open(name, CAMFILE_READ);
    if (opened.ok()) return opened;
    return opened.Restated("cannot open the file", name);
}

lmr::Status CFileData::Read(void* buffer, int count, int* got) {
    *got = 0;
    // A negative count must be refused before the cast: -1 would become 4294967295.
    if (count < 0 || (count > 0 && buffer == nullptr))
        return lmr::Status::Fail(lmr::Fault::BadArgument, "no buffer to read into", name);
    if (count == 0) return lmr::Status::Ok();
    unsigned read = 0;
    lmr::Status status = file.Read(buffer, static_cast<unsigned>(count), &read);
    *got = static_cast<int>(read);
    if (status.ok()) return status;
    return status.Restated("cannot read the file", name);
}

lmr::Status CFileData::Rewind() {
    unsigned position = 0;
    lmr::Status sought = file.Seek(0, CAMFILE_BEGIN, &position);
    if (sought.ok() && position == 0) return lmr::Status::Ok();
    return sought.Restated("cannot go back to the start of the file", name);
}

lmr::Status CFileData::CloseRead() {
    lmr::Status closed = file.Close();
    if (closed.ok()) return closed;
    return closed.Restated("cannot close the file", name);
}

lmr::Status CFileData::OpenWrite() {
    lmr::Status opened = file.Open(name, CAMFILE_CREATE | CAMFILE_WRITE);
    if (opened.ok()) return opened;
    return opened.Restated("cannot create the file", name);
}

lmr::Status CFileData::Write(const void* buffer, int count) {
    if (count < 0 || (count > 0 && buffer == nullptr))
        return lmr::Status::Fail(lmr::Fault::BadArgument, "no data to write", name);
    lmr::Status wrote = file.Write(buffer, static_cast<unsigned>(count));
    if (wrote.ok()) return wrote;
    return wrote.Restated("cannot write the file", name);
}

lmr::Status CFileData::CloseWrite() {
    lmr::Status closed = file.Close();
    if (closed.ok()) return closed;
    return closed.Restated("cannot close the file", name);
}

// The interface returns nothing here, so a failing close goes unreported.
void CFileData::AbortWrite() {
    static_cast<void>(CloseWrite());
}

// A result of 0 can mean an empty file, a failure or a length above 2147483647.
int CFileData::GetSize() {
    unsigned length = 0;
    if (!file.GetLength(&length).ok() || length > 0x7FFFFFFFu) return 0;
    return static_cast<int>(length);
}
