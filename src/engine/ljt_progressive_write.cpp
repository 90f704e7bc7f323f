// The scans of a picture held in a coefficient store: a progressive script
// (DC first with successive approximation, then AC bands per component) or,
// for sequential arithmetic input, one interleaved sequential scan; each scan
// Huffman-coded with tables computed from its own statistics in a counting
// pass before it is written.
//
// Output blocks come straight from the store for the picture itself or a
// view of it, through the view's own MCU, block and coefficient maps; where
// the view moves partial edge blocks (or is a view of a view) the engine's
// scan path makes the output blocks once, into a second store.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "engine/ljt_block_mask.h"
#include "engine/ljt_coef_scan.h"
#include "engine/ljt_huffman_optimize.h"
#include "engine/ljt_scan_writer.h"
#include "platform/large_blocks.h"

namespace ljt_detail {

namespace {

// The engine's scan path with this in place of the Huffman encoder puts each
// finished output block into a store.
struct StoreCollector {
    static constexpr bool kMapped = false;
    const LjtContext* ctx;
    LjtCoefStore* out;
    int64_t m = 0;
    int i = 0;

    bool operator()(LjtBitWriter&, const LjtBlock& b, const LjtHuffTable*, const LjtHuffTable*,
                    int c, int32_t&) {
        const LjtComponent& cp = ctx->components[c];
        const int sub = ctx->mcuBlockSub[i];
        const int32_t row = static_cast<int32_t>(m / ctx->mcusPerRow);
        const int32_t col = static_cast<int32_t>(m % ctx->mcusPerRow);
        int16_t* p = StoreBlock(out, c, col * cp.h + sub % cp.h, row * cp.v + sub / cp.h);
        std::memset(p, 0, 64 * sizeof(int16_t));
        p[0] = ClampCoef(b.dc);
        for (int k = 0; k < b.count; ++k)
            p[b.coef[k].pos & 63] = ClampCoef(Extend(b.coef[k].bits, b.coef[k].size));
        if (++i == ctx->blocksPerMcu) {
            i = 0;
            ++m;
        }
        return true;
    }
};

class OutputBlocks {
  public:
    ~OutputBlocks() {
        for (auto* p : own_.coef) std::free(p);
    }

    int Init(const LjtContext* ctx) {
        ctx_ = ctx;
        const LjtContext* parsed = ctx->derived ? ctx->source : ctx;
        if (!ctx->derived) {
            store_ = ctx->coefStore;
            return LJT_OK;
        }
        if (!parsed->derived && !UsesEdgePath(ctx) && CoefMapOf(ctx, &map_) && InvertMap()) {
            mapped_ = true;
            src_ = parsed;
            store_ = parsed->coefStore;
            for (int i = 0; i < ctx->blocksPerMcu; ++i)
                blockIndex_[ctx->mcuBlockComp[i]][ctx->mcuBlockSub[i]] = i;
            for (int c = 0; c < ctx->numComponents; ++c) FindSteps(c);
            return LJT_OK;
        }
        for (int c = 0; c < ctx->numComponents; ++c) {
            const LjtComponent& cp = ctx->components[c];
            own_.blocksWide[c] = ctx->mcusPerRow * cp.h;
            own_.blocksHigh[c] = ctx->mcuRows * cp.v;
            const size_t n = static_cast<size_t>(own_.blocksWide[c]) *
                             static_cast<size_t>(own_.blocksHigh[c]) * 64;
            own_.coef[c] =
                static_cast<int16_t*>(lmr::platform::AllocateZeroedBlock(n * sizeof(int16_t)));
            if (!own_.coef[c]) return LJT_ERR_NOMEM;
        }
        store_ = &own_;
        DiscardStream sink;
        StoreCollector collect{ctx, &own_};
        return WriteScanData(ctx, &sink, nullptr, 4, nullptr, collect);
    }

    // Block (bx, by) of output component c, in zig-zag order; only the
    // coefficients ss..se are valid. A turned picture is served from a band
    // of kBandRows output block rows, filled in the order in which the
    // source lies in memory: a turn that swaps the axes would otherwise read
    // the store down its columns, one cache miss and often one page per block.
    const int16_t* Get(int c, int32_t bx, int32_t by, int ss, int se) {
        if (!mapped_) return StoreBlock(store_, c, bx, by);
        Band& b = band_[c];
        if (Refills(c, by, ss, se)) {
            if (!Fill(c, by - by % kBandRows, ss, se)) {
                Fetch(c, bx, by, ss, se, tmp_);
                return tmp_;
            }
        }
        return b.blocks.get() + (static_cast<size_t>(by - b.row0) * b.wide + bx) * 64;
    }

    // Whether Get for this block makes the blocks it gave before for c
    // invalid.
    bool Refills(int c, int32_t by, int ss, int se) const {
        if (!mapped_) return false;
        const Band& b = band_[c];
        return !b.blocks || by < b.row0 || by >= b.row0 + kBandRows || ss != b.ss || se != b.se;
    }

  private:
    static constexpr int32_t kBandRows = 4;
    static constexpr int32_t kAhead = 4;  // columns
    struct Band {
        std::unique_ptr<int16_t[]> blocks;
        int32_t wide = 0, row0 = -1;
        int ss = -1, se = -1;
    };

