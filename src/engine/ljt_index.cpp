// The index pass over the entropy-coded data and the on-demand fetch of one
// MCU of a parsed context.
//
// The index pass decodes every code once and records for each MCU the bit
// position where it starts and the DC predictors at that point; a later fetch
// seeks there and decodes just that MCU. The first MCUs, as many as a fixed
// budget holds, the index pass keeps as it decodes them, so that their codes
// are decoded once in all: a picture of a few megapixels is never read again.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "engine/ljt_bit_reader.h"
#include "engine/ljt_scan_writer.h"
#include "platform/large_blocks.h"

namespace ljt_detail {

namespace {

// Wrapping add: predictors of corrupt data must not overflow.
inline int32_t AddWrap(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Index pass: large chunks in one pass. Fetch: one MCU, usually well under
// a chunk.
using IndexReader = LjtBitReader<true, 8192>;
using FetchReader = LjtBitReader<false, 256>;

struct BlockTables {
    const LjtHuffTable* dc;
    const LjtHuffTable* ac;
    int comp;
};

void SetupBlockTables(const LjtContext* ctx, BlockTables* bt) {
    for (int i = 0; i < ctx->blocksPerMcu; ++i) {
        const LjtComponent& c = ctx->components[ctx->mcuBlockComp[i]];
        bt[i].dc = &ctx->dcTables[c.dcTableId];
        bt[i].ac = &ctx->acTables[c.acTableId];
        bt[i].comp = ctx->mcuBlockComp[i];
    }
}

// The coefficient word of the entry at k whose size bits end `end` bits from
// the top of window.
inline uint32_t CoefWordAt(int k, int size, uint64_t window, int end) {
    const uint32_t bits = static_cast<uint32_t>((window << (end - size)) >> (64 - size));
    return MakeCoefWord(static_cast<uint32_t>(k), static_cast<uint32_t>(size), bits);
}

// Where a fetch puts what it decodes: LjtBlock records, or mapped blocks.
struct BlockSink {
    LjtBlock* blocks;
    LjtBlock* cur = nullptr;
    LjtCoef* out = nullptr;

    void Begin(int i, int32_t dc) {
        cur = &blocks[i];
        cur->dc = dc;
        out = cur->coef;
    }
    void Coef(int k, int size, uint64_t window, int end) {
        StoreCoef(out++, CoefWordAt(k, size, window, end));
    }
    // n entries as held, in coefficient words.
    void Held(const uint32_t* words, uint32_t n) {
        std::memcpy(out, words, n * sizeof *words);
        out += n;
    }
    void End() { cur->count = static_cast<int32_t>(out - cur->coef); }
};

struct MappedSink {
    const uint32_t* rule;
    LjtMappedBlock* blocks;
    LjtMappedBlock* cur = nullptr;
    uint64_t occupied = 0;

    void Begin(int i, int32_t dc) {
        cur = &blocks[i];
        cur->dc = dc;
        occupied = 0;
    }
    void Coef(int k, int size, uint64_t window, int end) {
        const uint32_t r = rule[k];
        const uint32_t pos = r & 0xFF;
        // A sign change takes the complemented bits.
        const uint64_t invert =
            static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(r)) >> 31);
        const uint32_t bits =
            static_cast<uint32_t>(((window ^ invert) << (end - size)) >> (64 - size));
        cur->slot[pos] = bits | static_cast<uint32_t>(size) << 16;
        occupied |= uint64_t{1} << pos;
    }
    void Held(const uint32_t* words, uint32_t n) {
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t w = words[j];
            const uint32_t r = rule[w & 0xFF];
            const uint32_t pos = r & 0xFF;
            const uint32_t size = (w >> 8) & 0xFF;
            const uint32_t invert = static_cast<uint32_t>(static_cast<int32_t>(r) >> 31);
            cur->slot[pos] = ((w >> 16) ^ (invert & ((1u << size) - 1))) | size << 16;
            occupied |= uint64_t{1} << pos;
        }
    }
    void End() { cur->occupied = occupied; }
};

// What the index pass keeps of an MCU: for each block its DC value, the
// number of coefficients, and their words (MakeCoefWord), one after another
// from *at, which is left past the last.
struct HoldSink {
    uint32_t** at;
    uint32_t* out = nullptr;
    uint32_t* count = nullptr;

