// Bit reader over the entropy-coded data of a scan.
//
// Byte rule: after a 0xFF byte, a following 0x00 is stuffing and is dropped;
// any other byte is data. Markers are not recognised here: the index pass
// consumes restart markers explicitly. Past the end of the input the data
// continues with zero bytes, as the stream's byte reads give them.
//
// Bytes come from the stream in chunks. The unread bits sit at the top of a
// 64-bit buffer; a refill takes 8 bytes at once while the chunk shows no 0xFF
// ahead, so stuffing, chunk ends and the data past the input's end cost
// nothing in the common case. The exact bit position of the next unread bit is
// known from the bytes taken and the stuffed bytes dropped (kept only while
// indexing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/ljt_internal.h"

namespace ljt_detail {

// One symbol at the top of buffer, bit by bit, for codes the combined
// look-ahead does not settle: the symbol and, in len, the bits it takes; -1
// (taking 16 bits) for a code found in the table at no length. At least 16
// bits must be buffered.
[[gnu::noinline]] inline int SlowSymbol(const LjtHuffTable* t, uint64_t buffer, int* len) {
    const uint32_t look = static_cast<uint32_t>(buffer >> 56);
    if (t->lookLen[look] > 0) {
        *len = t->lookLen[look];
        return t->lookSym[look];
    }
    const uint32_t window = static_cast<uint32_t>(buffer >> 48);
    for (int l = 9; l <= 16; ++l) {
        const int32_t code = static_cast<int32_t>(window >> (16 - l));
        if (code <= t->maxcode[l] && code >= t->mincode[l]) {
            *len = l;
            return t->huffval[t->valptr[l] + code - t->mincode[l]];
        }
    }
    *len = 16;
    return -1;
}

// As SlowSymbol, for a window that t's look-ahead marks slow, through the
// window's table of longer codes where it has one.
inline int LongSymbol(const LjtHuffTable* t, uint64_t buffer, int* len) {
    const uint32_t e = t->fast[buffer >> (64 - LJT_FAST_BITS)];
    const uint32_t longTable = e & 0xFF;
    if (!(e & kFastSlow) || longTable >= LJT_LONG_PREFIXES) return SlowSymbol(t, buffer, len);
    const uint32_t v = t->longCodes[longTable][(buffer >> 48) & 63];
    *len = v == 0 ? 16 : static_cast<int>(v >> 8);
    return v == 0 ? -1 : static_cast<int>(v & 0xFF);
}

// kChunk 0: the chunk lives in memory given with UseBuffer, its size chosen
// at run time.
template <bool kTrackPositions, unsigned kChunk>
struct LjtBitReader {
    CInputStream* input = nullptr;
    // Unread bits from the top; below them the bits of the bytes that follow
    // in the chunk, or zeros.
    uint64_t buffer = 0;
    int validBits = 0;
    const uint8_t* next = nullptr;  // next byte of the chunk to take
    const uint8_t* end = nullptr;   // end of the chunk
    // No 0xFF byte in [next, plainEnd), and the byte before next is not 0xFF:
    // bytes there are data as they stand.
    const uint8_t* plainEnd = nullptr;
    // Input position, relative to the reader's origin, of the chunk's first byte.
    int64_t chunkPos = 0;
    int64_t origin = 0;
    // Stuffed bytes dropped so far, and the data-byte numbers of the bytes that
    // followed the last 8 of them.
    int64_t dropped = 0;
    uint32_t dropCount = 0;
    int64_t dropAt[8] = {};
    // Where the entropy-coded data stops, in stream bytes from the origin:
    // the 0xFF of every marker found and the end of the input (code 0),
    // oldest first, until consumed (position-tracking readers only). Data
    // that decodes past one ran out early.
    static constexpr int kStops = 8;
    int64_t stopAt[kStops] = {};
    uint8_t stopCode[kStops] = {};
    int stopCount = 0;
    bool endSeen = false;
    // Stream position of the next chunk for a reader that shares its stream
    // with others and seeks before every load; -1 for one that reads on.
    // Such a reader knows where its chunk starts.
    int64_t seekPos = -1;
    int64_t chunkStart = 0;
    // Bytes per chunk.
    unsigned capacity = kChunk;
    // raw[0] keeps the byte before the chunk, for the stuffing rule.
    uint8_t store[1 + kChunk];
    uint8_t* raw = store;

    // For kChunk 0: the chunk in mem, which holds 1 + bytes.
    void UseBuffer(uint8_t* mem, unsigned bytes) {
        raw = mem;
        capacity = bytes;
    }