    // The source block of output block (bx, by) of component c.
    const int16_t* SourceOf(int c, int32_t bx, int32_t by) const {
        const LjtComponent& cp = ctx_->components[c];
        const int32_t m = (by / cp.v) * ctx_->mcusPerRow + bx / cp.h;
        const int i = blockIndex_[c][(by % cp.v) * cp.h + bx % cp.h];
        const int32_t sm = ctx_->mapMcu(ctx_, m);
        const int sp = ctx_->srcBlockPos[i];
        const int sc = src_->mcuBlockComp[sp];
        const int ssub = src_->mcuBlockSub[sp];
        const LjtComponent& scp = src_->components[sc];
        const int32_t srow = sm / src_->mcusPerRow, scol = sm % src_->mcusPerRow;
        return StoreBlock(store_, sc, scol * scp.h + ssub % scp.h, srow * scp.v + ssub / scp.h);
    }

    // The source block by the component's steps where it has them.
    const int16_t* SourceAt(int c, int32_t bx, int32_t by) const {
        const Steps& st = steps_[c];
        return st.valid ? st.origin + bx * st.dx + by * st.dy : SourceOf(c, bx, by);
    }

    // A turn or flip of whole blocks moves the block grid as a whole: the
    // source block is then origin + bx * dx + by * dy. The steps are taken
    // from three blocks and kept only if every block agrees with them.
    void FindSteps(int c) {
        const LjtComponent& cp = ctx_->components[c];
        const int32_t wide = ctx_->mcusPerRow * cp.h;
        const int32_t high = ctx_->mcuRows * cp.v;
        Steps& st = steps_[c];
        st.origin = SourceOf(c, 0, 0);
        st.dx = wide > 1 ? SourceOf(c, 1, 0) - st.origin : 0;
        st.dy = high > 1 ? SourceOf(c, 0, 1) - st.origin : 0;
        for (int32_t y = 0; y < high; ++y) {
            const int16_t* row = st.origin + y * st.dy;
            for (int32_t x = 0; x < wide; ++x)
                if (SourceOf(c, x, y) != row + x * st.dx) return;
        }
        st.valid = true;
    }

    // Coefficients ss..se of a source block into their output positions. A
    // wide band is mostly zeros: it is cleared, and only the source's
    // nonzero coefficients that land in it are moved.
    void Gather(const int16_t* p, int ss, int se, uint64_t sourceBand, int16_t* dst) const {
        if (se - ss < 8) {
            for (int k = ss; k <= se; ++k) {
                const int16_t neg = negate_[k];
                dst[k] = static_cast<int16_t>((p[fromPos_[k]] ^ neg) - neg);
            }
            return;
        }
        std::memset(dst, 0, 64 * sizeof(int16_t));
        for (uint64_t m = MagnitudeMask(p, 0, 1, nullptr) & sourceBand; m; m &= m - 1) {
            const int k = __builtin_ctzll(m);
            const int16_t neg = negateAt_[k];
            dst[toPos_[k]] = static_cast<int16_t>((p[k] ^ neg) - neg);
        }
    }

    // The source positions whose output position lies in ss..se.
    uint64_t SourceBand(int ss, int se) const {
        uint64_t m = 0;
        for (int k = ss; k <= se; ++k) m |= uint64_t{1} << fromPos_[k];
        return m;
    }

    void Fetch(int c, int32_t bx, int32_t by, int ss, int se, int16_t* dst) const {
        Gather(SourceAt(c, bx, by), ss, se, SourceBand(ss, se), dst);
    }

    bool Fill(int c, int32_t row0, int ss, int se) {
        const LjtComponent& cp = ctx_->components[c];
        Band& b = band_[c];
        const int32_t wide = ctx_->mcusPerRow * cp.h;
        const int32_t high = ctx_->mcuRows * cp.v;
        if (!b.blocks) {
            b.blocks.reset(new (std::nothrow)
                               int16_t[static_cast<size_t>(wide) * kBandRows * 64]());
            if (!b.blocks) return false;
            b.wide = wide;
        }
        b.row0 = row0;
        b.ss = ss;
        b.se = se;
        const int32_t rows = std::min<int32_t>(kBandRows, high - row0);
        const uint64_t sourceBand = SourceBand(ss, se);
        // Down the columns when neighbours in a column are neighbours in the
        // source's rows.
        const bool byColumns =
            rows > 1 && wide > 1 && std::abs(SourceAt(c, 0, row0 + 1) - SourceAt(c, 0, row0)) == 64;
        if (byColumns) {
            // The cache lines of a block that the band reads: the second
            // holds positions 32-63.
            const bool secondLine = (sourceBand >> 32) != 0;
            const bool firstLine = (sourceBand & 0xFFFFFFFFu) != 0;
            for (int32_t x = 0; x < wide; ++x) {
                // Columns ahead lie in other source rows: ask for them while
                // this one is copied.
                if (x + kAhead < wide) {
                    for (int32_t y = 0; y < rows; ++y) {
                        const int16_t* p = SourceAt(c, x + kAhead, row0 + y);
                        if (firstLine) __builtin_prefetch(p);
                        if (secondLine) __builtin_prefetch(p + 32);
                    }
                }
                for (int32_t y = 0; y < rows; ++y)
                    Gather(SourceAt(c, x, row0 + y), ss, se, sourceBand,
                           b.blocks.get() + (size_t(y) * wide + x) * 64);
            }
        } else {
            for (int32_t y = 0; y < rows; ++y)
                for (int32_t x = 0; x < wide; ++x)
                    Gather(SourceAt(c, x, row0 + y), ss, se, sourceBand,
                           b.blocks.get() + (size_t(y) * wide + x) * 64);
        }
        return true;
    }