    void Begin(int, int32_t dc) {
        out = *at;
        out[0] = static_cast<uint32_t>(dc);
        count = out + 1;
        out += 2;
    }
    void Coef(int k, int size, uint64_t window, int end) {
        *out++ = CoefWordAt(k, size, window, end);
    }
    void End() {
        *count = static_cast<uint32_t>(out - count - 1);
        *at = out;
    }
};

// The blocks of one MCU from where br stands, the predictors in pred
// updated. The sink is taken by value so that its state stays in registers.
// With kChecked, false where the index pass's skipping of the same codes
// would find them invalid (a code that is none, a DC category above 15,
// coefficients past position 63), with the same bits taken; true otherwise.
// A fetch makes no such tests: the index pass has decoded the same data.
template <bool kChecked = false, class Cursor, class Sink>
[[gnu::always_inline]] inline bool DecodeMcuAt(int blocks, const BlockTables* bt, Cursor& br,
                                               int32_t* pred, Sink sink) {
    for (int i = 0; i < blocks; ++i) {
        const int comp = bt[i].comp;
        const LjtHuffTable* dc = bt[i].dc;
        const LjtHuffTable* ac = bt[i].ac;
        uint32_t e = dc->fast[br.Look()];
        br.Refill();
        if (!(e & kFastSlow)) [[likely]] {
            const int skip = FastSkip(e);
            const int s = FastSize(e);
            if (s) pred[comp] = AddWrap(pred[comp], Extend(br.Peek(skip) & ((1u << s) - 1), s));
            br.Skip(skip);
        } else {
            const int s = br.DecodeSlow(dc);
            if (kChecked && (s < 0 || s > 15)) return false;
            // The index pass decoded the same data; stay safe if the input changed.
            if (s > 0 && s <= 15) pred[comp] = AddWrap(pred[comp], Extend(br.Get(s), s));
        }
        sink.Begin(i, pred[comp]);

        const uint32_t* acFast = ac->fast;
        int k = 1;
        while (k < 64) {
            e = acFast[br.Look()];
            br.Refill();
            int r, sz, end;
            uint64_t window = br.buffer;
            if (!(e & kFastSlow)) [[likely]] {
                end = FastSkip(e);
                r = FastRun(e);
                sz = FastSize(e);
                br.Skip(end);
                if (sz == 0) {
                    if (r != 15) break;
                    k += 16;
                    continue;
                }
                k += r;
                if (k > 63) {
                    if (kChecked) return false;
                    break;
                }
            } else {
                const int rs = br.DecodeSlow(ac);
                if (rs < 0) {
                    if (kChecked) return false;
                    break;
                }
                r = rs >> 4;
                sz = rs & 15;
                if (sz == 0) {
                    if (r != 15) break;
                    k += 16;
                    continue;
                }
                k += r;
                window = br.buffer;
                end = sz;
                br.Skip(sz);
                if (k > 63) {
                    if (kChecked) return false;
                    break;
                }
            }
            sink.Coef(k, sz, window, end);
            ++k;
        }
        // A zero run past the last position.
        if (kChecked && k > 64) return false;
        sink.End();
    }
    return true;
}

}  // namespace

}  // namespace ljt_detail

// The MCUs the index pass keeps, 0 to count - 1 (HoldSink's words); start
// holds count + 1 offsets in words.
struct LjtHeldMcus {
    int32_t count = 0;
    uint32_t* start = nullptr;
    uint32_t* words = nullptr;
    size_t capacity = 0;
    size_t used = 0;
    ~LjtHeldMcus() {
        std::free(start);
        std::free(words);
    }
};

