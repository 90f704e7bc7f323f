// The scan writer shared by the plain and the rate-controlled scan: SOS header,
// then the entropy-coded data MCU by MCU in output order, either straight from
// the transformed coefficients or, when partial edge blocks have moved to the
// left or top, through the sample domain with the content shifted into place.
//
// Encoder: bool operator()(LjtBitWriter&, const LjtBlock&, const LjtHuffTable* dc,
//                          const LjtHuffTable* ac, int component, int32_t& pred);
// one with kMapped set also takes an LjtMappedBlock the same way, which lets
// the plain path decode each source MCU with the view's coefficient rule
// applied in one go instead of through ljt_get_mcu.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "engine/ljt_bit_writer.h"
#include "engine/ljt_engine.h"

namespace ljt_detail {

void WriteSosHeader(const LjtContext* ctx, COutputStream* out);

// Takes everything, keeps nothing: the scan path run for its blocks or its
// symbols alone.
class DiscardStream : public COutputStream {
  public:
    int StreamSeek(int32_t, int) override { return 0; }
    int32_t Tell() override { return 0; }
    unsigned char PutByte(unsigned char b) override { return b; }
    unsigned WriteItems(const void*, unsigned, unsigned count) override { return count; }
};

// Sample windows of the edge-corrected path, one per component: two bands of
// 8V rows, exchanged by exchanging row pointers. A shift is below an MCU (8V
// rows, 8H columns), so a block's samples lie in the two bands and in the 8H
// columns past the block grid that the right-edge extension fills.
struct EdgeWindows {
    int16_t* samples[LJT_MAX_COMPONENTS] = {};
    int16_t** rows[LJT_MAX_COMPONENTS] = {};
    int width[LJT_MAX_COMPONENTS] = {};
    // quant codes the view; a view's blocks are decoded from its source's
    // MCUs with the source's tables (sourceQuant) and turned by turn in the
    // inverse DCT, where the turn costs nothing.
    LjtEdgeQuant quant[LJT_MAX_COMPONENTS];
    LjtEdgeQuant sourceQuant[LJT_MAX_COMPONENTS];
    bool turned = false;
    LjtEdgeTurn turn;
    ~EdgeWindows() {
        for (int c = 0; c < LJT_MAX_COMPONENTS; ++c) {
            std::free(samples[c]);
            std::free(rows[c]);
        }
    }
};

inline bool UsesEdgePath(const LjtContext* ctx) {
    if (!ctx->edgeFixEnabled) return false;
    if (ctx->derived && (!ctx->source || ctx->source->derived)) return false;
    for (int c = 0; c < ctx->numComponents; ++c)
        if (ctx->components[c].shiftX || ctx->components[c].shiftY) return true;
    return false;
}

class ScanProgress {
  public:
    ScanProgress(LjtProgressFn fn, int step, void* user, int64_t total)
        : fn_(fn), step_(step), user_(user), total_(total) {}
    // false when the callback cancels.
    bool Mcu(int64_t m) {
        if (!fn_) return true;
        int percent = static_cast<int>((m + 1) * 100 / total_);
        if (percent > last_ + step_) {
            last_ = percent;
            if (fn_(user_, percent) != 0) return false;
        }
        return true;
    }

