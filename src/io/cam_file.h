// CCamFile: a file of the operating system, opened without sharing. It is used
// through its virtual operations so that the data streams, the byte streams and
// the bitmap writer can put a CCamMemFile under the same code.
//
// Positions and lengths are unsigned 32-bit; offsets are signed 32-bit. Every
// operation that can fail returns a Status with the OS error and the file's name.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/status.h"

// Open modes: only the two low bits and CAMFILE_CREATE are examined.
enum : unsigned {
    CAMFILE_READ = 0x0000,
    CAMFILE_WRITE = 0x0001,
    CAMFILE_READWRITE = 0x0002,
    CAMFILE_CREATE = 0x1000,  // create always (an existing file is emptied); else open existing
};

// Seek origins, for CCamFile and CCamMemFile alike.
enum : unsigned {
    CAMFILE_BEGIN = 0,
    CAMFILE_CURRENT = 1,
    CAMFILE_END = 2,
};

class CCamFile {
  public:
    // Closed object.
    CCamFile();
    // Opens name with mode and keeps no result: a failed open leaves the object
    // closed, and the first operation that needs the file fails.
    CCamFile(const char* name, unsigned mode);
    CCamFile(const CCamFile&) = delete;
    CCamFile& operator=(const CCamFile&) = delete;

    // Closes the file only when this object's Open opened it; a failure of that
    // close is not reported.
    virtual ~CCamFile();

    // Fails also on a closed object.
    virtual lmr::Status GetPosition(unsigned* position);
    // A file this object still holds is closed first. Both low mode bits set
    // open for reading and writing.
    virtual lmr::Status Open(const char* name, unsigned mode);
    // *position, when given, receives the new position.
    virtual lmr::Status Seek(int32_t offset, unsigned origin, unsigned* position);
    // Leaves the position at length.
    virtual lmr::Status SetLength(unsigned length);
    // Through the virtual Seek; the position is left where it was.
    virtual lmr::Status GetLength(unsigned* length);
    // *got is 0 at the end and for a count of 0.
    virtual lmr::Status Read(void* buffer, unsigned count, unsigned* got);
    // A count of 0 does nothing; a short write fails.
    virtual lmr::Status Write(const void* buffer, unsigned count);
    // Nothing on a closed object.
    virtual lmr::Status Flush();
    // Closing a closed object does nothing. A failed close is reported after
    // the object was marked closed.
    virtual lmr::Status Close();

    bool IsOpen_b() const { return static_cast<bool>(hFile); }
    // The name given to Open, for the causes of failures.
    const std::string& Name() const { return strName; }

    // Works on a file that another object owns and closes (the new file of
    // a CSafeTargetFile): the destructor leaves it open, and LetGo_v must
    // come before Close would close it.
    void Borrow_v(lmr::platform::FileHandle handle, const std::string& name);
    void LetGo_v() {
        hFile = {};
        ownsHandle = 0;
    }

  protected:
    // The failure `status` of this file, named by it. Never throws: without
    // memory for the name the failure stays unnamed.
    lmr::Status Named(lmr::Status status) const noexcept;

    lmr::platform::FileHandle hFile;  // none when closed
    int ownsHandle;  // 1 after a successful Open: only then does the destructor close
    std::string strName;
};
