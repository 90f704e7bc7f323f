// Bit writer of the entropy-coded output and the Huffman encoding of one block.
//
// Codes enter a 64-bit accumulator below the pending bits; when it is full,
// its 8 bytes leave in one store, or one by one when one of them is 0xFF,
// each 0xFF followed by a stuffed 0x00. Bytes are collected in a chunk and
// handed to the stream in large writes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/ljt_internal.h"

namespace ljt_detail {

struct LjtBitWriter {
    static constexpr int kChunk = 16384;
    // Room past the chunk for what one step may add: a full accumulator with
    // every byte stuffed, or the last bits of an interval and a marker.
    static constexpr int kSlack = 32;

    COutputStream* out = nullptr;
    uint64_t acc = 0;  // pending bits, right-aligned
    int free = 64;     // bit positions of acc not yet taken
    uint8_t* put;      // next byte of the chunk
    bool failed = false;
    uint8_t chunk[kChunk + kSlack];

    explicit LjtBitWriter(COutputStream* o) : out(o), put(chunk) {}

    [[gnu::noinline]] void FlushChunk() {
        const unsigned used = static_cast<unsigned>(put - chunk);
        if (used > 0) {
            if (out->WriteItems(chunk, 1, used) != used) failed = true;
            put = chunk;
        }
    }

    // Completes the last byte with 1-bits; nothing when no bits are pending.
    void FlushBits();

    void Marker(int code) {
        if (put >= chunk + kChunk) FlushChunk();
        *put++ = 0xFF;
        *put++ = static_cast<uint8_t>(code);
    }
};

// The hot part of a writer's state, copied into locals while a block is
// encoded so that it stays in registers (the writer itself lives on the
// heap, behind pointers the compiler cannot tell from the block data). Save
// puts it back before the writer is used directly.
struct LjtBitPutter {
    LjtBitWriter& writer;
    uint64_t acc;
    int free;
    uint8_t* put;

    explicit LjtBitPutter(LjtBitWriter& w) : writer(w), acc(w.acc), free(w.free), put(w.put) {}
    void Save() const {
        writer.acc = acc;
        writer.free = free;
        writer.put = put;
    }

    // bits must already be masked to len bits; 1 <= len <= 32.
    void Put(uint32_t bits, int len) {
        if (len < free) [[likely]] {
            acc = (acc << len) | bits;
            free -= len;
            return;
        }
        // Fill the accumulator, send it, and keep the rest of bits; their
        // leading bits, already sent, leave the top before the next send.
        const int over = len - free;
        acc = (acc << free) | (bits >> over);
        Send(acc);
        acc = bits;
        free = 64 - over;
    }

  private:
    void Send(uint64_t word) {
        if (put >= writer.chunk + LjtBitWriter::kChunk) [[unlikely]] {
            writer.put = put;
            writer.FlushChunk();
            put = writer.put;
        }
        // A 0xFF byte is a zero byte of the complement.
        const uint64_t inv = ~word;
        if (((inv - 0x0101010101010101u) & ~inv & 0x8080808080808080u) == 0) [[likely]] {
            const uint64_t be = __builtin_bswap64(word);
            std::memcpy(put, &be, 8);
            put += 8;
            return;
        }
        for (int shift = 56; shift >= 0; shift -= 8) {
            const uint8_t b = static_cast<uint8_t>(word >> shift);
            *put++ = b;
            if (b == 0xFF) *put++ = 0x00;
        }
    }
};

inline void LjtBitWriter::FlushBits() {
    if (free == 64) return;
    const int pad = (free - 64) & 7;
    if (pad) {
        LjtBitPutter p(*this);
        p.Put((1u << pad) - 1, pad);
        p.Save();
    }
    if (put >= chunk + kChunk) FlushChunk();
    for (int shift = 64 - free - 8; shift >= 0; shift -= 8) {
        const uint8_t b = static_cast<uint8_t>(acc >> shift);
        *put++ = b;
        if (b == 0xFF) *put++ = 0x00;
    }
    acc = 0;
    free = 64;
}

inline uint32_t LowBits(uint32_t v, int n) {
    return n >= 32 ? v : v & ((1u << n) - 1);
}

// DC difference of a block; false when the table has no code for its category.
inline bool EncodeDc(LjtBitPutter& bw, int32_t dc, const LjtHuffTable* t, int32_t& pred) {
    const uint32_t diff = static_cast<uint32_t>(dc) - static_cast<uint32_t>(pred);
    pred = dc;
    const uint32_t sign = static_cast<uint32_t>(static_cast<int32_t>(diff) >> 31);
    const int s = std::bit_width((diff ^ sign) - sign);
    if (s > 15) return false;
    const uint64_t code = t->encode[s];
    if (code == 0) return false;
    // The magnitude field of a negative difference is diff - 1.
    const uint32_t v = (diff + sign) & ((1u << s) - 1);
    bw.Put(static_cast<uint32_t>(code) | v, static_cast<int>(code >> 32));
    return true;
}

// One AC entry, given as its word (see CoefWord), after a run of zeros; false
// when a needed code is missing.
inline bool EncodeAcWord(LjtBitPutter& bw, int run, uint32_t word, const LjtHuffTable* t) {
    while (run > 15) [[unlikely]] {
            const uint64_t zrl = t->encode[0xF0];
            if (zrl == 0) return false;
            bw.Put(static_cast<uint32_t>(zrl), static_cast<int>(zrl >> 32));
            run -= 16;
        }
    const int size = static_cast<int>((word >> 8) & 15);
    const uint64_t code = t->encode[((run << 4) | size) & 0xFF];
    if (code == 0) return false;
    bw.Put(static_cast<uint32_t>(code) | ((word >> 16) & ((1u << size) - 1)),
           static_cast<int>(code >> 32));
    return true;
}

// The same for an entry of an LjtMappedBlock (bits | size << 16).
inline bool EncodeAcSlot(LjtBitPutter& bw, int run, uint32_t slot, const LjtHuffTable* t) {
    while (run > 15) [[unlikely]] {
            const uint64_t zrl = t->encode[0xF0];
            if (zrl == 0) return false;
            bw.Put(static_cast<uint32_t>(zrl), static_cast<int>(zrl >> 32));
            run -= 16;
        }
    const uint64_t code = t->encode[((run << 4) | (slot >> 16)) & 0xFF];
    if (code == 0) return false;
    bw.Put(static_cast<uint32_t>(code) | (slot & 0xFFFF), static_cast<int>(code >> 32));
    return true;
}

inline bool EncodeAc(LjtBitPutter& bw, int run, const LjtCoef& e, const LjtHuffTable* t) {
    return EncodeAcWord(bw, run, CoefWord(e), t);
}

inline bool EncodeEob(LjtBitPutter& bw, const LjtHuffTable* t) {
    const uint64_t eob = t->encode[0x00];
    if (eob == 0) return false;
    bw.Put(static_cast<uint32_t>(eob), static_cast<int>(eob >> 32));
    return true;
}

}  // namespace ljt_detail