    const LjtContext* ctx_ = nullptr;
    const LjtContext* src_ = nullptr;
    const LjtCoefStore* store_ = nullptr;
    LjtCoefStore own_{};
    bool mapped_ = false;
    LjtCoefMap map_{};
    int blockIndex_[LJT_MAX_COMPONENTS][16] = {};
    // Per output position: its source position, and -1 where the sign changes.
    uint8_t fromPos_[64] = {};
    int16_t negate_[64] = {};
    // The same by source position: where it goes, and whether it changes sign.
    uint8_t toPos_[64] = {};
    int16_t negateAt_[64] = {};
    struct Steps {
        const int16_t* origin = nullptr;
        ptrdiff_t dx = 0, dy = 0;
        bool valid = false;
    };
    Steps steps_[LJT_MAX_COMPONENTS];
    int16_t tmp_[64] = {};
    Band band_[LJT_MAX_COMPONENTS];

    // The rule read backwards, so that a scan maps only the positions it
    // codes. False unless every output position has exactly one source.
    bool InvertMap() {
        bool hit[64] = {};
        fromPos_[0] = 0;
        negate_[0] = 0;
        hit[0] = true;
        for (int k = 1; k < 64; ++k) {
            const uint32_t r = map_.rule[k];
            const int to = static_cast<int>(r & 63);
            if (hit[to]) return false;
            hit[to] = true;
            fromPos_[to] = static_cast<uint8_t>(k);
            negate_[to] = static_cast<int16_t>((r >> 31) ? -1 : 0);
            toPos_[k] = static_cast<uint8_t>(to);
            negateAt_[k] = negate_[to];
        }
        return true;
    }
};

// The symbols and bits of one scan in coding order, as one pass over its
// blocks finds them, so that the tables can be built from their counts and
// the scan then written from the record alone. A word is a symbol when bit
// 31 is set (table slot in bits 28-30, symbol in 20-27) with the bits that
// follow it (their count, at most 15, in bits 16-19, their value in 0-15);
// bits alone when bits 31 and 30 are clear (count up to 16 in bits 16-20);
// the end of an interval when bit 30 is set (the marker that follows in bits
// 0-7, or 0x100 for none).
//
// The records of the scans kept at once take their chunks from one pool,
// which grants no more than a set number of words to all of them together.
// A scan that finds none left is only counted by the first pass; the second,
// with the tables known, writes its record out each time it is full.
class ChunkPool {
  public:
    static constexpr size_t kChunkWords = size_t{1} << 18;
    struct Chunk {
        uint32_t* words;
        size_t size;     // the words granted in it
        size_t charged;  // of them, taken from the limit
    };

    explicit ChunkPool(size_t limit) : left_(limit) {}

    // A chunk with what is left of the limit, up to a whole one; when none
    // is left, a whole one beyond it if forced. False when there is none,
    // with *noMemory set when the allocation failed.
    bool Take(bool force, bool* noMemory, Chunk* c) {
        c->size = c->charged = left_ < kChunkWords ? left_ : kChunkWords;
        if (c->size == 0) {
            if (!force) return false;
            c->size = kChunkWords;
        }
        if (!free_.empty()) {
            c->words = free_.back();
            free_.pop_back();
        } else {
            std::unique_ptr<uint32_t[]> p(new (std::nothrow) uint32_t[kChunkWords]);
            if (!p) {
                *noMemory = true;
                return false;
            }
            all_.push_back(std::move(p));
            free_.reserve(all_.size());
            c->words = all_.back().get();
        }
        left_ -= c->charged;
        return true;
    }
    void Give(const Chunk& c) {
        free_.push_back(c.words);
        left_ += c.charged;
    }

  private:
    size_t left_;
    std::vector<std::unique_ptr<uint32_t[]>> all_;
    std::vector<uint32_t*> free_;
};

struct HuffCodes;
class ScanRecord {
  public:
    static constexpr uint32_t kSymbol = 0x80000000u;
    static constexpr uint32_t kEnd = 0x40000000u;
    static constexpr uint32_t kNoMarker = 0x100;

    explicit ScanRecord(ChunkPool* pool) : pool_(pool) {}
    ~ScanRecord() { GiveBack(); }
    ScanRecord(const ScanRecord&) = delete;
    ScanRecord& operator=(const ScanRecord&) = delete;

    bool failed = false;  // no memory for a chunk
    bool full = false;    // the scan did not fit

    // Empty, its chunks back in the pool.
    void Clear() {
        GiveBack();
        failed = false;
        full = false;
    }
    // From now on a full record is written out with codes, not left.
    void StreamTo(const HuffCodes* codes, LjtBitWriter* bw) {
        codes_ = codes;
        bw_ = bw;
    }
    // Writes out what the record holds and empties it.
    void Drain();
    // A symbol and the n bits v that follow it; n <= 15.
    void Symbol(int slot, int sym, uint32_t v, int n) {
        Push(kSymbol | static_cast<uint32_t>(slot) << 28 | static_cast<uint32_t>(sym) << 20 |
             static_cast<uint32_t>(n) << 16 | v);
    }
    // v holds exactly n bits; 1 <= n <= 16.
    void Bits(uint32_t v, int n) {
        if (last_) {
            const uint32_t w = *last_;
            const bool symbol = (w & kSymbol) != 0;
            const int limit = symbol ? 15 : 16;
            const int have = static_cast<int>((w >> 16) & (symbol ? 15 : 31));
            if (have + n <= limit) {
                const uint32_t bits = ((w & 0xFFFF) << n) | v;
                *last_ = (w & (symbol ? 0xFFF00000u : 0xFFE00000u)) |
                         static_cast<uint32_t>(have + n) << 16 | bits;
                return;
            }
        }
        Push(static_cast<uint32_t>(n) << 16 | v);
    }
    void End(int marker) {
        Push(kEnd | (marker < 0 ? kNoMarker : static_cast<uint32_t>(marker)));
        last_ = nullptr;
    }

