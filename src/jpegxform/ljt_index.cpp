// The index pass over the entropy-coded data and the on-demand fetch of one
// MCU of a parsed context.
//
// The index pass decodes every code once, keeps no coefficients, and records
// for each MCU the bit position where it starts and the DC predictors at that
// point; a later fetch seeks there and decodes just that MCU.
#include <cstdlib>
#include <limits>

#include "jpegxform/ljt_bit_reader.h"

namespace ljt_detail {

namespace {

// Wrapping add: predictors of corrupt data must not overflow.
inline int32_t AddWrap(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Table pointers are resolved once per block of the MCU so that the decoding loop need not look up
// the component each time. They point into the context and are valid only as long as it is.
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

}  // namespace

// Copes with a partly built index, such as IndexScan leaves when an allocation or a code fails:
// null entries are ignored by free, and clearing each pointer makes a second call harmless.
void FreeIndex(LjtContext* ctx) {
    std::free(ctx->mcuBitPos);
    ctx->mcuBitPos = nullptr;
    for (auto& p : ctx->dcAtMcu) {
        std::free(p);
        p = nullptr;
    }
}

// The stream must stand on the first entropy-coded byte on entry. On an error the arrays allocated
// so far stay in the context for FreeIndex to release.
int IndexScan(LjtContext* ctx, LjtProgressFn progress, int step, void* user) {
    const int64_t nMcu = static_cast<int64_t>(ctx->mcusPerRow) * ctx->mcuRows;
    CInputStream* in = ctx->input;
    const int64_t dataStart = in->Tell();

    // Every block costs at least one DC and one AC code; a stream too short to
    // hold the declared MCUs is refused before the index is allocated, so the
    // allocation stays bounded by the input.
    {
        BlockTables bt[LJT_MAX_BLOCKS_PER_MCU];
        SetupBlockTables(ctx, bt);
        // The loop runs from length 16 down, so the last assignment leaves the shortest length
        // that has a code. With shortest codes of 2 bits in all tables and 6 blocks, an MCU needs
        // at least 24 bits, and 1000 MCUs need 3000 bytes.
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
            in->StreamSeek(static_cast<long>(dataStart), 0);
            if ((end - dataStart) * 8 < nMcu * minBits) return LJT_ERR_CORRUPT;
        } else {
            in->StreamSeek(static_cast<long>(dataStart), 0);
        }
    }

    const size_t n = static_cast<size_t>(nMcu);
    // At least one element is requested because malloc(0) may return null, which would be taken
    // for lack of memory.
    ctx->mcuBitPos = static_cast<int32_t*>(std::malloc((n ? n : 1) * sizeof(int32_t)));
    if (!ctx->mcuBitPos) return LJT_ERR_NOMEM;
    for (int c = 0; c < ctx->numComponents; ++c) {
        // One entry more than there are MCUs: the loop below stores the predictors after MCU m at
        // m + 1, also for the last one.
        ctx->dcAtMcu[c] = static_cast<int32_t*>(std::malloc((n + 1) * sizeof(int32_t)));
        if (!ctx->dcAtMcu[c]) return LJT_ERR_NOMEM;
    }
    if (nMcu == 0) return LJT_OK;

    BlockTables bt[LJT_MAX_BLOCKS_PER_MCU];
    SetupBlockTables(ctx, bt);
    const int blocks = ctx->blocksPerMcu;
    const int nComp = ctx->numComponents;
    // Without restart intervals the whole scan counts as one interval, so the outer loop runs once
    // and expects no marker.
    const int64_t interval = ctx->restartInterval > 0 ? ctx->restartInterval : nMcu;
    const int64_t base = static_cast<int64_t>(ctx->startOffset);

    LjtBitReader<true> br;
    br.Reset(in, dataStart - base);
    int32_t pred[LJT_MAX_COMPONENTS] = {0, 0, 0};
    int expectedRst = 0;
    int lastPercent = 0;

