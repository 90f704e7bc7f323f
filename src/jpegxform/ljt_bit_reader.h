// Bit reader over the entropy-coded data of a scan.
//
// Byte rule: after a 0xFF byte, a following 0x00 is stuffing and is dropped;
// any other byte is data. Markers are not recognised here: the index pass
// consumes restart markers explicitly. The buffer holds whole bytes, so the
// exact bit position of the next unread bit is known from the stream positions
// of the buffered bytes (kept only while indexing).
#pragma once

#include <cstdint>

#include "jpegxform/ljt_internal.h"

namespace ljt_detail {

template <bool kTrackPositions>
struct LjtBitReader {
    CInputStream* input = nullptr;
    uint64_t buffer = 0;  // valid bits right-aligned
    int validBits = 0;
    int lastByte = 0;
    // Stream position (relative to the reader's origin) of the next byte to read.
    int64_t nextPos = 0;
    // Positions of the last 8 data bytes taken into the buffer.
    uint32_t loaded = 0;
    int64_t bytePos[8] = {};

    void Reset(CInputStream* in, int64_t pos) {
        input = in;
        buffer = 0;
        validBits = 0;
        lastByte = 0;
        nextPos = pos;
        loaded = 0;
    }

    // Tops the buffer up to at least 57 bits.
    void Fill() {
        while (validBits <= 56) {
            int b = input->GetByte();
            int64_t pos = nextPos++;
            if (lastByte == 0xFF && b == 0) {
                b = input->GetByte();
                pos = nextPos++;
            }
            lastByte = b;
            buffer = (buffer << 8) | static_cast<uint32_t>(b);
            validBits += 8;
            if constexpr (kTrackPositions) bytePos[loaded++ & 7] = pos;
        }
    }

    // Caller guarantees s <= validBits.
    uint32_t Peek(int s) const {
        return static_cast<uint32_t>(buffer >> (validBits - s)) & ((1u << s) - 1);
    }
    void Skip(int s) { validBits -= s; }
    uint32_t Get(int s) {
        uint32_t v = Peek(s);
        validBits -= s;
        return v;
    }

    // One symbol, or -1 for a code found in the table at no length. At least
    // 16 bits must be buffered.
    int Decode(const LjtHuffTable* t) {
        uint32_t look = Peek(8);
        int len = t->lookLen[look];
        if (len > 0) {
            validBits -= len;
            return t->lookSym[look];
        }
        validBits -= 8;
        int32_t code = static_cast<int32_t>(look);
        for (int l = 9; l <= 16; ++l) {
            code = (code << 1) | static_cast<int32_t>(Get(1));
            if (code <= t->maxcode[l] && code >= t->mincode[l])
                return t->huffval[t->valptr[l] + code - t->mincode[l]];
        }
        return -1;
    }

    // Position of the next unread bit, in bits from the reader's origin.
    int64_t BitPosition() {
        if (validBits == 0) Fill();
        int back = (validBits - 1) / 8;
        int64_t pos = bytePos[(loaded - 1 - back) & 7];
        int offset = 7 - (validBits - 1) % 8;
        return pos * 8 + offset;
    }

    // Drops the bits left in the current byte.
    void AlignToByte() { validBits -= validBits % 8; }
};

}  // namespace ljt_detail