    // f(word) for every word, oldest first.
    template <class F>
    void ForEach(F&& f) const {
        if (!base_) return;
        for (size_t c = 0; c <= chunk_; ++c) {
            const uint32_t* w = chunks_[c].words;
            const size_t n = c < chunk_ ? chunks_[c].size : static_cast<size_t>(cur_ - base_);
            for (size_t i = 0; i < n; ++i) f(w[i]);
        }
    }

  private:
    [[gnu::always_inline]] void Push(uint32_t w) {
        if (cur_ == stop_ && !Room()) [[unlikely]] {
            last_ = nullptr;
            return;
        }
        last_ = cur_;
        *cur_++ = w;
    }

    void Rewind() {
        base_ = cur_ = stop_ = last_ = nullptr;
        chunk_ = 0;
    }

    void GiveBack() {
        for (const auto& c : chunks_) pool_->Give(c);
        chunks_.clear();
        Rewind();
    }

    // Room for one more word: the next chunk, or the record written out
    // when the pool has none left; false when there is none.
    [[gnu::noinline]] bool Room() {
        if (full || failed) return false;
        size_t next = base_ ? chunk_ + 1 : 0;
        if (next == chunks_.size()) {
            // A record written out as it goes needs one chunk at least.
            ChunkPool::Chunk c;
            if (pool_->Take(codes_ && chunks_.empty(), &failed, &c)) {
                chunks_.push_back(c);
            } else if (failed) {
                return false;
            } else if (!codes_) {
                full = true;
                return false;
            } else {
                Drain();
                next = 0;
            }
        }
        chunk_ = next;
        base_ = chunks_[next].words;
        cur_ = base_;
        stop_ = base_ + chunks_[next].size;
        return true;
    }

    ChunkPool* pool_;
    std::vector<ChunkPool::Chunk> chunks_;
    const HuffCodes* codes_ = nullptr;
    LjtBitWriter* bw_ = nullptr;
    // The chunk being filled, its next word and where it may take no more.
    size_t chunk_ = 0;
    uint32_t* base_ = nullptr;
    uint32_t* cur_ = nullptr;
    uint32_t* stop_ = nullptr;
    uint32_t* last_ = nullptr;
};

// Emission codes of one table, by symbol: the code in bits 0-15, its length
// in bits 16-20.
struct HuffCodes {
    uint32_t code[256];
};

// Writes a recorded scan with the codes of its tables.
void WriteRecord(const ScanRecord& rec, const HuffCodes* codes, LjtBitWriter& bw) {
    std::optional<LjtBitPutter> put(bw);
    rec.ForEach([&](uint32_t w) {
        if (w & ScanRecord::kSymbol) {
            const uint32_t c = codes[(w >> 28) & 7].code[(w >> 20) & 0xFF];
            const int n = static_cast<int>((w >> 16) & 15);
            put->Put((c & 0xFFFF) << n | (w & 0xFFFF), static_cast<int>(c >> 16) + n);
        } else if (w & ScanRecord::kEnd) {
            put->Save();
            bw.FlushBits();
            if ((w & 0x1FF) != ScanRecord::kNoMarker) bw.Marker(static_cast<int>(w & 0xFF));
            put.emplace(bw);
        } else {
            const int n = static_cast<int>((w >> 16) & 31);
            if (n) put->Put(w & 0xFFFF, n);
        }
    });
    put->Save();
}

void ScanRecord::Drain() {
    WriteRecord(*this, codes_, *bw_);
    Rewind();
}

void DeriveCodes(const uint8_t bits[17], const uint8_t* huffval, HuffCodes* h) {
    std::memset(h->code, 0, sizeof h->code);
    uint32_t code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < bits[len]; ++i, ++k, ++code)
            h->code[huffval[k]] = code | static_cast<uint32_t>(len) << 16;
        code <<= 1;
    }
}

inline int BitCount(uint32_t v) {
    return v == 0 ? 0 : 32 - __builtin_clz(v);
}

// Table slot of a component: the first component has its own, the others
// share one (so that a sequential result stays within baseline's two).
inline int TableOf(int c) {
    return c == 0 ? 0 : 1;
}

// The positions ss..se of a block whose magnitude is not zero after the
// shift by al, as bits by position; in *ones those where it is exactly 1.
inline uint64_t BandMask(const int16_t* blk, int ss, int se, int al, uint64_t* ones) {
    const uint64_t band = BandBits(ss, se);
    const uint64_t nonzero = MagnitudeMask(blk, (1 << al) - 1, 2 << al, ones);
    *ones &= band;
    return nonzero & band;
}

// Tallies the symbols of one scan and records them with their bits.
class ScanEncoder {
  public:
    ScanEncoder(const CoefScan& sc, bool sequential, ScanRecord* rec) : sc_(sc), rec_(rec) {
        sequential_ = sequential;
        std::memset(freq_, 0, sizeof freq_);
    }

    uint32_t (*Freq())[256] { return freq_; }

    void Reset() {
        for (auto& p : pred_) p = 0;
        eobrun_ = 0;
        be_ = 0;
    }
    // End of an interval or of the scan; the marker when one follows.
    void EndInterval(int marker) {
        FlushEobrun();
        rec_->End(marker);
    }

