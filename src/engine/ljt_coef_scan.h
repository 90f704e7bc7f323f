// What the two entropy decoders of whole-picture input share: the scan
// description, the byte source of the entropy-coded data with its marker and
// end-of-data bookkeeping, and the walk over the blocks of a scan with its
// restart intervals.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "engine/ljt_coef_store.h"
#include "engine/ljt_internal.h"

namespace ljt_detail {

struct CoefScan {
    int ns;
    int comp[LJT_MAX_COMPONENTS];  // frame component index of each scan component
    int td[LJT_MAX_COMPONENTS];    // DC table (or conditioning) selector
    int ta[LJT_MAX_COMPONENTS];    // AC table (or conditioning) selector
    int ss, se, ah, al;
};

// The bytes of the entropy-coded data. A marker ends the data: it is
// consumed and remembered, and every later read gets no data. So does the
// end of the stream, which no complete picture reaches inside a scan. The
// data is read ahead in chunks; what was read ahead and not used goes back to
// the stream when this is destroyed, so that the stream then stands just past
// the marker.
class ScanBytes {
  public:
    ScanBytes(CInputStream* in, int64_t end) : in_(in), end_(end) {
        read_ = in->Tell();
        // Large reads, each the stream's own call; a small buffer when no
        // memory is left for one.
        big_.reset(new (std::nothrow) uint8_t[kChunk]);
        buf_ = big_ ? big_.get() : small_;
        size_ = big_ ? kChunk : kSmallChunk;
    }
    ~ScanBytes() {
        if (lim_ > cur_) in_->StreamSeek(-static_cast<int32_t>(lim_ - cur_), STREAM_SEEK_CUR);
    }
    ScanBytes(const ScanBytes&) = delete;
    ScanBytes& operator=(const ScanBytes&) = delete;

    // The next data byte (a stuffed 0xFF 0x00 gives 0xFF), or -1 at a marker
    // or at the end of the stream.
    int Next() {
        if (marker_ >= 0 || atEnd_) return -1;
        int b = Get();
        if (b != 0xFF) return b;
        const int64_t at = Position() - 1;
        do b = Get();
        while (b == 0xFF);
        if (b == 0) return 0xFF;
        if (b > 0) {
            marker_ = b;
            markerAt_ = at;
        }
        return -1;
    }

    // The marker that ends the data, skipping data bytes not yet read; -1
    // when the stream ends first. Clears it, so that the data of a new
    // interval can follow. Skipped() then tells how many bytes of the
    // stream lay unread before the marker (its fill bytes not counted).
    int TakeMarker() {
        const int64_t from = Position();
        const bool seen = marker_ >= 0;
        while (marker_ < 0 && !atEnd_) Next();
        skipped_ = seen || marker_ < 0 ? 0 : markerAt_ - from;
        const int m = marker_;
        marker_ = -1;
        return m;
    }
    int64_t Skipped() const { return skipped_; }

    bool AtEnd() const { return atEnd_; }
    // Where the next byte would be read from the stream.
    int64_t Position() const { return read_ - (lim_ - cur_); }

  private:
    static constexpr int kChunk = 65536;
    static constexpr int kSmallChunk = 1024;

    // A raw byte, or -1 (and atEnd_ set) at the end of the stream.
    int Get() {
        if (cur_ == lim_ && !Refill()) {
            atEnd_ = true;
            return -1;
        }
        return *cur_++;
    }
    bool Refill() {
        const int64_t left = end_ - read_;
        if (left <= 0) return false;
        const unsigned want = static_cast<unsigned>(left < size_ ? left : size_);
        const unsigned got = in_->ReadItems(buf_, 1, want);
        read_ += got;
        cur_ = buf_;
        lim_ = buf_ + got;
        return got > 0;
    }