namespace ljt_detail {

namespace {

// What the index pass may keep: a quarter of what a turn that holds the
// whole coefficient picture takes (the source's blocks and the turned ones,
// 64 coefficients of 16 bits each: 16 words a block), and never less than a
// megaword, so that a small picture is held whole. Pages of it that are not
// written are not taken from the system.
constexpr size_t kHeldWords = size_t{1} << 20;
constexpr int64_t kHeldWordsPerBlock = 16;

// Room for the MCUs of a scan of nMcu MCUs of the given blocks and about
// scanBytes of coded data (-1: not known), or null. A picture of which less
// than a quarter would be kept keeps nothing: the time saved is small there
// and the memory would be more than all the rest of the turn takes.
LjtHeldMcus* NewHeldMcus(int64_t nMcu, int blocks, int64_t scanBytes) {
    const int64_t bound = kHeldWordsPerBlock * nMcu * blocks;
    const size_t budget = bound > static_cast<int64_t>(kHeldWords) &&
                                  static_cast<uint64_t>(bound) <= SIZE_MAX / sizeof(uint32_t)
                              ? static_cast<size_t>(bound)
                              : kHeldWords;
    // Two words per block and about one per coded byte.
    if (scanBytes >= 0 && 2 * nMcu * blocks + scanBytes > 4 * static_cast<int64_t>(budget))
        return nullptr;
    const size_t most = static_cast<size_t>(blocks) * 65;  // words of one MCU at most
    size_t capacity = static_cast<size_t>(nMcu) * most;
    if (capacity > budget) capacity = budget;
    // Each block takes at least two words.
    size_t mcus = capacity / (2 * static_cast<size_t>(blocks));
    if (mcus > static_cast<size_t>(nMcu)) mcus = static_cast<size_t>(nMcu);
    auto* held = new (std::nothrow) LjtHeldMcus;
    if (!held) return nullptr;
    held->words =
        static_cast<uint32_t*>(lmr::platform::AllocateWorkBlock(capacity * sizeof(uint32_t)));
    held->start = static_cast<uint32_t*>(std::malloc((mcus + 1) * sizeof(uint32_t)));
    if (!held->words || !held->start) {
        delete held;
        return nullptr;
    }
    held->capacity = capacity;
    held->start[0] = 0;
    return held;
}

bool IsHeld(const LjtContext* ctx, int32_t m) {
    return ctx->heldMcus && m < ctx->heldMcus->count;
}

bool AllHeld(const LjtContext* ctx) {
    const int64_t nMcu = static_cast<int64_t>(ctx->mcusPerRow) * ctx->mcuRows;
    return nMcu > 0 && ctx->heldMcus && ctx->heldMcus->count == nMcu;
}

// Held MCU m into the sink, as DecodeMcuAt gives it.
template <class Sink>
void ReplayMcu(const LjtContext* ctx, int32_t m, Sink sink) {
    const uint32_t* w = ctx->heldMcus->words + ctx->heldMcus->start[m];
    for (int i = 0; i < ctx->blocksPerMcu; ++i) {
        sink.Begin(i, static_cast<int32_t>(w[0]));
        const uint32_t n = w[1];
        sink.Held(w + 2, n);
        w += 2 + n;
        sink.End();
    }
}

}  // namespace

void FreeIndex(LjtContext* ctx) {
    std::free(ctx->mcuBitPos);
    ctx->mcuBitPos = nullptr;
    for (auto& p : ctx->dcAtMcu) {
        std::free(p);
        p = nullptr;
    }
    delete ctx->heldMcus;
    ctx->heldMcus = nullptr;
}

// After the last MCU: the data ends where a marker (or the file) begins.
// Bytes left between are damage that happened to decode as whole blocks.
int CheckScanEnd(LjtContext* ctx, const IndexReader& r, LjtBitCursor<IndexReader>& br) {
    const int64_t at = br.BitPosition() / 8;
    for (;;) {
        // Every stop lies at or past the end of the last MCU (or the pass
        // would have refused the data); the first one that is a marker's
        // code, not a fill byte, names it once the reader has passed it (the
        // end of the input is noted as soon as it is read).
        int first = -1, named = -1;
        for (int i = 0; i < r.stopCount; ++i) {
            if (r.stopAt[i] < at) continue;
            if (first < 0 || r.stopAt[i] < r.stopAt[first]) first = i;
            if (r.stopCode[i] != 0xFF && (named < 0 || r.stopAt[i] < r.stopAt[named])) named = i;
        }
        const int64_t taken = r.origin + r.chunkPos + (br.next - (r.raw + 1));
        const bool passed = named >= 0 && taken >= r.stopAt[named] + (r.stopCode[named] ? 2 : 0);
        // A long run of fill bytes may fill the list of stops before the code.
        if (passed || (first >= 0 && r.stopCount == r.kStops)) {
            const long long extra = static_cast<long long>(r.stopAt[first] - at);
            if (extra == 0) {
                if (passed && r.stopCode[named] == 0xD9) {
                    const int64_t end = ctx->startOffset + r.stopAt[named] + 2;
                    if (end <= std::numeric_limits<int32_t>::max())
                        ctx->imageEnd = static_cast<int32_t>(end);
                }
                return LJT_OK;
            }
            if (!passed)
                return Refuse(ctx, LJT_ERR_EXTRA_DATA, "%lld extraneous bytes before a marker",
                              extra);
            if (r.stopCode[named] == 0)
                return Refuse(ctx, LJT_ERR_EXTRA_DATA, "%lld extraneous bytes before the file ends",
                              extra);
            return Refuse(ctx, LJT_ERR_EXTRA_DATA, "%lld extraneous bytes before marker 0x%02x",
                          extra, r.stopCode[named]);
        }
        // Further on than the buffer reaches: read on.
        br.Skip(br.validBits);
        br.Fill();
    }
}

int IndexScan(LjtContext* ctx, LjtProgressFn progress, int step, void* user) {
    const int64_t nMcu = static_cast<int64_t>(ctx->mcusPerRow) * ctx->mcuRows;
    CInputStream* in = ctx->input;
    const int64_t dataStart = in->Tell();

    // Every block costs at least one DC and one AC code; a stream too short to
    // hold the declared MCUs is refused before the index is allocated, so the
    // allocation stays bounded by the input.
    int64_t scanBytes = -1;
    {
        BlockTables bt[LJT_MAX_BLOCKS_PER_MCU];
        SetupBlockTables(ctx, bt);
        int64_t minBits = 0;
        for (int i = 0; i < ctx->blocksPerMcu; ++i) {
            int dcMin = 16, acMin = 16;
            for (int l = 16; l >= 1; --l) {
                if (bt[i].dc->maxcode[l] >= 0) dcMin = l;
                if (bt[i].ac->maxcode[l] >= 0) acMin = l;
            }
            minBits += dcMin + acMin;
        }
        if (in->StreamSeek(0, 2) == 0) {
            int64_t end = in->Tell();
            scanBytes = end - dataStart;
            in->StreamSeek(static_cast<int32_t>(dataStart), 0);
            if ((end - dataStart) * 8 < nMcu * minBits)
                return Refuse(ctx, LJT_ERR_DATA_ENDS_EARLY, "%lld bytes of data for %lld MCUs",
                              static_cast<long long>(end - dataStart),
                              static_cast<long long>(nMcu));
        } else {
            in->StreamSeek(static_cast<int32_t>(dataStart), 0);
        }
    }

    const size_t n = static_cast<size_t>(nMcu);
    ctx->mcuBitPos = static_cast<int32_t*>(std::malloc((n ? n : 1) * sizeof(int32_t)));
    if (!ctx->mcuBitPos) return LJT_ERR_NOMEM;
    for (int c = 0; c < ctx->numComponents; ++c) {
        ctx->dcAtMcu[c] = static_cast<int32_t*>(std::malloc((n + 1) * sizeof(int32_t)));
        if (!ctx->dcAtMcu[c]) return LJT_ERR_NOMEM;
    }
    if (nMcu == 0) return LJT_OK;
    // Without the room the MCUs are decoded again when fetched.
    ctx->heldMcus = NewHeldMcus(nMcu, ctx->blocksPerMcu, scanBytes);
    LjtHeldMcus* const held = ctx->heldMcus;

    BlockTables bt[LJT_MAX_BLOCKS_PER_MCU];
    SetupBlockTables(ctx, bt);
    const int blocks = ctx->blocksPerMcu;
    const int nComp = ctx->numComponents;
    const int64_t interval = ctx->restartInterval > 0 ? ctx->restartInterval : nMcu;
    const int64_t base = static_cast<int64_t>(ctx->startOffset);

    // The reader's chunk is large; keep it off the stack.
    struct ReaderHolder {
        IndexReader* br;
        ~ReaderHolder() { delete br; }
    } holder{new (std::nothrow) IndexReader};
    if (!holder.br) return LJT_ERR_NOMEM;
    holder.br->Reset(in, dataStart - base);
    LjtBitCursor<IndexReader> br(*holder.br);
    // Data decoded past the first marker or the end of the input: the
    // picture data ends early (or, past a restart marker, an interval is
    // damaged). Checked at the end of every interval and on a decoding error.
    // m is the MCU being decoded, or the last one of the interval.
    auto stopped = [&](int otherwise, int64_t m, const char* found) -> int {
        const IndexReader& r = *holder.br;
        const int64_t pos = br.BitPosition();
        int first = -1;
        for (int i = 0; i < r.stopCount; ++i)
            if (first < 0 || r.stopAt[i] < r.stopAt[first]) first = i;
        const long long mcu = static_cast<long long>(m), all = static_cast<long long>(nMcu);
        if (first < 0 || pos <= r.stopAt[first] * 8) {
            if (otherwise == LJT_OK) return LJT_OK;
            return Refuse(ctx, otherwise, "%s in MCU %lld of %lld", found, mcu + 1, all);
        }
        // The MCU in which the data stops: the pass looks for stops only now
        // and then, so m may lie well past it.
        const int64_t stopBit = r.stopAt[first] * 8;
        if (stopBit <= std::numeric_limits<int32_t>::max()) {
            const int32_t* starts = ctx->mcuBitPos;
            const int32_t* after =
                std::upper_bound(starts, starts + m + 1, static_cast<int32_t>(stopBit));
            if (after > starts) m = (after - starts) - 1;
        }
        const long long at = static_cast<long long>(m);
        const int code = r.stopCode[first];
        if (code >= 0xD0 && code <= 0xD7)
            return Refuse(ctx, LJT_ERR_RESTART, "the restart marker RST%d inside MCU %lld of %lld",
                          code - 0xD0, at + 1, all);
        if (code == 0)
            return Refuse(ctx, LJT_ERR_DATA_ENDS_EARLY, "the file ends inside MCU %lld of %lld",
                          at + 1, all);
        return Refuse(ctx, LJT_ERR_DATA_ENDS_EARLY, "the marker 0x%02X inside MCU %lld of %lld",
                      code, at + 1, all);
    };
    int32_t pred[LJT_MAX_COMPONENTS] = {};
    int expectedRst = 0;
    ScanProgress prog(progress, step, user, nMcu);

    for (int64_t first = 0; first < nMcu; first += interval) {
        const int64_t last = first + interval < nMcu ? first + interval : nMcu;
        for (int c = 0; c < nComp; ++c) {
            ctx->dcAtMcu[c][first] = 0;
            pred[c] = 0;
        }
        for (int64_t m = first; m < last; ++m) {
            int64_t pos = br.BitPosition();
            if (pos > std::numeric_limits<int32_t>::max()) return LJT_ERR_CORRUPT;
            ctx->mcuBitPos[m] = static_cast<int32_t>(pos);
            // Every block starts with kLookBits buffered.
            if (br.validBits < br.kLookBits) br.Fill();
            if (held && held->count == m &&
                held->capacity - held->used >= static_cast<size_t>(blocks) * 65) {
                uint32_t* at = held->words + held->used;
                if (!DecodeMcuAt<true>(blocks, bt, br, pred, HoldSink{&at}))
                    return stopped(LJT_ERR_HUFFMAN, m, "a code that is none of its table's");
                held->used = static_cast<size_t>(at - held->words);
                held->start[++held->count] = static_cast<uint32_t>(held->used);
                for (int c = 0; c < nComp; ++c) ctx->dcAtMcu[c][m + 1] = pred[c];
                if (!prog.Mcu(m)) return LJT_ERR_CALLBACK;
                continue;
            }
            for (int i = 0; i < blocks; ++i) {
                const LjtHuffTable* dc = bt[i].dc;
                uint32_t e = dc->fast[br.Look()];
                br.Refill();
                int s;
                uint32_t v;
                if (!(e & kFastSlow)) [[likely]] {
                    const int skip = FastSkip(e);
                    s = FastSize(e);
                    v = br.Peek(skip) & ((1u << s) - 1);
                    br.Skip(skip);
                } else {
                    s = br.DecodeSlow(dc);
                    if (s < 0 || s > 15)
                        return stopped(LJT_ERR_HUFFMAN, m, "a DC code that is none of its table's");
                    v = s ? br.Get(s) : 0;
                }
                if (s) pred[bt[i].comp] = AddWrap(pred[bt[i].comp], Extend(v, s));

                // Only the bit positions matter here: a table step passes
                // over an AC symbol and its magnitude bits, or over two.
                const uint32_t* acPairs = bt[i].ac->pairs;
                int k = 1;
                do {
                    e = acPairs[br.Look()];
                    br.Refill();
                    if (e != 0) [[likely]] {
                        // Both symbols where the first leaves the block open.
                        const bool both = k + static_cast<int>((e >> 8) & 0xFF) < 64;
                        const uint32_t part = both ? e >> 16 : e;
                        br.Skip(static_cast<int>(part & 0xFF));
                        k += static_cast<int>((part >> 8) & 0xFF);
                    } else {
                        const int rs = br.DecodeSlow(bt[i].ac);
                        if (rs < 0)
                            return stopped(LJT_ERR_HUFFMAN, m,
                                           "an AC code that is none of its table's");
                        const int r = rs >> 4, sz = rs & 15;
                        if (sz == 0) {
                            k += r == 15 ? 16 : kEobAdvance;
                        } else {
                            k += r + 1;
                            br.Skip(sz);
                        }
                    }
                } while (k < 64);
                // Past the last coefficient; an end of block lands beyond 127.
                if (k > 64 && k < kEobAdvance)
                    return stopped(LJT_ERR_HUFFMAN, m, "coefficients past the 64th");
            }
            for (int c = 0; c < nComp; ++c) ctx->dcAtMcu[c][m + 1] = pred[c];
            if (!prog.Mcu(m)) return LJT_ERR_CALLBACK;
        }
        if (const int r = stopped(LJT_OK, last - 1, ""); r != LJT_OK) return r;
        br.AlignToByte();
        if (last < nMcu) {
            // The restart marker, after any fill bytes.
            if (br.validBits < 16) br.Fill();
            int marker = static_cast<int>(br.Get(8));
            if (marker != 0xFF)
                return stopped(LJT_ERR_RESTART, last - 1, "no restart marker after the interval");
            do {
                if (br.validBits < 8) br.Fill();
                marker = static_cast<int>(br.Get(8));
            } while (marker == 0xFF);
            if (marker != 0xD0 + expectedRst) {
                if (marker >= 0xD0 && marker <= 0xD7)
                    return Refuse(ctx, LJT_ERR_RESTART, "restart marker RST%d where RST%d was due",
                                  marker - 0xD0, expectedRst);
                return stopped(LJT_ERR_RESTART, last - 1, "no restart marker after the interval");
            }
            expectedRst = (expectedRst + 1) & 7;
            holder.br->ConsumeStops(br.BitPosition() / 8);
        }
    }
    return CheckScanEnd(ctx, *holder.br, br);
}

namespace {

template <class Sink>
void DecodeMcu(const LjtContext* ctx, int32_t m, Sink sink) {
    if (IsHeld(ctx, m)) {
        ReplayMcu(ctx, m, sink);
        return;
    }
    CInputStream* in = ctx->input;
    const int32_t bitPos = ctx->mcuBitPos[m];
    in->StreamSeek(static_cast<int32_t>(static_cast<int64_t>(ctx->startOffset) + bitPos / 8), 0);
    FetchReader reader;
    reader.Reset(in, 0);
    LjtBitCursor<FetchReader> br(reader);
    br.Fill();
    if (bitPos % 8) br.Skip(bitPos % 8);

    int32_t pred[LJT_MAX_COMPONENTS];
    for (int c = 0; c < ctx->numComponents; ++c) pred[c] = ctx->dcAtMcu[c][m];
    BlockTables bt[LJT_MAX_BLOCKS_PER_MCU];
    SetupBlockTables(ctx, bt);
    DecodeMcuAt(ctx->blocksPerMcu, bt, br, pred, sink);
}

}  // namespace

// A reading position in the entropy-coded data: the reader where the MCU
// `next` starts, with the predictors there; next is -1 when it stands
// nowhere yet. last is the MCU fetched last.
struct LjtMcuCursor {
    LjtBitReader<false, 0> reader;
    int32_t next = -1;
    int32_t last = -1;
    int32_t pred[LJT_MAX_COMPONENTS] = {};
};

struct LjtMcuCursors {
    LjtMcuCursor* cursors = nullptr;
    int32_t count = 0;
    uint8_t* chunks = nullptr;
    // Bytes a chunk loaded for a backward walk holds past the MCU it is for.
    unsigned tail = 0;
};

namespace {

// How a set of reading positions is laid out: one per source row or one for
// all, and the bytes of each one's chunk.
struct CursorPlan {
    bool perRow;
    unsigned capacity;
};

CursorPlan PlanCursors(const LjtContext* ctx, bool perRow) {
    const int64_t nMcu = static_cast<int64_t>(ctx->mcusPerRow) * ctx->mcuRows;
    // A chunk of about the coded bytes of one MCU row, within bounds: enough
    // to decode a run of MCUs between two loads (each load a seek and a read
    // of the file: 2 KiB per row rather than 1 took 3 % off a quarter turn of
    // 15 MP), little memory per row.
    const int64_t rowBytes = (ctx->mcuBitPos[nMcu - 1] / 8) / ctx->mcuRows + 1;
    auto chunkFor = [rowBytes](int64_t most) {
        return static_cast<unsigned>(
            rowBytes + 64 < 256 ? 256 : (rowBytes + 64 > most ? most : rowBytes + 64));
    };
    unsigned capacity = chunkFor(perRow ? 2048 : 8192);
    // A position per row costs no more than the index, or a quarter
    // megabyte: the chunks shrink to fit, and where even the smallest do not
    // (a tall, narrow picture) one position serves every row.
    const int64_t indexBytes = nMcu * 4 * (1 + ctx->numComponents);
    const int64_t budget = indexBytes > 256 * 1024 ? indexBytes : 256 * 1024;
    if (perRow) {
        const int64_t fit = budget / ctx->mcuRows - 1 - int64_t{sizeof(LjtMcuCursor)};
        if (fit < capacity) capacity = static_cast<unsigned>(fit < 256 ? 256 : fit);
        const int64_t perRowBytes =
            int64_t{ctx->mcuRows} * (int64_t{capacity} + 1 + int64_t{sizeof(LjtMcuCursor)});
        if (perRowBytes > budget) {
            perRow = false;
            capacity = chunkFor(8192);
        }
    }
    return {perRow, capacity};
}

bool HasCursors(const LjtContext* ctx) {
    const int64_t nMcu = static_cast<int64_t>(ctx->mcusPerRow) * ctx->mcuRows;
    return !ctx->derived && !ctx->coefStore && nMcu > 0 && ctx->mcuBitPos != nullptr &&
           !AllHeld(ctx);
}

}  // namespace

LjtMcuCursors* NewMcuCursors(const LjtContext* ctx, bool wantPerRow) {
    if (!HasCursors(ctx)) return nullptr;
    const CursorPlan plan = PlanCursors(ctx, wantPerRow);
    const bool perRow = plan.perRow;
    const unsigned capacity = plan.capacity;
    const int32_t count = perRow ? ctx->mcuRows : 1;
    auto* set = new (std::nothrow) LjtMcuCursors;
    if (!set) return nullptr;
    set->cursors = new (std::nothrow) LjtMcuCursor[static_cast<size_t>(count)];
    set->chunks = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(count) * (capacity + 1)));
    if (!set->cursors || !set->chunks) {
        FreeMcuCursors(set);
        return nullptr;
    }
    set->count = count;
    set->tail = capacity / 8;
    for (int32_t i = 0; i < count; ++i)
        set->cursors[i].reader.UseBuffer(set->chunks + static_cast<size_t>(i) * (capacity + 1),
                                         capacity);
    return set;
}

