// Bit writer of the entropy-coded output and the Huffman encoding of one block.
//
// Codes enter a 64-bit accumulator below the pending bits; whole bytes leave
// from the top, each 0xFF followed by a stuffed 0x00. Bytes are collected in a
// chunk and handed to the stream in large writes.
#pragma once

#include <cstdint>

#include "jpegxform/ljt_internal.h"

namespace ljt_detail {

struct LjtBitWriter {
    static constexpr int kChunk = 16384;

    COutputStream* out = nullptr;
    uint64_t acc = 0;
    int pending = 0;
    int used = 0;
    bool failed = false;
    uint8_t chunk[kChunk];

    explicit LjtBitWriter(COutputStream* o) : out(o) {}

    void FlushChunk() {
        if (used > 0) {
            if (out->WriteItems(chunk, 1, static_cast<unsigned>(used)) !=
                static_cast<unsigned>(used))
                failed = true;
            used = 0;
        }
    }
    void Emit(uint8_t b) {
        if (used == kChunk) FlushChunk();
        chunk[used++] = b;
    }
    void Drain() {
        while (pending >= 8) {
            pending -= 8;
            uint8_t b = static_cast<uint8_t>(acc >> pending);
            Emit(b);
            if (b == 0xFF) Emit(0x00);
        }
    }
    // bits must already be masked to len bits; len <= 32.
    void Put(uint32_t bits, int len) {
        acc = (acc << len) | bits;
        pending += len;
        if (pending >= 32) Drain();
    }
    // Completes the last byte with 1-bits; nothing when no bits are pending.
    void FlushBits() {
        if (pending == 0) return;
        Put(0x7F, 7);
        Drain();
        pending = 0;
        acc = 0;
    }
    void Marker(int code) {
        Emit(0xFF);
        Emit(static_cast<uint8_t>(code));
    }
};

inline uint32_t LowBits(uint32_t v, int n) {
    return n >= 32 ? v : v & ((1u << n) - 1);
}

// DC difference of a block; false when the table has no code for its category.
inline bool EncodeDc(LjtBitWriter& bw, int32_t dc, const LjtHuffTable* t, int32_t& pred) {
    uint32_t diff = static_cast<uint32_t>(dc) - static_cast<uint32_t>(pred);
    pred = dc;
    bool neg = static_cast<int32_t>(diff) < 0;
    uint32_t mag = neg ? 0u - diff : diff;
    int s = MagnitudeBits(mag);
    if (s > 15 || t->ehufsi[s] < 0) return false;
    uint32_t v = neg ? diff - 1 : diff;
    bw.Put((static_cast<uint32_t>(t->ehufco[s]) << s) | LowBits(v, s), t->ehufsi[s] + s);
    return true;
}

// One AC entry after a run of zeros; false when a needed code is missing.
inline bool EncodeAc(LjtBitWriter& bw, int run, const LjtCoef& e, const LjtHuffTable* t) {
    while (run > 15) {
        if (t->ehufsi[0xF0] < 0) return false;
        bw.Put(static_cast<uint32_t>(t->ehufco[0xF0]), t->ehufsi[0xF0]);
        run -= 16;
    }
    int sym = (run << 4) | e.size;
    int len = t->ehufsi[sym];
    if (len < 0) return false;
    bw.Put((static_cast<uint32_t>(t->ehufco[sym]) << e.size) | LowBits(e.bits, e.size),
           len + e.size);
    return true;
}

inline bool EncodeEob(LjtBitWriter& bw, const LjtHuffTable* t) {
    if (t->ehufsi[0x00] < 0) return false;
    bw.Put(static_cast<uint32_t>(t->ehufco[0x00]), t->ehufsi[0x00]);
    return true;
}

}  // namespace ljt_detail