    CInputStream* in_;
    int64_t end_;
    int64_t read_ = 0;  // stream position after the bytes in the buffer
    const uint8_t* cur_ = nullptr;
    const uint8_t* lim_ = nullptr;
    int marker_ = -1;
    int64_t markerAt_ = 0;  // stream position of the marker's first 0xFF
    int64_t skipped_ = 0;
    bool atEnd_ = false;
    std::unique_ptr<uint8_t[]> big_;
    uint8_t* buf_;
    int size_;
    uint8_t small_[kSmallChunk];
};

// Blocks of component c covered by a scan of that component alone.
inline int32_t ScanBlocksWide(const LjtContext* ctx, int c) {
    const LjtComponent& cp = ctx->components[c];
    const int64_t samples = (int64_t{ctx->width} * cp.h + ctx->maxH - 1) / ctx->maxH;
    return static_cast<int32_t>((samples + 7) / 8);
}
inline int32_t ScanBlocksHigh(const LjtContext* ctx, int c) {
    const LjtComponent& cp = ctx->components[c];
    const int64_t samples = (int64_t{ctx->height} * cp.v + ctx->maxV - 1) / ctx->maxV;
    return static_cast<int32_t>((samples + 7) / 8);
}

// The blocks of one scan in coding order: MCUs when it has several
// components, else the wide x high blocks of its one component, in rows.
// restart(n) runs before each interval after the first, n being the number
// (0-7) of the restart marker that ends the interval before;
// block(j, c, bx, by) runs for each block of scan component j (picture
// component c). A callback's result other than LJT_OK ends the walk with it.
template <class Restart, class Block>
int ForEachScanBlock(const LjtContext* ctx, const CoefScan& sc, int32_t wide, int32_t high,
                     Restart&& restart, Block&& block) {
    const bool interleaved = sc.ns > 1;
    const int32_t unitsWide = interleaved ? ctx->mcusPerRow : wide;
    const int64_t units =
        interleaved ? int64_t{ctx->mcusPerRow} * ctx->mcuRows : int64_t{wide} * high;
    const int64_t interval = ctx->restartInterval > 0 ? ctx->restartInterval : units;
    int rst = 0;
    int64_t toRestart = interval;
    int32_t row = 0, col = -1;
    for (int64_t u = 0; u < units; ++u) {
        if (toRestart-- == 0) {
            const int r = restart(rst);
            if (r != LJT_OK) return r;
            rst = (rst + 1) & 7;
            toRestart = interval - 1;
        }
        if (++col == unitsWide) {
            col = 0;
            ++row;
        }
        if (!interleaved) {
            const int r = block(0, sc.comp[0], col, row);
            if (r != LJT_OK) return r;
            continue;
        }
        for (int j = 0; j < sc.ns; ++j) {
            const int c = sc.comp[j];
            const LjtComponent& cp = ctx->components[c];
            for (int by = 0; by < cp.v; ++by)
                for (int bx = 0; bx < cp.h; ++bx) {
                    const int r = block(j, c, col * cp.h + bx, row * cp.v + by);
                    if (r != LJT_OK) return r;
                }
        }
    }
    return LJT_OK;
}

// The marker that ends an interval or a scan (-1 when the stream ends
// first), and the bytes of coded data left between the interval's last block
// and it: damage that happened to decode as whole blocks.
struct ScanEnd {
    int marker = -1;
    int64_t leftBytes = 0;
};

// Takes the marker after an interval; the bytes left are counted when the
// decoder can tell them.
template <class Decoder>
ScanEnd TakeEndMarker(ScanBytes& bytes, const Decoder& dec) {
    ScanEnd end;
    const int64_t unused = dec.Unused();
    end.marker = bytes.TakeMarker();
    if (end.marker >= 0 && unused >= 0) end.leftBytes = unused + bytes.Skipped();
    return end;
}

// Walks the blocks of one scan in coding order. The decoder provides
//   void Reset();                       state at the start of an interval
//   bool Block(int j, int16_t* coef);   scan component j; false on bad data
//   int Failure() const;                the result code after a false Block
//   int64_t Unused() const;             stream bytes read ahead past the
//                                       last block and not used, -1 when
//                                       the coding cannot tell
// Restart markers are checked here, and the marker after the scan is taken
// into *end: bytes left before either give LJT_ERR_EXTRA_DATA, described in
// *end. Returns a result code.
template <class Decoder>
int WalkScan(const LjtContext* ctx, LjtCoefStore* store, const CoefScan& sc, ScanBytes& bytes,
             Decoder& dec, ScanEnd* end) {
    dec.Reset();
    const int r = ForEachScanBlock(
        ctx, sc, ScanBlocksWide(ctx, sc.comp[0]), ScanBlocksHigh(ctx, sc.comp[0]),
        [&](int rst) {
            *end = TakeEndMarker(bytes, dec);
            if (end->marker < 0) return static_cast<int>(LJT_ERR_DATA_ENDS_EARLY);
            if (end->leftBytes > 0) return static_cast<int>(LJT_ERR_EXTRA_DATA);
            if (end->marker != 0xD0 + rst) return static_cast<int>(LJT_ERR_RESTART);
            dec.Reset();
            return static_cast<int>(LJT_OK);
        },
        [&](int j, int c, int32_t bx, int32_t by) {
            return dec.Block(j, StoreBlock(store, c, bx, by)) ? static_cast<int>(LJT_OK)
                                                              : dec.Failure();
        });
    if (r != LJT_OK) return r;
    *end = TakeEndMarker(bytes, dec);
    return end->leftBytes > 0 ? static_cast<int>(LJT_ERR_EXTRA_DATA) : static_cast<int>(LJT_OK);
}

// Where successive approximation stands: values beyond 16 bits from damaged
// data are kept in range rather than wrapped.
inline int16_t ClampCoef(int32_t v) {
    return static_cast<int16_t>(v > 16383 ? 16383 : (v < -16383 ? -16383 : v));
}

// The arithmetic decoder of one scan, run through WalkScan. Conditioning
// values by table: dcL, dcU (DC) and acK (AC).
struct ArithConditioning {
    uint8_t dcL[4] = {0, 0, 0, 0};
    uint8_t dcU[4] = {1, 1, 1, 1};
    uint8_t acK[4] = {5, 5, 5, 5};
};
int DecodeArithScan(const LjtContext* ctx, LjtCoefStore* store, const CoefScan& sc,
                    const ArithConditioning& cond, ScanBytes& bytes, ScanEnd* end);

}  // namespace ljt_detail