void FreeMcuCursors(LjtMcuCursors* set) {
    if (!set) return;
    delete[] set->cursors;
    std::free(set->chunks);
    delete set;
}

namespace {

// The block size of a buffered input stream: the loads of a reading position
// keep to its boundaries.
constexpr int64_t kInputBlock = 1024;

// Puts cur where MCU m starts, with the predictors there.
void PositionCursor(const LjtContext* ctx, const LjtMcuCursors* set, LjtMcuCursor& cur, int32_t m) {
    const int32_t bitPos = ctx->mcuBitPos[m];
    const int64_t pos = int64_t{ctx->startOffset} + bitPos / 8;
    if (!cur.reader.MoveWithin(pos)) {
        // Walking back along a row, the chunk ends just past the MCU, so
        // that the MCUs before it are in memory too; elsewhere only the
        // first bytes are read, as the next MCU may be far away.
        if (m < cur.last && m / ctx->mcusPerRow == cur.last / ctx->mcusPerRow) {
            const int64_t back = cur.reader.capacity - set->tail;
            const int64_t from = pos - back > ctx->startOffset ? pos - back : ctx->startOffset;
            cur.reader.Start(ctx->input, from, cur.reader.capacity);
        } else {
            // Up to a boundary of kInputBlock, so that the loads that follow
            // each take one block of a stream that keeps its data in such blocks.
            cur.reader.Start(ctx->input, pos,
                             static_cast<unsigned>(kInputBlock - pos % kInputBlock));
        }
        if (!cur.reader.MoveWithin(pos)) cur.reader.Start(ctx->input, pos, 256);
    }
    LjtBitCursor<LjtBitReader<false, 0>> br(cur.reader);
    br.Fill();
    if (bitPos % 8) br.Skip(bitPos % 8);
    br.Save();
    for (int c = 0; c < ctx->numComponents; ++c) cur.pred[c] = ctx->dcAtMcu[c][m];
}

// After MCU m: a restart marker stands before the first MCU of an interval.
inline void AdvanceCursor(const LjtContext* ctx, LjtMcuCursor& cur, int32_t m) {
    cur.last = m;
    const int32_t after = m + 1;
    cur.next = ctx->restartInterval > 0 && after % ctx->restartInterval == 0 ? -1 : after;
}

}  // namespace