    void Block(int j, const int16_t* blk) {
        if (sc_.ss == 0) {
            if (sc_.ah == 0)
                DcFirst(j, blk);
            else
                Bits(static_cast<uint32_t>(blk[0] >> sc_.al) & 1, 1);
            if (sequential_) AcFirst(blk, 1, 63, j);
            return;
        }
        if (sc_.ah == 0)
            AcFirst(blk, sc_.ss, sc_.se, 0);
        else
            AcRefine(blk);
    }

  private:
    // Table slots: DC tables 0-3, AC tables 4-7.
    int DcSlot(int j) const { return TableOf(sc_.comp[j]); }
    int AcSlot(int j) const { return 4 + TableOf(sc_.comp[j]); }

    // The symbol with the low n bits of v, n <= 15.
    void Symbol(int slot, int sym, uint32_t v = 0, int n = 0) {
        ++freq_[slot][sym];
        rec_->Symbol(slot, sym, v & ((1u << n) - 1), n);
    }
    void Bits(uint32_t v, int n) {
        if (n == 0) return;
        rec_->Bits(v & ((1u << n) - 1), n);
    }
    // The low n bits of v, n <= 64, most significant first.
    void LongBits(uint64_t v, int n) {
        for (; n > 16; n -= 16) rec_->Bits(static_cast<uint32_t>(v >> (n - 16)) & 0xFFFF, 16);
        if (n > 0) rec_->Bits(static_cast<uint32_t>(v) & ((1u << n) - 1), n);
    }

    void DcFirst(int j, const int16_t* blk) {
        const int32_t v = blk[0] >> sc_.al;
        const int32_t diff = v - pred_[j];
        pred_[j] = v;
        const int s = BitCount(static_cast<uint32_t>(diff < 0 ? -diff : diff));
        Symbol(DcSlot(j), s, static_cast<uint32_t>(diff < 0 ? diff - 1 : diff), s);
    }

    void FlushEobrun() {
        if (eobrun_ == 0) return;
        const int n = BitCount(static_cast<uint32_t>(eobrun_)) - 1;
        Symbol(acSlot_, n << 4, static_cast<uint32_t>(eobrun_), n);
        // The correction bits, 16 at a time (a word holds four).
        for (int at = 0; at < be_; at += 16) {
            const int k = be_ - at < 16 ? be_ - at : 16;
            const uint64_t w = corr_[at >> 6];
            rec_->Bits(static_cast<uint32_t>(w >> (64 - (at & 63) - k)) & ((1u << k) - 1), k);
        }
        eobrun_ = 0;
        be_ = 0;
    }

    // Appends the low n bits of v (n <= 63) to the correction bits of the
    // end-of-band run, most significant first.
    void AppendCorrection(uint64_t v, int n) {
        if (n == 0) return;
        v &= (uint64_t{1} << n) - 1;
        const int off = be_ & 63;
        uint64_t* w = corr_ + (be_ >> 6);
        const uint64_t keep = off ? *w : 0;
        if (off + n <= 64) {
            *w = keep | v << (64 - off - n);
        } else {
            *w = keep | v >> (off + n - 64);
            w[1] = v << (128 - off - n);
        }
        be_ += n;
    }

    void AcFirst(const int16_t* blk, int ss, int se, int j) {
        acSlot_ = AcSlot(j);
        uint64_t ones;
        uint64_t present = BandMask(blk, ss, se, sc_.al, &ones);
        int next = ss;  // the first position not yet coded
        while (present) {
            const int k = __builtin_ctzll(present);
            present &= present - 1;
            int r = k - next;
            next = k + 1;
            const int32_t v = blk[k];
            const uint32_t mag = static_cast<uint32_t>(v < 0 ? -v : v) >> sc_.al;
            const uint32_t bits = v < 0 ? ~mag : mag;
            FlushEobrun();
            while (r > 15) {
                Symbol(acSlot_, 0xF0);
                r -= 16;
            }
            const int s = BitCount(mag);
            Symbol(acSlot_, (r << 4) | s, bits, s);
        }
        if (next <= se) {
            ++eobrun_;
            if (sequential_ || eobrun_ == 0x7FFF) FlushEobrun();
        }
    }

    // Over the coefficients that are not zero after the shift only; the runs
    // of zeros between them follow from their positions.
    void AcRefine(const int16_t* blk) {
        acSlot_ = AcSlot(0);
        uint64_t ones;
        uint64_t present = BandMask(blk, sc_.ss, sc_.se, sc_.al, &ones);
        const int eob = ones ? 63 - __builtin_clzll(ones) : 0;
        int r = 0;
        int br = 0;  // correction bits of this block not yet sent
        uint64_t pending = 0;
        int next = sc_.ss;  // the first position not yet counted
        while (present) {
            const int k = __builtin_ctzll(present);
            present &= present - 1;
            r += k - next;
            next = k + 1;
            const int32_t v = blk[k];
            const uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v) >> sc_.al;
            while (r > 15 && k <= eob) {
                FlushEobrun();
                Symbol(acSlot_, 0xF0);
                r -= 16;
                LongBits(pending, br);
                br = 0;
                pending = 0;
            }
            if (a > 1) {
                pending = pending << 1 | (a & 1);
                ++br;
                continue;
            }
            FlushEobrun();
            Symbol(acSlot_, (r << 4) | 1, blk[k] < 0 ? 0u : 1u, 1);
            LongBits(pending, br);
            br = 0;
            pending = 0;
            r = 0;
        }
        r += sc_.se + 1 - next;
        if (r > 0 || br > 0) {
            ++eobrun_;
            AppendCorrection(pending, br);
            if (eobrun_ == 0x7FFF || be_ > kMaxCorrBits - 64) FlushEobrun();
        }
    }

    static constexpr int kMaxCorrBits = 1000;
    const CoefScan& sc_;
    ScanRecord* rec_;
    bool sequential_;
    uint32_t freq_[8][256];
    int32_t pred_[LJT_MAX_COMPONENTS] = {};
    int32_t eobrun_ = 0;
    int be_ = 0;
    int acSlot_ = 4;
    uint64_t corr_[(kMaxCorrBits + 64) / 64 + 1];  // be_ bits, most significant first
};