  private:
    LjtProgressFn fn_;
    int step_;
    void* user_;
    int64_t total_;
    int last_ = 0;
};

// Decodes MCU row r of ctx into the next band of every window and extends it
// to the right for components shifted horizontally. With cursors, a turned
// view's source MCUs come in runs of up to runMcus, each step source MCUs
// after the one before; blocks holds a run.
inline void DecodeMcuRow(const LjtContext* ctx, EdgeWindows& win, int32_t r, LjtBlock* blocks,
                         LjtMcuCursors* cursors, int runMcus, int32_t step) {
    const int nb = ctx->blocksPerMcu;
    const int32_t rowStart = r * ctx->mcusPerRow;
    for (int32_t mc = 0; mc < ctx->mcusPerRow;) {
        int n = 1;
        if (cursors) {
            n = ctx->mcusPerRow - mc < runMcus ? ctx->mcusPerRow - mc : runMcus;
            FetchParsedMcus(ctx->source, cursors, ctx->mapMcu(ctx, rowStart) + mc * step, step, n,
                            blocks);
        } else if (win.turned) {
            ljt_get_mcu(ctx->source, ctx->mapMcu(ctx, rowStart + mc), blocks);
        } else {
            ljt_get_mcu(ctx, rowStart + mc, blocks);
        }
        for (int j = 0; j < n; ++j, ++mc) {
            const LjtBlock* mcu = blocks + j * nb;
            for (int i = 0; i < nb; ++i) {
                const int c = ctx->mcuBlockComp[i];
                const LjtComponent& cp = ctx->components[c];
                const int b = ctx->mcuBlockSub[i];
                const int by = b / cp.h, bx = b % cp.h;
                int16_t* dst = win.rows[c][8 * cp.v + by * 8] + (mc * cp.h + bx) * 8;
                if (win.turned)
                    InverseDctBlock(mcu[ctx->srcBlockPos[i]], win.sourceQuant[c], dst, win.width[c],
                                    &win.turn);
                else
                    InverseDctBlock(mcu[i], win.quant[c], dst, win.width[c]);
            }
        }
    }
    for (int c = 0; c < ctx->numComponents; ++c) {
        const LjtComponent& cp = ctx->components[c];
        // A blended shift reads one column further.
        const int reach = cp.shiftX + (cp.phaseX ? 1 : 0);
        if (reach <= 0) continue;
        const int edge = cp.blockWidth * 8 - 1;
        for (int y = 8 * cp.v; y < 16 * cp.v; ++y) {
            int16_t* row = win.rows[c][y];
            for (int j = 1; j <= reach; ++j) row[edge + j] = row[edge];
        }
    }
}

// The 8 x 8 samples phaseX / maxH of a sample right of column and phaseY /
// maxV below rows[0], blended from their four neighbours into out (rows of
// 8). Halves are rounded up and down in turn, as a downsampling encoder
// does: always up would lift the whole plane by a fraction of a level.
inline void BlendPhase(const int16_t* const* rows, int column, int phaseX, int maxH, int phaseY,
                       int maxV, int16_t* out) {
    const int x1 = phaseX, x0 = maxH - phaseX, y1 = phaseY, y0 = maxV - phaseY;
    const int d = maxH * maxV;
    // Samples are at least -128: offset to keep the division a floor.
    const int offset = 128 * d;
    for (int i = 0; i < 8; ++i) {
        const int16_t* a = rows[i] + column;
        const int16_t* b = rows[i + (y1 ? 1 : 0)] + column;
        for (int j = 0; j < 8; ++j) {
            const int top = x0 * a[j] + x1 * a[j + 1];
            const int bottom = x0 * b[j] + x1 * b[j + 1];
            const int bias = (d - 1 + ((i + j) & 1)) / 2;
            out[8 * i + j] =
                static_cast<int16_t>((y0 * top + y1 * bottom + offset + bias) / d - 128);
        }
    }
}

template <class Encoder>
int WriteScanData(const LjtContext* ctx, COutputStream* out, LjtProgressFn progress, int step,
                  void* user, Encoder& enc) {
    const int64_t nMcu = static_cast<int64_t>(ctx->mcusPerRow) * ctx->mcuRows;
    const int64_t interval = ctx->restartInterval > 0 ? ctx->restartInterval : nMcu;
    const bool edge = UsesEdgePath(ctx);
    const int nComp = ctx->numComponents;

    // Blocks are fetched in runs of MCUs that lie along one output row, so
    // that the fetch does its per-MCU work once per run: the source MCU of
    // each follows from the first's by a fixed step.
    constexpr int kRunBlocks = 40;
    static_assert(kRunBlocks >= LJT_MAX_BLOCKS_PER_MCU);
    const int runMcus = kRunBlocks / ctx->blocksPerMcu;
    const int32_t mcuStep =
        ctx->derived && ctx->mcusPerRow > 1 ? ctx->mapMcu(ctx, 1) - ctx->mapMcu(ctx, 0) : 1;

    EdgeWindows win;
    LjtCoefMap map;
    if (edge) {
        if (ctx->derived && CoefMapOf(ctx, &map)) {
            win.turned = true;
            EdgeTurnOf(map, &win.turn);
        }
        for (int c = 0; c < nComp; ++c) {
            const LjtComponent& cp = ctx->components[c];
            // Room past the block grid for a shift of up to an MCU.
            const int w = cp.blockWidth * 8 + 8 * cp.h;
            const int nRows = 16 * cp.v;
            win.width[c] = w;
            win.samples[c] = static_cast<int16_t*>(
                std::calloc(static_cast<size_t>(w) * static_cast<size_t>(nRows), sizeof(int16_t)));
            win.rows[c] = static_cast<int16_t**>(std::malloc(sizeof(int16_t*) * nRows));
            if (!win.samples[c] || !win.rows[c]) return LJT_ERR_NOMEM;
            for (int y = 0; y < nRows; ++y) win.rows[c][y] = win.samples[c] + y * w;
            PrepareEdgeQuant(ctx->quantTables[cp.quantId], &win.quant[c]);
            if (win.turned)
                PrepareEdgeQuant(ctx->source->quantTables[ctx->source->components[c].quantId],
                                 &win.sourceQuant[c]);
        }
    }

    // The bit writer's chunk and the blocks of a run are large; keep them off
    // the stack.
    struct Buffers {
        LjtMappedBlock mapped[kRunBlocks];
        LjtBlock blocks[kRunBlocks];
    };
    struct WriterHolder {
        LjtBitWriter* bw;
        Buffers* run;
        ~WriterHolder() {
            delete bw;
            delete run;
        }
    } holder{new (std::nothrow) LjtBitWriter(out), new (std::nothrow) Buffers};
    if (!holder.bw || !holder.run) return LJT_ERR_NOMEM;
    LjtBitWriter& bw = *holder.bw;
    LjtMappedBlock* mappedBlocks = holder.run->mapped;
    LjtBlock* blocks = holder.run->blocks;

    const LjtHuffTable* dcTab[LJT_MAX_BLOCKS_PER_MCU];
    const LjtHuffTable* acTab[LJT_MAX_BLOCKS_PER_MCU];
    for (int i = 0; i < ctx->blocksPerMcu; ++i) {
        const LjtComponent& cp = ctx->components[ctx->mcuBlockComp[i]];
        dcTab[i] = &ctx->dcTables[cp.dcTableId];
        acTab[i] = &ctx->acTables[cp.acTableId];
    }

    const LjtContext* parsed = ctx->derived ? ctx->source : ctx;
    // Decoding with the rule applied reads the input; a store is read by
    // ljt_get_mcu.
    const bool mapped = !edge && Encoder::kMapped && !parsed->coefStore && CoefMapOf(ctx, &map);
    int mappedPos[LJT_MAX_BLOCKS_PER_MCU];
    for (int i = 0; i < ctx->blocksPerMcu; ++i)
        mappedPos[i] = ctx->derived ? ctx->srcBlockPos[i] : i;
    int64_t runStart = 0, runEnd = 0;
    // A transposing view takes one MCU from every source row in turn.
    struct CursorsHolder {
        LjtMcuCursors* p;
        ~CursorsHolder() { FreeMcuCursors(p); }
    } cursors{mapped || (edge && win.turned) ? NewMcuCursors(parsed, (map.rule[1] & 0xFF) != 1)
                                             : nullptr};

    // Blocks of the MCU grid wholly past the picture, which no decoder shows,
    // coded in the fewest bits: the DC of the block before, no AC (the
    // edge path makes its own from the samples it extends).
    uint16_t pastEdge[LJT_MAX_BLOCKS_PER_MCU][2] = {};
    bool anyPastEdge = false;
    if (ctx->smallestCoding && !edge) {
        for (int i = 0; i < ctx->blocksPerMcu; ++i) {
            const LjtComponent& cp = ctx->components[ctx->mcuBlockComp[i]];
            const int b = ctx->mcuBlockSub[i];
            // Past the edge in the last MCU column (0) and the last MCU row (1).
            pastEdge[i][0] = (ctx->mcusPerRow - 1) * cp.h + b % cp.h >= (cp.sampleWidth + 7) / 8;
            pastEdge[i][1] = (ctx->mcuRows - 1) * cp.v + b / cp.h >= (cp.sampleHeight + 7) / 8;
            anyPastEdge = anyPastEdge || pastEdge[i][0] || pastEdge[i][1];
        }
    }
    const auto isPastEdge = [&](int64_t m, int i) {
        return (m % ctx->mcusPerRow == ctx->mcusPerRow - 1 && pastEdge[i][0]) ||
               (m / ctx->mcusPerRow == ctx->mcuRows - 1 && pastEdge[i][1]);
    };

    ScanProgress prog(progress, step, user, nMcu);
    int result = LJT_OK;
    int rstNumber = 0;
    if (edge && nMcu > 0) DecodeMcuRow(ctx, win, 0, blocks, cursors.p, runMcus, mcuStep);

    for (int64_t first = 0; first < nMcu && result == LJT_OK; first += interval) {
        const int64_t last = first + interval < nMcu ? first + interval : nMcu;
        int32_t pred[LJT_MAX_COMPONENTS] = {};
        for (int64_t m = first; m < last; ++m) {
            bool written = true;
            if (edge) {
                const int32_t row = static_cast<int32_t>(m / ctx->mcusPerRow);
                const int32_t col = static_cast<int32_t>(m % ctx->mcusPerRow);
                if (col == 0) {
                    for (int c = 0; c < nComp; ++c) {
                        const int half = 8 * ctx->components[c].v;
                        int16_t** rows = win.rows[c];
                        for (int y = 0; y < half; ++y) std::swap(rows[y], rows[half + y]);
                    }
                    if (row + 1 < ctx->mcuRows) {
                        DecodeMcuRow(ctx, win, row + 1, blocks, cursors.p, runMcus, mcuStep);
                    } else {
                        for (int c = 0; c < nComp; ++c) {
                            const int half = 8 * ctx->components[c].v;
                            int16_t** rows = win.rows[c];
                            for (int y = half; y < 2 * half; ++y)
                                std::memcpy(rows[y], rows[half - 1],
                                            sizeof(int16_t) * static_cast<size_t>(win.width[c]));
                        }
                    }
                }
                for (int i = 0; i < ctx->blocksPerMcu && written; ++i) {
                    const int c = ctx->mcuBlockComp[i];
                    const LjtComponent& cp = ctx->components[c];
                    const int b = ctx->mcuBlockSub[i];
                    const int by = b / cp.h, bx = b % cp.h;
                    const int16_t* const* rows = win.rows[c] + by * 8 + cp.shiftY;
                    int column = (col * cp.h + bx) * 8 + cp.shiftX;
                    alignas(16) int16_t blended[64];
                    const int16_t* blendedRows[8];
                    if (cp.phaseX || cp.phaseY) {
                        BlendPhase(rows, column, cp.phaseX, ctx->maxH, cp.phaseY, ctx->maxV,
                                   blended);
                        for (int y = 0; y < 8; ++y) blendedRows[y] = blended + 8 * y;
                        rows = blendedRows;
                        column = 0;
                    }
                    // Each block straight from the transform to the encoder.
                    if constexpr (Encoder::kMapped) {
                        ForwardDctBlock(rows, column, win.quant[c], &mappedBlocks[0]);
                        written = enc(bw, mappedBlocks[0], dcTab[i], acTab[i], c, pred[c]);
                    } else {
                        ForwardDctBlock(rows, column, win.quant[c], &blocks[0]);
                        written = enc(bw, blocks[0], dcTab[i], acTab[i], c, pred[c]);
                    }
                }
            } else if (mapped) {
                if constexpr (Encoder::kMapped) {
                    if (m == runEnd) {
                        const int64_t col = m % ctx->mcusPerRow;
                        int64_t n = ctx->mcusPerRow - col;
                        if (n > last - m) n = last - m;
                        if (n > runMcus) n = runMcus;
                        const int32_t rowStart = static_cast<int32_t>(m - col);
                        const int32_t sm = (ctx->derived ? ctx->mapMcu(ctx, rowStart) : rowStart) +
                                           static_cast<int32_t>(col) * mcuStep;
                        FetchParsedMcusMapped(parsed, cursors.p, sm, mcuStep, static_cast<int>(n),
                                              map, mappedBlocks);
                        runStart = m;
                        runEnd = m + n;
                    }
                    const LjtMappedBlock* mcu = mappedBlocks + (m - runStart) * ctx->blocksPerMcu;
                    for (int i = 0; i < ctx->blocksPerMcu && written; ++i) {
                        const int c = ctx->mcuBlockComp[i];
                        if (anyPastEdge && isPastEdge(m, i)) [[unlikely]] {
                            const LjtBlock dcOnly{pred[c], 0, {}};
                            written = enc(bw, dcOnly, dcTab[i], acTab[i], c, pred[c]);
                            continue;
                        }
                        written = enc(bw, mcu[mappedPos[i]], dcTab[i], acTab[i], c, pred[c]);
                    }
                }
            } else {
                ljt_get_mcu(ctx, static_cast<int32_t>(m), blocks);
                for (int i = 0; i < ctx->blocksPerMcu && written; ++i) {
                    const int c = ctx->mcuBlockComp[i];
                    if (anyPastEdge && isPastEdge(m, i)) [[unlikely]] {
                        blocks[i].dc = pred[c];
                        blocks[i].count = 0;
                    }
                    written = enc(bw, blocks[i], dcTab[i], acTab[i], c, pred[c]);
                }
            }
            if (!written) {
                result = LJT_ERR_HUFFMAN;
                break;
            }
            if (!prog.Mcu(m)) {
                result = LJT_ERR_CALLBACK;
                break;
            }
        }
        if (result != LJT_OK) break;
        bw.FlushBits();
        if (last < nMcu) {
            bw.Marker(0xD0 + rstNumber);
            rstNumber = (rstNumber + 1) & 7;
        }
    }
    bw.FlushChunk();
    if (result == LJT_OK && bw.failed) result = LJT_ERR_NOMEM;
    return result;
}

}  // namespace ljt_detail