namespace {

// count MCUs through cursors, MCU j into the sink that sinkOf(j) gives.
template <class SinkOf>
void FetchRun(const LjtContext* ctx, LjtMcuCursors* set, int32_t first, int32_t step, int count,
              SinkOf sinkOf) {
    if (!set) {
        // Without reading positions: each MCU kept, or found afresh.
        for (int j = 0; j < count; ++j) DecodeMcu(ctx, first + j * step, sinkOf(j));
        return;
    }
    BlockTables bt[LJT_MAX_BLOCKS_PER_MCU];
    SetupBlockTables(ctx, bt);
    const int32_t perRow = ctx->mcusPerRow;
    if (set->count > 1 && step % perRow == 0) {
        // One source row after another (a transposing view): a cursor each.
        int32_t row = first / perRow;
        const int32_t next = step / perRow;
        int32_t m = first;
        for (int j = 0; j < count; ++j, m += step, row += next) {
            if (IsHeld(ctx, m)) {
                ReplayMcu(ctx, m, sinkOf(j));
                continue;
            }
            LjtMcuCursor& cur = set->cursors[row];
            if (cur.next != m) PositionCursor(ctx, set, cur, m);
            LjtBitCursor<LjtBitReader<false, 0>> br(cur.reader);
            DecodeMcuAt(ctx->blocksPerMcu, bt, br, cur.pred, sinkOf(j));
            br.Save();
            AdvanceCursor(ctx, cur, m);
        }
        return;
    }
    // Along one source row: one cursor, its state kept in registers while
    // the MCUs follow each other in coding order.
    LjtMcuCursor& cur = set->cursors[set->count > 1 ? first / perRow : 0];
    LjtBitCursor<LjtBitReader<false, 0>> br(cur.reader);
    int32_t m = first;
    for (int j = 0; j < count; ++j, m += step) {
        if (IsHeld(ctx, m)) {
            ReplayMcu(ctx, m, sinkOf(j));
            continue;
        }
        if (cur.next != m) {
            br.Save();
            PositionCursor(ctx, set, cur, m);
            br.Load();
        }
        DecodeMcuAt(ctx->blocksPerMcu, bt, br, cur.pred, sinkOf(j));
        AdvanceCursor(ctx, cur, m);
    }
    br.Save();
}

}  // namespace

