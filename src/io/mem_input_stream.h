// CMemInputStream: an input stream over a caller's memory block, which must outlive
// the stream. The block is never written.
#pragma once

#include <cstdint>

#include "io/byte_streams.h"
#include "io/cam_mem_file.h"

class CMemInputStream : public CInputStream, public CCamMemFile {
  public:
    CMemInputStream(const void* block, unsigned length);

    // -1 for a negative target.
    int StreamSeek(int32_t offset, int origin) override;
    int32_t Tell() override;
    unsigned char GetByte() override;
    unsigned ReadItems(void* target, unsigned size, unsigned count) override;

    // Small counts are copied byte by byte; the results are those of CCamMemFile.
    lmr::Status Read(void* target, unsigned count, unsigned* got) override;
    // The block is read-only: a write fails.
    lmr::Status Write(const void* from, unsigned count) override;
};
