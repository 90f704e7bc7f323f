// CMemoryData: a data source and a data sink over one memory block, with one
// position shared by both sides. Reading starts again from the first byte at every
// OpenRead; writing goes on at the position.
#pragma once

#include <cstdint>

#include "io/data_streams.h"

class CMemoryData : public CDataSource, public CDataSink {
  public:
    // Allocates a block of size bytes, owned and freed by this object. When the
    // allocation fails the size becomes 0: writes fail and reads deliver nothing.
    explicit CMemoryData(int32_t size);
    // Uses the caller's block, which must outlive this object.
    CMemoryData(void* block, int32_t size);
    CMemoryData(const CMemoryData&) = delete;
    CMemoryData& operator=(const CMemoryData&) = delete;
    ~CMemoryData() override;

    lmr::Status OpenRead() override;  // position 0
    lmr::Status Read(void* target, int count, int* got) override;
    lmr::Status Rewind() override;     // position 0
    lmr::Status CloseRead() override;  // position 0

    lmr::Status OpenWrite() override;  // changes nothing
    // Nothing is copied when the block is too small.
    lmr::Status Write(const void* from, int count) override;
    lmr::Status CloseWrite() override;
    void AbortWrite() override;

    uint8_t* GetBuffer() const { return buffer; }
    int32_t GetSize() const { return size; }
    int32_t GetPosition() const { return position; }

  protected:
    int32_t size;
    uint8_t* buffer;
    int32_t position;
    int32_t owned;  // 1: allocated here and freed by the destructor
};