void FetchParsedMcusMapped(const LjtContext* ctx, LjtMcuCursors* set, int32_t first, int32_t step,
                           int count, const LjtCoefMap& map, LjtMappedBlock* blocks) {
    const int nb = ctx->blocksPerMcu;
    FetchRun(ctx, set, first, step, count, [&](int j) {
        return MappedSink{map.rule, blocks + j * nb};
    });
}

void FetchParsedMcus(const LjtContext* ctx, LjtMcuCursors* set, int32_t first, int32_t step,
                     int count, LjtBlock* blocks) {
    const int nb = ctx->blocksPerMcu;
    FetchRun(ctx, set, first, step, count, [&](int j) { return BlockSink{blocks + j * nb}; });
}

void FetchParsedMcu(const LjtContext* ctx, int32_t m, LjtBlock* blocks) {
    DecodeMcu(ctx, m, BlockSink{blocks});
}

int32_t HeldMcuCount(const LjtContext* ctx) {
    return ctx->heldMcus ? ctx->heldMcus->count : 0;
}

}  // namespace ljt_detail

int ljt_reads_rows_apart(const LjtContext* ctx) {
    using namespace ljt_detail;
    return AllHeld(ctx) || (HasCursors(ctx) && PlanCursors(ctx, true).perRow) ? 1 : 0;
}