// Runs the encoders of scans that visit the same blocks in the same order
// (the same components) over those blocks, with restarts: one pass over the
// blocks serves them all. ss..se covers the bands of all of them. The blocks
// are taken in runs, each encoder over a whole run in turn, as long as they
// stay where they are.
void WalkScans(const LjtContext* ctx, OutputBlocks& blocks, const CoefScan& sc, int ss, int se,
               ScanEncoder* const* enc, int n) {
    // A block of scan component j, or (blk null) the end of an interval
    // followed by restart marker j.
    struct Visit {
        const int16_t* blk;
        int j;
    };
    constexpr int kRun = 1024;
    Visit run[kRun];
    int count = 0;
    const auto play = [&] {
        for (int i = 0; i < n; ++i)
            for (int v = 0; v < count; ++v) {
                if (run[v].blk) {
                    enc[i]->Block(run[v].j, run[v].blk);
                } else {
                    enc[i]->EndInterval(0xD0 + run[v].j);
                    enc[i]->Reset();
                }
            }
        count = 0;
    };
    for (int i = 0; i < n; ++i) enc[i]->Reset();
    // With the smallest coding, the blocks of an interleaved (DC) scan's MCU
    // grid that lie wholly past the picture are given the DC of the block
    // before and no AC, as the fewest bits code them.
    const bool dcOnlyPastEdge = ctx->smallestCoding && sc.ns > 1 && se == 0;
    std::unique_ptr<int16_t[]> pastEdge;
    int16_t lastDc[LJT_MAX_COMPONENTS] = {};
    if (dcOnlyPastEdge) pastEdge.reset(new (std::nothrow) int16_t[kRun * 64]());
    // A one-component scan codes the component's own blocks, not those of
    // the MCU grid that pad it.
    ForEachScanBlock(
        ctx, sc, ScanBlocksWide(ctx, sc.comp[0]), ScanBlocksHigh(ctx, sc.comp[0]),
        [&](int rst) {
            run[count++] = Visit{nullptr, rst};
            if (count == kRun) play();
            return static_cast<int>(LJT_OK);
        },
        [&](int j, int c, int32_t bx, int32_t by) {
            const LjtComponent& cp = ctx->components[c];
            if (pastEdge &&
                (int64_t{bx} * 8 >= cp.sampleWidth || int64_t{by} * 8 >= cp.sampleHeight)) {
                int16_t* dummy = pastEdge.get() + count * 64;
                dummy[0] = lastDc[c];
                run[count++] = Visit{dummy, j};
            } else {
                if (blocks.Refills(c, by, ss, se)) play();
                const int16_t* blk = blocks.Get(c, bx, by, ss, se);
                lastDc[c] = blk[0];
                run[count++] = Visit{blk, j};
            }
            if (count == kRun) play();
            return static_cast<int>(LJT_OK);
        });
    play();
    for (int i = 0; i < n; ++i) enc[i]->EndInterval(-1);
}

// Scans that visit the same blocks in the same order.
bool SameWalk(const CoefScan& a, const CoefScan& b) {
    if (a.ns != b.ns) return false;
    for (int j = 0; j < a.ns; ++j)
        if (a.comp[j] != b.comp[j]) return false;
    return true;
}

std::vector<CoefScan> ScanScript(const LjtContext* ctx, bool progressive) {
    const int n = ctx->numComponents;
    std::vector<CoefScan> s;
    auto all = [&](int ss, int se, int ah, int al) {
        CoefScan sc{};
        sc.ns = n;
        for (int j = 0; j < n; ++j) sc.comp[j] = j;
        sc.ss = ss, sc.se = se, sc.ah = ah, sc.al = al;
        s.push_back(sc);
    };
    auto one = [&](int c, int ss, int se, int ah, int al) {
        CoefScan sc{};
        sc.ns = 1;
        sc.comp[0] = c;
        sc.ss = ss, sc.se = se, sc.ah = ah, sc.al = al;
        s.push_back(sc);
    };
    if (!progressive) {
        all(0, 63, 0, 0);
    } else if (n == 1) {
        all(0, 0, 0, 1);
        one(0, 1, 5, 0, 2);
        one(0, 6, 63, 0, 2);
        one(0, 1, 63, 2, 1);
        all(0, 0, 1, 0);
        one(0, 1, 63, 1, 0);
    } else if (n == 3) {
        all(0, 0, 0, 1);
        one(0, 1, 5, 0, 2);
        one(2, 1, 63, 0, 1);
        one(1, 1, 63, 0, 1);
        one(0, 6, 63, 0, 2);
        one(0, 1, 63, 2, 1);
        all(0, 0, 1, 0);
        one(2, 1, 63, 1, 0);
        one(1, 1, 63, 1, 0);
        one(0, 1, 63, 1, 0);
    } else {
        all(0, 0, 0, 1);
        for (int c = 0; c < n; ++c) one(c, 1, 63, 0, 1);
        all(0, 0, 1, 0);
        for (int c = 0; c < n; ++c) one(c, 1, 63, 1, 0);
    }
    return s;
}

