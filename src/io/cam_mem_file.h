// CCamMemFile: an in-memory file with the operations of CCamFile over one block.
//
// A fixed buffer (growStep 0) is a memory file whose whole buffer is its content;
// a growable one starts empty and grows linearly in whole steps of growStep.
// A block the memory file allocated or reallocated itself is its own and is freed
// by Close; a caller's block that was never reallocated stays the caller's.
#pragma once

#include <cstdint>

#include "io/cam_file.h"

// Commands of GetDirectWindow.
enum : unsigned {
    WINDOW_READ = 0,
    WINDOW_WRITE = 1,
    WINDOW_COMMIT = 2,
    WINDOW_QUERY = 3,
};

class CCamMemFile : public CCamFile {
  public:
    CCamMemFile(void* buffer, unsigned bufferSize, unsigned growStep);
    ~CCamMemFile() override;

    lmr::Status GetPosition(unsigned* position) override;
    // CAMFILE_BEGIN, CAMFILE_CURRENT, CAMFILE_END. A new position that is negative
    // as a signed 32-bit value, or another origin, fails and leaves the position
    // unchanged. A position beyond the length is allowed.
    lmr::Status Seek(int32_t offset, unsigned origin, unsigned* position) override;
    lmr::Status SetLength(unsigned length) override;
    lmr::Status Read(void* target, unsigned count, unsigned* got) override;
    // Fails, changing nothing, when a fixed buffer is too small or growth fails.
    lmr::Status Write(const void* from, unsigned count) override;
    lmr::Status Flush() override;
    // Empties the memory file: all counters 0, no buffer. Never fails.
    lmr::Status Close() override;

    virtual void* AllocBlock(unsigned size);
    virtual void* CopyBlock(void* target, const void* from, unsigned count);
    virtual void* ReallocBlock(void* block, unsigned size);
    virtual void FreeBlock(void* block);
    // Makes room for newLength bytes; fails when it cannot (nothing changes then).
    virtual lmr::Status GrowBuffer(unsigned newLength);
    virtual void Abort();
    // Direct access to the buffer: WINDOW_QUERY returns 1; WINDOW_WRITE gives a
    // window of up to count bytes at the position to write into (the position does
    // not move), WINDOW_COMMIT then advances over what was written; WINDOW_READ gives
    // up to count content bytes at the position and advances over them. A window
    // at a position beyond the length is empty. *size receives the window's
    // size (1 for WINDOW_QUERY, 0 for WINDOW_COMMIT).
    virtual lmr::Status GetDirectWindow(unsigned command, unsigned count, void** start, void** end,
                                        int32_t* size);

    // Inspection of the block, e.g. to take the content of a grown file.
    uint8_t* GetBuffer() const { return buffer; }
    unsigned GetBufferSize() const { return bufferSize; }
    unsigned GetGrowStep() const { return growStep; }

  protected:
    unsigned growStep;    // 0: the buffer has a fixed size
    unsigned position;    // current position
    unsigned bufferSize;  // bytes available in buffer
    unsigned fileSize;    // logical length; never above bufferSize
    uint8_t* buffer;      // the block, or null
    int ownsBuffer;       // Close frees buffer only when 1
};