    for (int64_t first = 0; first < nMcu; first += interval) {
        const int64_t last = first + interval < nMcu ? first + interval : nMcu;
        for (int c = 0; c < nComp; ++c) {
            // Predictors restart at zero in each interval; this replaces the value that the last
            // MCU of the previous interval stored at this index.
            ctx->dcAtMcu[c][first] = 0;
            pred[c] = 0;
        }
        for (int64_t m = first; m < last; ++m) {
            int64_t pos = br.BitPosition();
            // Positions are kept as 32-bit bit counts, which limits the indexed data to 256 MiB.
            if (pos > std::numeric_limits<int32_t>::max()) return LJT_ERR_CORRUPT;
            ctx->mcuBitPos[m] = static_cast<int32_t>(pos);
            for (int i = 0; i < blocks; ++i) {
                // A code of up to 16 bits plus up to 15 magnitude bits takes at most 31, so one
                // check per symbol covers both.
                if (br.validBits < 32) br.Fill();
                int s = br.Decode(bt[i].dc);
                if (s < 0 || s > 15) return LJT_ERR_HUFFMAN;
                if (s) pred[bt[i].comp] = AddWrap(pred[bt[i].comp], Extend(br.Get(s), s));
                const LjtHuffTable* ac = bt[i].ac;
                int k = 1;
                for (;;) {
                    if (br.validBits < 32) br.Fill();
                    int rs = br.Decode(ac);
                    if (rs < 0) return LJT_ERR_HUFFMAN;
                    int r = rs >> 4, sz = rs & 15;
                    if (sz == 0) {
                        if (r != 15) break;
                        k += 16;
                    } else {
                        // The magnitude bits are skipped unread, since only DC values carry over
                        // from one MCU to the next.
                        k += r + 1;
                        br.Skip(sz);
                    }
                    if (k >= 64) break;
                }
                // Exactly 64 means the last coefficient sat at position 63. From k = 60 a run of 3
                // gives 64 and is accepted, while a run of 4 gives 65 and points past the block.
                if (k > 64) return LJT_ERR_HUFFMAN;
            }
            for (int c = 0; c < nComp; ++c) ctx->dcAtMcu[c][m + 1] = pred[c];
            if (progress) {
                int percent = static_cast<int>((m + 1) * 100 / nMcu);
                // With a step of 5 the first report comes at 6 percent, the next at 12 or later. A
                // nonzero answer from the callback ends the scan.
                if (percent > lastPercent + step) {
                    lastPercent = percent;
                    if (progress(user, percent) != 0) return LJT_ERR_CALLBACK;
                }
            }
        }
        br.AlignToByte();
        if (last < nMcu) {
            if (br.validBits < 16) br.Fill();
            // The first marker byte is dropped; the low three bits of the second are the restart
            // number, which counts 0 to 7 and starts again.
            br.Get(8);
            int marker = static_cast<int>(br.Get(8));
            if ((marker & 7) != expectedRst) return LJT_ERR_RESTART;
            expectedRst = (expectedRst + 1) & 7;
        }
    }
    return LJT_OK;
}

void FetchParsedMcu(const LjtContext* ctx, int32_t m, LjtBlock* blocks) {
    CInputStream* in = ctx->input;
    const int32_t bitPos = ctx->mcuBitPos[m];
    // Bit 45 lies in byte 5, so the stream seeks there and 5 bits are skipped. Every fetch seeks
    // first and so does not depend on where the previous one left the shared stream.
    in->StreamSeek(static_cast<long>(ctx->startOffset) + bitPos / 8, 0);
    LjtBitReader<false> br;
    br.Reset(in, 0);
    br.Fill();
    br.Skip(bitPos % 8);

    int32_t pred[LJT_MAX_COMPONENTS];
    for (int c = 0; c < ctx->numComponents; ++c) pred[c] = ctx->dcAtMcu[c][m];

    for (int i = 0; i < ctx->blocksPerMcu; ++i) {
        const int comp = ctx->mcuBlockComp[i];
        const LjtComponent& cp = ctx->components[comp];
        const LjtHuffTable* dc = &ctx->dcTables[cp.dcTableId];
        const LjtHuffTable* ac = &ctx->acTables[cp.acTableId];
        LjtBlock& b = blocks[i];
        if (br.validBits < 32) br.Fill();
        int s = br.Decode(dc);
        // The index pass decoded the same data; stay safe if the input changed.
        if (s > 0 && s <= 15) pred[comp] = AddWrap(pred[comp], Extend(br.Get(s), s));
        // The block holds the full DC value, not the difference that was coded.
        b.dc = pred[comp];
        int count = 0;
        int k = 1;
        while (k < 64) {
            if (br.validBits < 32) br.Fill();
            int rs = br.Decode(ac);
            if (rs < 0) break;
            int r = rs >> 4, sz = rs & 15;
            if (sz == 0) {
                if (r != 15) break;
                k += 16;
                continue;
            }
            k += r;
            if (k > 63) break;
            LjtCoef& e = b.coef[count++];
            e.pos = static_cast<uint8_t>(k);
            e.size = static_cast<uint8_t>(sz);
            // The magnitude bits stay in their coded form, without Extend; MapBlock relies on this
            // to change a sign by flipping them.
            e.bits = static_cast<uint16_t>(br.Get(sz));
            ++k;
        }
        b.count = count;
    }
}

}  // namespace ljt_detail
