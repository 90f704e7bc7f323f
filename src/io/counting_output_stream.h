// An output stream that keeps nothing and counts: the position a writer would
// have reached, for measuring or exercising writers without a file.
#pragma once

#include <cstdint>

#include "io/byte_streams.h"

class CCountingOutputStream : public COutputStream {
  public:
    int StreamSeek(int32_t offset, int origin) override {
        position_ = origin == 0 ? offset : position_ + offset;
        return 0;
    }
    int32_t Tell() override { return position_; }
    unsigned char PutByte(unsigned char b) override {
        ++position_;
        return b;
    }
    unsigned WriteItems(const void*, unsigned size, unsigned count) override {
        position_ += static_cast<int32_t>(size * count);
        return count;
    }

  private:
    int32_t position_ = 0;
};
