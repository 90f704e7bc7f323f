// The one exception of the file classes. It is thrown as a pointer to a heap
// object; every handler catches CLumoraFileException* and disposes of it:
//
//     try { file.Write(p, n); } catch (CLumoraFileException* e) { e->Release(); ... }
//
// The object tells only that a file operation failed: no cause, no error number.
#pragma once

class CLumoraFileException {
  public:
    CLumoraFileException() = default;
    CLumoraFileException(const CLumoraFileException&) = delete;
    CLumoraFileException& operator=(const CLumoraFileException&) = delete;

    virtual ~CLumoraFileException();
    // Destroys the object. Safe on the object that ThrowFileException falls back on
    // when the heap is exhausted: that one is never destroyed.
    virtual void Release();
};

// Raises a new CLumoraFileException. Never throws anything else: when no heap object
// can be made, a static one that ignores Release is thrown instead.
[[noreturn]] void ThrowFileException();

// Release that tolerates a null pointer.
inline void ReleaseFileException(CLumoraFileException* e) {
    if (e != nullptr) e->Release();
}
