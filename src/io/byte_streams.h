// The byte streams of the JPEG transformation engine, in the manner of C stdio.
// Origins of StreamSeek: 0 from the start, 1 from the current position, 2 from the
// end. Positions are signed 32-bit; files beyond 2 GiB are not supported and a
// position that would pass 2^31 - 1 is a failure, never a wrapped value.
#pragma once

#include <cstdint>

enum : int {
    STREAM_SEEK_SET = 0,
    STREAM_SEEK_CUR = 1,
    STREAM_SEEK_END = 2,
};

class CStream {
  public:
    virtual ~CStream() = default;
    // 0 on success, -1 on failure.
    virtual int StreamSeek(int32_t offset, int origin) = 0;
    // The logical position.
    virtual int32_t Tell() = 0;
};

class CInputStream : public CStream {
  public:
    // The next byte; 0 at the end of the data or on failure (the stream then stays
    // where it is).
    virtual unsigned char GetByte() = 0;
    // Whole items delivered; the bytes of a trailing part item are consumed.
    virtual unsigned ReadItems(void* target, unsigned size, unsigned count) = 0;
    // Read-buffer size: 0 -> 1024, 1 -> 4096, 2 -> 8192 bytes; other codes do nothing.
    virtual void SetReadBuffer(int /*code*/) {}
    // True once a read, seek or position query failed for another reason than
    // the end of the data (GetByte gives 0 in both cases). A stream over
    // memory never fails.
    virtual bool ReadFailed() const { return false; }
};

class COutputStream : public CStream {
  public:
    // The byte, or 0 when it could not be stored.
    virtual unsigned char PutByte(unsigned char byte) = 0;
    // count, or 0 when nothing could be taken.
    virtual unsigned WriteItems(const void* data, unsigned size, unsigned count) = 0;
};