// A progressive script of bands alone, every coefficient in one scan: the
// DC of all components, then the lowest AC band of the first component, the
// others' AC, and the first component's remaining AC.
std::vector<CoefScan> BandScript(const LjtContext* ctx) {
    const int n = ctx->numComponents;
    std::vector<CoefScan> s;
    CoefScan dc{};
    dc.ns = n;
    for (int j = 0; j < n; ++j) dc.comp[j] = j;
    s.push_back(dc);
    auto one = [&](int c, int ss, int se) {
        CoefScan sc{};
        sc.ns = 1;
        sc.comp[0] = c;
        sc.ss = ss, sc.se = se;
        s.push_back(sc);
    };
    one(0, 1, 5);
    for (int c = n - 1; c >= 1; --c) one(c, 1, 63);
    one(0, 6, 63);
    return s;
}

void PutWord(COutputStream* out, int v) {
    out->PutByte(static_cast<unsigned char>((v >> 8) & 0xFF));
    out->PutByte(static_cast<unsigned char>(v & 0xFF));
}

// Counts what is written, and keeps nothing.
class ByteCounter : public COutputStream {
  public:
    int StreamSeek(int32_t, int) override { return 0; }
    int32_t Tell() override { return 0; }
    unsigned char PutByte(unsigned char b) override {
        ++count;
        return b;
    }
    unsigned WriteItems(const void*, unsigned size, unsigned n) override {
        count += static_cast<int64_t>(size) * n;
        return n;
    }
    int64_t count = 0;
};

// The source's scans as an output script, when they code every bit of every
// coefficient of every component exactly once, in an order the output may
// take: first scans before refinements, each refinement by the next lower
// bit. Otherwise (the source left bits out, its script was not kept) false.
bool SourceScript(const LjtContext* ctx, const LjtCoefStore* st, std::vector<CoefScan>* out) {
    if (st->scanCount <= 0) return false;
    int8_t state[LJT_MAX_COMPONENTS][64];  // lowest bit coded so far, -1 none
    std::memset(state, -1, sizeof state);
    out->clear();
    for (int i = 0; i < st->scanCount; ++i) {
        const LjtScanHeader& h = st->scans[i];
        CoefScan sc{};
        sc.ns = h.ns;
        for (int j = 0; j < h.ns; ++j) {
            sc.comp[j] = h.comp[j];
            if (h.comp[j] >= ctx->numComponents) return false;
            for (int k = h.ss; k <= h.se; ++k) {
                int8_t& s = state[h.comp[j]][k];
                if (h.ah == 0 ? s != -1 : (s != h.ah || h.al != h.ah - 1)) return false;
                // AC coefficients only after their component's first DC scan.
                if (k > 0 && state[h.comp[j]][0] == -1) return false;
                s = static_cast<int8_t>(h.al);
            }
        }
        sc.ss = h.ss, sc.se = h.se, sc.ah = h.ah, sc.al = h.al;
        out->push_back(sc);
    }
    for (int c = 0; c < ctx->numComponents; ++c)
        for (int k = 0; k < 64; ++k)
            if (state[c][k] != 0) return false;
    return true;
}

bool SameScript(const std::vector<CoefScan>& a, const std::vector<CoefScan>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SameWalk(a[i], b[i]) || a[i].ss != b[i].ss || a[i].se != b[i].se ||
            a[i].ah != b[i].ah || a[i].al != b[i].al)
            return false;
    return true;
}

