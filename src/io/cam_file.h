// CCamFile: a file reached through an operating-system handle. It is used through
// its virtual operations so that the data streams, the byte streams and the bitmap
// writer can put a CCamMemFile under the same code.
//
// Seek origins are the Win32 FILE_BEGIN, FILE_CURRENT and FILE_END for CCamFile and
// CCamMemFile alike. Positions and lengths are unsigned 32-bit; offsets are signed 32-bit. Failures
// a caller cannot test for raise CLumoraFileException (see file_exception.h).
#pragma once

#include <cstdint>

#include "io/file_exception.h"
#include "platform/win32.h"

// Open modes: only the two low bits and CAMFILE_CREATE are examined.
enum : unsigned {
    CAMFILE_READ = 0x0000,
    CAMFILE_WRITE = 0x0001,
    CAMFILE_READWRITE = 0x0002,
    CAMFILE_CREATE = 0x1000,  // create always (an existing file is emptied); else open existing
};

// The failure value of Seek.
inline constexpr unsigned CAMFILE_BAD_POSITION = 0xFFFFFFFFu;

class CCamFile {
  public:
    // Closed object.
    CCamFile();
    // Opens name with mode and keeps no result: a failed open leaves the object
    // closed, and the first operation that needs the handle fails.
    CCamFile(const char* name, unsigned mode);
    CCamFile(const CCamFile&) = delete;
    CCamFile& operator=(const CCamFile&) = delete;

    // Closes the file only when this object's Open opened it; a failure of that
    // close is not reported.
    virtual ~CCamFile();

    // Raises when the position cannot be read (also on a closed object).
    virtual unsigned GetPosition();
    // Returns 1 when the file opened, 0 otherwise; raises nothing. A file this
    // object still holds is closed first. Both low mode bits set open for reading and writing.
    // errorInfo is accepted and ignored.
    virtual int Open(const char* name, unsigned mode, void* errorInfo);
    // The new position, or CAMFILE_BAD_POSITION; never raises.
    virtual unsigned Seek(int32_t offset, unsigned origin);
    // Leaves the position at length; raises when the length cannot be set.
    virtual void SetLength(unsigned length);
    // Through the virtual Seek; the position is left where it was.
    virtual unsigned GetLength();
    // Bytes read; 0 at the end, on failure and for a count of 0. Never raises.
    virtual unsigned Read(void* buffer, unsigned count);
    // A count of 0 does nothing; a failed or short write raises.
    virtual void Write(const void* buffer, unsigned count);
    // Raises when an open file cannot be flushed; nothing on a closed object.
    virtual void Flush();
    // Closing a closed object does nothing. A failed close raises after the
    // object was marked closed.
    virtual void Close();

    bool IsOpen_b() const { return hFile != nullptr; }

    // Works on a handle that another object owns and closes (the new file of
    // a CSafeTargetFile): the destructor leaves it open, and LetGo_v must
    // come before Close would close it.
    void Borrow_v(HANDLE handle) {
        if (ownsHandle == 1 && hFile != nullptr) CloseHandle(hFile);
        hFile = handle;
        ownsHandle = 0;
    }
    void LetGo_v() {
        hFile = nullptr;
        ownsHandle = 0;
    }

  protected:
    HANDLE hFile;    // null when closed
    int ownsHandle;  // 1 after a successful Open: only then does the destructor close
};
