/*
 * Gives one Win32 file handle the operations for position, length, reading and writing. A null
 * hFile marks a closed object, and ownsHandle tells the destructor whether the handle is its own
 * to close. Open sets both fields and Close clears them. Open, Seek and Read report failure by
 * their result, while GetPosition, SetLength, Write, Flush and Close raise.
 */
#include "io/cam_file.h"

CCamFile::CCamFile() : hFile(nullptr), ownsHandle(0) {}

CCamFile::CCamFile(const char* name, unsigned mode) : hFile(nullptr), ownsHandle(0) {
    // Non-virtual on purpose: a derived class is not yet constructed here.
    CCamFile::Open(name, mode, nullptr);
}

CCamFile::~CCamFile() {
    // CloseHandle is called directly because Close raises on failure, and an exception leaving a
    // destructor would end the program.
    if (ownsHandle == 1 && hFile != nullptr) CloseHandle(hFile);
    hFile = nullptr;
    ownsHandle = 0;
}

unsigned CCamFile::GetPosition() {
    if (hFile == nullptr) ThrowFileException();
    DWORD pos = SetFilePointer(hFile, 0, nullptr, FILE_CURRENT);
    if (pos == INVALID_SET_FILE_POINTER) ThrowFileException();
    return pos;
}

int CCamFile::Open(const char* name, unsigned mode, void* /*errorInfo*/) {
    // An open object would otherwise lose its handle, and with it the lock on its file.
    if (ownsHandle == 1 && hFile != nullptr) CloseHandle(hFile);
    ownsHandle = 0;
    hFile = nullptr;
    if (name == nullptr || name[0] == '\0') return 0;

    DWORD access;
    // The values 2 and 3 both reach the default. A mode of 0x1001 gives 1 here, so write access,
    // and CREATE_ALWAYS below.
    switch (mode & 0x3u) {
        case CAMFILE_READ:
            access = GENERIC_READ;
            break;
        case CAMFILE_WRITE:
            access = GENERIC_WRITE;
            break;
        default:
            access = GENERIC_READ | GENERIC_WRITE;
            break;
    }
    SECURITY_ATTRIBUTES security;
    security.nLength = 12;
    security.lpSecurityDescriptor = nullptr;
    security.bInheritHandle = FALSE;
    DWORD creation = (mode & CAMFILE_CREATE) ? CREATE_ALWAYS : OPEN_EXISTING;

    HANDLE h = CreateFileA(name, access, 0, &security, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileA reports failure with INVALID_HANDLE_VALUE, not null; storing that would make a
    // closed object look open.
    if (h == INVALID_HANDLE_VALUE) return 0;
    hFile = h;
    ownsHandle = 1;
    return 1;
}

unsigned CCamFile::Seek(int32_t offset, unsigned origin) {
    if (hFile == nullptr) return CAMFILE_BAD_POSITION;
    return SetFilePointer(hFile, offset, nullptr, origin);
}

void CCamFile::SetLength(unsigned length) {
    // The offset is signed: a length past 2^31 - 1 cannot be reached from the start.
    if (length > 0x7FFFFFFFu || Seek(static_cast<int32_t>(length), FILE_BEGIN) != length)
        ThrowFileException();
    // SetEndOfFile cuts or extends the file at its current position, which the seek above has put
    // at length.
    if (hFile == nullptr || !SetEndOfFile(hFile)) ThrowFileException();
}

unsigned CCamFile::GetLength() {
    // The length is the position a seek to the end returns. In a 500-byte file at position 20 the
    // three seeks return 20, 500 and 20.
    unsigned noted = Seek(0, FILE_CURRENT);
    unsigned length = Seek(0, FILE_END);
    if (noted != CAMFILE_BAD_POSITION && noted <= 0x7FFFFFFFu)
        Seek(static_cast<int32_t>(noted), FILE_BEGIN);
    return length;
}

unsigned CCamFile::Read(void* buffer, unsigned count) {
    if (count == 0 || hFile == nullptr) return 0;
    DWORD got = 0;
    if (!ReadFile(hFile, buffer, count, &got, nullptr)) return 0;
    return got;
}

void CCamFile::Write(const void* buffer, unsigned count) {
    if (count == 0) return;
    if (hFile == nullptr) ThrowFileException();
    DWORD written = 0;
    if (!WriteFile(hFile, buffer, count, &written, nullptr) || written != count)
        ThrowFileException();
}

void CCamFile::Flush() {
    if (hFile == nullptr) return;
    if (!FlushFileBuffers(hFile)) ThrowFileException();
}

void CCamFile::Close() {
    if (hFile == nullptr) return;
    BOOL closed = CloseHandle(hFile);
    // The fields are cleared before a failure is raised, so the destructor does not close the same
    // handle again.
    hFile = nullptr;
    ownsHandle = 0;
    if (!closed) ThrowFileException();
}
