// The buffered file streams: a CCamFile read or written through one block of
// movable global memory. Open and Close them through their CCamFile side.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "io/byte_streams.h"
#include "io/cam_file.h"
#include "platform/global_memory.h"

// Reads through a buffer that mirrors pEnd - pBuffer bytes of the file from
// lBufferPos; the file's own position is at the end of that range. Seeks inside the
// range only move pNext; any other seek costs one file seek and one refill.
class CFileInputStream : public CInputStream, public CCamFile {
  public:
    CFileInputStream();
    // Frees the buffer; the CCamFile side closes a file its Open opened.
    ~CFileInputStream() override;

    // -1 when a file operation failed, when the target lies outside 0 .. 2^31 - 1,
    // or when the file refused the seek.
    int StreamSeek(int32_t offset, int origin) override;
    // -1 when the file's position cannot be read.
    int32_t Tell() override;
    unsigned char GetByte() override;
    unsigned ReadItems(void* target, unsigned size, unsigned count) override;
    // After the first refill the block is resized and the buffered data dropped: the
    // next read continues at the file's position, not at Tell's earlier value, so
    // callers seek after changing the size.
    void SetReadBuffer(int code) override;

    // Drops the buffered data, so that a file opened later is never served bytes
    // of this one, then closes as CCamFile does; clears the read failure.
    lmr::Status Close() override;

    // A read that failed or delivered nothing before the file's length, a
    // buffer that could not be allocated, a seek the file refused or a
    // position it could not tell: the data ended early, not at its end.
    bool ReadFailed() const override { return !readFailure.ok(); }
    // The first such failure, with its cause; ok() when there was none.
    const lmr::Status& ReadFailure() const { return readFailure; }
    lmr::Status Seek(int32_t offset, unsigned origin, unsigned* position) override;
    lmr::Status GetPosition(unsigned* position) override;

    unsigned GetReadBufferSize() const { return nBufferSize; }

    // Keeps up to `bytes` of the file in blocks of the read-buffer size, so
    // that reads which hop back and forth (a picture fetched in another order
    // than it is stored) go to the file once per block instead of once per
    // seek. 0 turns it off. Results are the same with or without it.
    void EnableBlockCache_v(unsigned bytes);

  protected:
    bool Refill_b();
    bool RefillCached_b();
    void FreeBuffer_v();
    void DropCache_v();

    struct CacheSlot {
        int32_t lPos = -1;  // file position of the block, -1 when free
        unsigned nLength = 0;
        bool bUsed = false;  // second-chance bit for eviction
    };

    lmr::CMemoryBlock hBuffer;  // allocated at the first refill
    lmr::CBlockLock lockBuffer;
    uint8_t* pBuffer;      // locked address of hBuffer
    uint8_t* pNext;        // next byte to deliver; null when nothing is buffered
    uint8_t* pEnd;         // end of the valid data
    int32_t lBufferPos;    // file position of the buffer's first byte
    unsigned nBufferSize;  // bytes per refill
    uint8_t* pData;        // first byte of the buffered range (pBuffer or a cache block)

    unsigned nCacheBytes = 0;   // 0: no block cache
    unsigned nCacheBlock = 0;   // block size the cache holds
    int32_t lCachedTarget = 0;  // position of the next read while nothing is buffered
    std::vector<CacheSlot> cacheSlots;
    std::unique_ptr<uint8_t[]> cacheData;
    std::unordered_map<int32_t, unsigned> cacheIndex;  // block position -> slot
    unsigned nCacheHand = 0;
    lmr::Status readFailure;

  private:
    // Keeps the first read failure.
    void NoteReadFailure_v(lmr::Status failure);
    // After a read at `position` that delivered nothing: its failure, or one
    // when the file does not end there.
    void NoteEmptyRead_v(int64_t position, lmr::Status read);
};

// Collects bytes in a 16384-byte buffer that reaches the file when it is full, on a
// seek to another position, on a WriteItems larger than the free room, and on Close.
//
// A failed write, a failed seek or a position past 2^31 - 1 puts the stream into a
// failure state that keeps the first failure with its cause: its operations go on
// as before, but Close reports that failure after closing the file, and
// WriteFailure tells it, so that an incomplete output is never taken for a
// complete one.
class CFileOutputStream : public COutputStream, public CCamFile {
  public:
    static constexpr unsigned kBufferSize = 16384;

    CFileOutputStream();
    // Frees the buffer and closes the file without writing buffered bytes: owners
    // call Close first.
    ~CFileOutputStream() override;

    int StreamSeek(int32_t offset, int origin) override;
    int32_t Tell() override;
    unsigned char PutByte(unsigned char byte) override;
    unsigned WriteItems(const void* data, unsigned size, unsigned count) override;
    // 1, or 0 when the block cannot be allocated or locked.
    virtual int AllocBuffer();
    virtual void FlushBuffer();

    // Starts a new output: clears the failure state of an earlier one.
    lmr::Status Open(const char* name, unsigned mode) override;
    // Writes the pending bytes, frees the buffer and closes the file; fails when
    // the close failed or when the stream is in its failure state.
    lmr::Status Close() override;

    bool HasWriteFailed_b() const { return !writeFailure.ok(); }
    // The first failure of the output, with its cause; ok() when there was none.
    const lmr::Status& WriteFailure() const { return writeFailure; }

  protected:
    void FreeBuffer_v();
    unsigned Buffered() const { return static_cast<unsigned>(pNext - pBuffer); }
    // Keeps the first failure.
    void NoteWriteFailure_v(lmr::Status failure);
    // lBufferPos becomes the file's position; a position the stream cannot
    // keep is a failure.
    void TakeFilePosition_v();
    lmr::Status TooLarge() const;

    lmr::CMemoryBlock hBuffer;
    lmr::CBlockLock lockBuffer;
    uint8_t* pBuffer;  // locked address of hBuffer
    uint8_t* pNext;    // next free byte
    uint8_t* pEnd;     // end of the 16384-byte buffer
    int32_t lBufferPos;
    lmr::Status writeFailure;
};