// The scans of script, SOS headers and tables included.
int WriteScript(const LjtContext* ctx, OutputBlocks& blocks, const std::vector<CoefScan>& script,
                bool progressive, COutputStream* out, LjtProgressFn progress, int step,
                void* user) {
    // The bit writer's chunk is large; keep it off the stack.
    const std::unique_ptr<LjtBitWriter> bitWriter(new (std::nothrow) LjtBitWriter(out));
    if (!bitWriter) return LJT_ERR_NOMEM;
    LjtBitWriter& bw = *bitWriter;

    ScanProgress prog(progress, step, user, static_cast<int64_t>(script.size()));
    // The records of the scans kept at once take at most 96 bytes per block
    // together: with the store of 128, less than a second copy of the
    // coefficients would take.
    size_t blockCount = 0;
    for (int c = 0; c < ctx->numComponents; ++c)
        blockCount += static_cast<size_t>(ctx->mcusPerRow) * ctx->components[c].h *
                      static_cast<size_t>(ctx->mcuRows) * ctx->components[c].v;
    ChunkPool pool(blockCount * 24);
    // Per scan, once its blocks have been visited: its record and its counts.
    struct Recorded {
        std::unique_ptr<ScanRecord> rec;
        std::unique_ptr<ScanEncoder> enc;
    };
    std::vector<Recorded> recorded(script.size());
    for (size_t si = 0; si < script.size(); ++si) {
        const CoefScan& sc = script[si];
        const bool dcFirst = sc.ss == 0 && sc.ah == 0;
        const bool needsAc = sc.ss > 0 || !progressive;
        const bool needsTables = dcFirst || (sc.ss > 0) || !progressive;

        // One pass over the blocks counts the symbols of this scan and of
        // every later one over the same blocks, and records them.
        if (!recorded[si].enc) {
            std::vector<ScanEncoder*> group;
            int ss = sc.ss, se = sc.se;
            for (size_t t = si; t < script.size(); ++t) {
                if (!SameWalk(sc, script[t])) continue;
                Recorded& later = recorded[t];
                later.rec.reset(new (std::nothrow) ScanRecord(&pool));
                if (!later.rec) return LJT_ERR_NOMEM;
                later.enc.reset(new (std::nothrow)
                                    ScanEncoder(script[t], !progressive, later.rec.get()));
                if (!later.enc) return LJT_ERR_NOMEM;
                group.push_back(later.enc.get());
                ss = std::min(ss, script[t].ss);
                se = std::max(se, script[t].se);
            }
            WalkScans(ctx, blocks, sc, ss, se, group.data(), static_cast<int>(group.size()));
            for (size_t t = si; t < script.size(); ++t)
                if (recorded[t].rec && recorded[t].rec->failed) return LJT_ERR_NOMEM;
        }
        ScanRecord& rec = *recorded[si].rec;
        ScanEncoder& enc = *recorded[si].enc;
        HuffCodes codes[8];
        if (needsTables) {
            bool used[8] = {};
            for (int j = 0; j < sc.ns; ++j) {
                const int t = TableOf(sc.comp[j]);
                if (dcFirst) used[t] = true;
                if (needsAc) used[4 + t] = true;
            }
            // One DHT segment with the tables of this scan.
            uint8_t bits[8][17];
            uint8_t vals[8][256];
            int counts[8] = {};
            int len = 2;
            for (int t = 0; t < 8; ++t) {
                if (!used[t]) continue;
                counts[t] = BuildOptimalHuffTable(enc.Freq()[t], bits[t], vals[t]);
                DeriveCodes(bits[t], vals[t], &codes[t]);
                len += 17 + counts[t];
            }
            bw.FlushChunk();
            out->PutByte(0xFF);
            out->PutByte(0xC4);
            PutWord(out, len);
            for (int t = 0; t < 8; ++t) {
                if (!used[t]) continue;
                out->PutByte(static_cast<unsigned char>((t >= 4 ? 0x10 : 0x00) | (t & 3)));
                for (int l = 1; l <= 16; ++l) out->PutByte(bits[t][l]);
                for (int k = 0; k < counts[t]; ++k) out->PutByte(vals[t][k]);
            }
        }
        out->PutByte(0xFF);
        out->PutByte(0xDA);
        PutWord(out, 2 * sc.ns + 6);
        out->PutByte(static_cast<unsigned char>(sc.ns));
        for (int j = 0; j < sc.ns; ++j) {
            const int t = TableOf(sc.comp[j]);
            out->PutByte(static_cast<unsigned char>(ctx->components[sc.comp[j]].id));
            const int td = dcFirst ? t : 0;
            const int ta = needsAc ? t : 0;
            out->PutByte(static_cast<unsigned char>(td * 16 + ta));
        }
        out->PutByte(static_cast<unsigned char>(sc.ss));
        out->PutByte(static_cast<unsigned char>(sc.se));
        out->PutByte(static_cast<unsigned char>(sc.ah * 16 + sc.al));

        if (!rec.full) {
            WriteRecord(rec, codes, bw);
        } else {
            rec.Clear();
            rec.StreamTo(codes, &bw);
            std::unique_ptr<ScanEncoder> again(new (std::nothrow)
                                                   ScanEncoder(sc, !progressive, &rec));
            if (!again) return LJT_ERR_NOMEM;
            ScanEncoder* one = again.get();
            WalkScans(ctx, blocks, sc, sc.ss, sc.se, &one, 1);
            rec.Drain();
            rec.StreamTo(nullptr, nullptr);
        }
        if (rec.failed) return LJT_ERR_NOMEM;
        recorded[si] = Recorded();
        bw.FlushChunk();
        if (bw.failed) return LJT_ERR_NOMEM;
        if (!prog.Mcu(static_cast<int64_t>(si))) return LJT_ERR_CALLBACK;
    }
    return LJT_OK;
}

}  // namespace

int WriteCoefficientScans(const LjtContext* ctx, COutputStream* out, LjtProgressFn progress,
                          int step, void* user) {
    const LjtContext* parsed = ctx;
    while (parsed->derived) parsed = parsed->source;
    const bool progressive = parsed->coefStore->progressive != 0;

    OutputBlocks blocks;
    const int r = blocks.Init(ctx);
    if (r != LJT_OK) return r;

    std::vector<CoefScan> script = ScanScript(ctx, progressive);
    if (progressive && ctx->smallestCoding) {
        // Other scripts that may code this picture in fewer bytes: the
        // source's own, and bands without successive approximation, whose
        // end-of-band runs serve pictures of few coefficients well. Each is
        // written in full to a counter; the engine's script wins a tie.
        std::vector<std::vector<CoefScan>> others(1);
        if (!SourceScript(ctx, parsed->coefStore, &others[0])) others.clear();
        others.push_back(BandScript(ctx));
        ByteCounter best;
        int w = WriteScript(ctx, blocks, script, progressive, &best, nullptr, 0, nullptr);
        for (auto& other : others) {
            if (w != LJT_OK || SameScript(other, script)) continue;
            ByteCounter size;
            w = WriteScript(ctx, blocks, other, progressive, &size, nullptr, 0, nullptr);
            if (w == LJT_OK && size.count < best.count) {
                best.count = size.count;
                script = std::move(other);
            }
        }
        if (w != LJT_OK) return w;
    }
    return WriteScript(ctx, blocks, script, progressive, out, progress, step, user);
}

}  // namespace ljt_detail