    // Starts at the stream's current position, which is origin (relative to
    // the position the recorded bit positions count from).
    void Reset(CInputStream* in, int64_t originPos) {
        input = in;
        buffer = 0;
        validBits = 0;
        origin = originPos;
        chunkPos = 0;
        dropped = 0;
        dropCount = 0;
        raw[0] = 0;
        stopCount = 0;
        endSeen = false;
        Load(capacity);
    }

    // Starts at stream position pos with a first chunk of at most first
    // bytes, seeking before this and every later load.
    void Start(CInputStream* in, int64_t pos, unsigned first) {
        input = in;
        buffer = 0;
        validBits = 0;
        origin = 0;
        chunkPos = 0;
        dropped = 0;
        dropCount = 0;
        raw[0] = 0;
        endSeen = false;
        seekPos = pos;
        Load(first < capacity ? first : capacity);
    }

    // For a reader begun with Start: goes to stream position pos within the
    // chunk it holds, with an empty buffer, as Start(pos) would; false where
    // the chunk does not hold pos, or where the byte before pos is 0xFF (Start
    // takes the byte at pos as data).
    bool MoveWithin(int64_t pos) {
        if (seekPos < 0 || pos < chunkStart || pos >= chunkStart + (end - (raw + 1))) return false;
        const uint8_t* at = raw + 1 + (pos - chunkStart);
        if (at[-1] == 0xFF) return false;
        next = at;
        buffer = 0;
        validBits = 0;
        FindPlainEnd();
        return true;
    }

    // Drops the stops before stream byte pos.
    void ConsumeStops(int64_t pos) {
        int kept = 0;
        for (int i = 0; i < stopCount; ++i) {
            if (stopAt[i] < pos) continue;
            stopAt[kept] = stopAt[i];
            stopCode[kept++] = stopCode[i];
        }
        stopCount = kept;
    }

    // Refill by the byte rule, from the chunk and the next ones; the slow
    // side of LjtBitCursor::Fill. Stops at 49 to 56 bits, never 64, which
    // the 8-byte refill could not shift by.
    [[gnu::noinline]] void FillByBytes() {
        while (validBits <= 48) {
            const uint8_t last = next[-1];
            if (next == end) NextChunk();
            uint32_t b = *next++;
            if constexpr (kTrackPositions) {
                // A 0xFF not followed by stuffing starts a marker.
                if (last == 0xFF && b != 0)
                    AddStop(origin + chunkPos + (next - (raw + 1)) - 2, static_cast<uint8_t>(b));
            }
            if (last == 0xFF && b == 0) {
                if (next == end) NextChunk();
                b = *next++;
                ++dropped;
                if constexpr (kTrackPositions)
                    dropAt[dropCount++ & 7] = chunkPos + (next - (raw + 1)) - dropped - 1;
            }
            buffer |= static_cast<uint64_t>(b) << (56 - validBits);
            validBits += 8;
        }
        if (next >= plainEnd) FindPlainEnd();
    }

  private:
    void AddStop(int64_t pos, uint8_t code) {
        // The earliest stops matter; keep them when more follow in one refill.
        if (stopCount < kStops) {
            stopAt[stopCount] = pos;
            stopCode[stopCount++] = code;
        }
    }

    void Load(unsigned n) {
        if (seekPos >= 0) {
            chunkStart = seekPos;
            input->StreamSeek(static_cast<int32_t>(seekPos), 0);
            seekPos += n;
        }
        uint8_t* data = raw + 1;
        unsigned got = ReadSome(data, n);
        while (got < n) {
            // Short: the end of the data or a failed read. A byte read tells
            // them apart the way the stream defines it (0 and no progress past
            // the end), and lets a stream that watches for failed reads see
            // one.
            const int32_t before = input->Tell();
            const uint8_t b = input->GetByte();
            if (input->Tell() == before) {
                if constexpr (kTrackPositions) {
                    if (!endSeen) AddStop(origin + chunkPos + got, 0);
                }
                endSeen = true;
                std::memset(data + got, 0, n - got);
                break;
            }
            data[got++] = b;
            got += ReadSome(data + got, n - got);
        }
        next = data;
        end = data + n;
        FindPlainEnd();
    }

    unsigned ReadSome(uint8_t* to, unsigned n) {
        const unsigned got = input->ReadItems(to, 1, n);
        return got > n ? n : got;
    }

    void NextChunk() {
        raw[0] = end[-1];
        chunkPos += end - (raw + 1);
        Load(capacity);
    }

