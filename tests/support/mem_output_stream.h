// An output stream into a growing byte vector, for tests that capture what a
// writer produces. Seeks past the end leave zeros, as a file would.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "io/byte_streams.h"

// Writes overwrite in place from one shared position and lengthen the vector only when they run
// past its end. A seek moves just that position, so a gap gets its zeros with the next write.
class CMemOutputStream : public COutputStream {
  public:
    int StreamSeek(int32_t offset, int origin) override {
        const int64_t target = origin == STREAM_SEEK_SET ? offset
                               : origin == STREAM_SEEK_CUR
                                   ? static_cast<int64_t>(pos_) + offset
                                   : static_cast<int64_t>(data.size()) + offset;
        // A refused seek leaves the position unchanged: with 10 bytes held, offset -12 from the
        // end gives -2 and fails.
        if (target < 0 || target > INT32_MAX) return -1;
        pos_ = static_cast<int32_t>(target);
        return 0;
    }
    int32_t Tell() override { return pos_; }
    unsigned char PutByte(unsigned char byte) override {
        if (static_cast<size_t>(pos_) >= data.size()) data.resize(static_cast<size_t>(pos_) + 1);
        data[static_cast<size_t>(pos_++)] = byte;
        return byte;
    }
    unsigned WriteItems(const void* from, unsigned size, unsigned count) override {
        const size_t n = static_cast<size_t>(size) * count;
        // Returning before the resize means an empty write does not fill a gap left by a seek.
        if (n == 0 || from == nullptr) return 0;
        if (static_cast<size_t>(pos_) + n > data.size()) data.resize(static_cast<size_t>(pos_) + n);
        std::memcpy(&data[static_cast<size_t>(pos_)], from, n);
        pos_ += static_cast<int32_t>(n);
        return count;
    }
    std::vector<uint8_t> data;

  private:
    int32_t pos_ = 0;
};