    void FindPlainEnd() {
        if (next[-1] == 0xFF) {
            plainEnd = next;
            return;
        }
        const void* ff = std::memchr(next, 0xFF, static_cast<size_t>(end - next));
        plainEnd = ff ? static_cast<const uint8_t*>(ff) : end;
    }
};

// The hot part of a reader's state, copied into locals for a decoding loop so
// that it stays in registers: the reader itself is reached through pointers
// the compiler cannot tell from the index arrays being written. Put back
// with Save before the reader is used directly, taken again with Load.
template <class Reader>
struct LjtBitCursor {
    Reader& reader;
    uint64_t buffer;
    int validBits;
    const uint8_t* next;
    const uint8_t* plainEnd;

    explicit LjtBitCursor(Reader& r) : reader(r) { Load(); }
    void Load() {
        buffer = reader.buffer;
        validBits = reader.validBits;
        next = reader.next;
        plainEnd = reader.plainEnd;
    }
    void Save() const {
        reader.buffer = buffer;
        reader.validBits = validBits;
        reader.next = next;
        reader.plainEnd = plainEnd;
    }

    // Tops the buffer up to at least 49 bits.
    void Fill() {
        if (!TakeEightBytes()) [[unlikely]] {
            TakePlainBytes();
            if (validBits <= 48) ByBytes();
        }
    }
    // The decoding loops keep at least kLookBits bits between steps and take
    // the table entry from the top bits before topping up, so that the load
    // of the next input bytes is off the path from one code to the next. A
    // step takes at most 31 bits (a 16-bit code and 15 magnitude bits).
    static constexpr int kLookBits = LJT_FAST_BITS;
    static constexpr int kKeepBits = 31 + kLookBits;

    // Tops the buffer up while the chunk shows plain bytes ahead, else only
    // when fewer than kKeepBits bits are left: no branch that depends on the
    // data in the common case. Afterwards a step of up to 31 bits leaves
    // kLookBits.
    void Refill() {
        if (!TakeEightBytes()) [[unlikely]] {
            // Up to a 0xFF byte or the chunk's end in one load; the byte rule
            // only from there.
            TakePlainBytes();
            if (validBits < kKeepBits) ByBytes();
        }
    }
    // The look-ahead bits at the top; at least kLookBits must be buffered.
    uint32_t Look() const { return static_cast<uint32_t>(buffer >> (64 - kLookBits)); }
    // 1 <= s <= validBits.
    uint32_t Peek(int s) const { return static_cast<uint32_t>(buffer >> (64 - s)); }
    void Skip(int s) {
        buffer <<= s;
        validBits -= s;
    }
    uint32_t Get(int s) {
        uint32_t v = Peek(s);
        Skip(s);
        return v;
    }
    // The symbol where t's look-ahead entry is marked slow (LongSymbol); at
    // least 16 bits buffered.
    int DecodeSlow(const LjtHuffTable* t) {
        int len;
        const int sym = LongSymbol(t, buffer, &len);
        Skip(len);
        return sym;
    }
    // Drops the bits left in the current byte.
    void AlignToByte() { Skip(validBits & 7); }

    // Position of the next unread bit, in bits from the reader's origin
    // (position-tracking readers only).
    int64_t BitPosition() {
        if (validBits == 0) Fill();
        const int n = (validBits + 7) >> 3;  // buffered bytes holding unread bits
        const int64_t taken = reader.chunkPos + (next - (reader.raw + 1));
        const int64_t first = taken - reader.dropped - n;  // data-byte number of the oldest
        int later = 0;                                     // stuffed bytes dropped after it
        for (uint32_t i = reader.dropCount;
             i > 0 && later < 8 && reader.dropAt[(i - 1) & 7] > first; --i)
            ++later;
        return (reader.origin + taken - n - later) * 8 + (8 * n - validBits);
    }

  private:
    // While the chunk shows plain bytes ahead: as many whole bytes as fit,
    // in one load.
    bool TakeEightBytes() {
        if (next + 8 > plainEnd) return false;
        uint64_t v;
        std::memcpy(&v, next, 8);
        buffer |= __builtin_bswap64(v) >> validBits;
        next += (63 - validBits) >> 3;
        validBits |= 56;
        return true;
    }
    // Fewer than 8 plain bytes ahead: those that fit, where the chunk holds
    // 8 bytes to load.
    void TakePlainBytes() {
        const std::ptrdiff_t plain = plainEnd - next;
        if (plain <= 0 || next + 8 > reader.end) return;
        int n = (63 - validBits) >> 3;
        if (n > plain) n = static_cast<int>(plain);
        if (n == 0) return;
        uint64_t v;
        std::memcpy(&v, next, 8);
        // n is 1 to 7: the top n bytes.
        buffer |= (__builtin_bswap64(v) & ~(~uint64_t{0} >> (8 * n))) >> validBits;
        next += n;
        validBits += 8 * n;
    }
    void ByBytes() {
        Save();
        reader.FillByBytes();
        Load();
    }
};

}  // namespace ljt_detail
