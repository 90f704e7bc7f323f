// ljt_transform and the MCU fetch of views: MCU map, block map and the
// coefficient rules of the eight operations.
//
// Transposition works on the run-length form: the zig-zag order visits each
// anti-diagonal in one go and transposition reverses it, so reversing each
// group of entries on one anti-diagonal keeps the ascending order without a
// sort.
#include <cstring>
#include <utility>

#include "jpegxform/ljt_engine.h"
#include "jpegxform/ljt_internal.h"

namespace {

using namespace ljt_detail;

// Output MCU m to source MCU, by opcode.
template <int kOp>
int32_t MapMcu(const LjtContext* view, int32_t m) {
    // The view's dimensions are already exchanged for opcodes 4 to 7, so m is split by the
    // output's row length, while the result is built with the source's row length c.
    const int32_t cOut = view->mcusPerRow, rOut = view->mcuRows;
    const int32_t c = view->source->mcusPerRow;
    const int32_t row = m / cOut, col = m % cOut;
    switch (kOp) {
        case 0:
            return m;
        case 1:
            return row * c + (cOut - 1 - col);
        case 2:
            return (rOut - 1 - row) * c + col;
        case 3:
            return (rOut - 1 - row) * c + (cOut - 1 - col);
        case 4:
            return col * c + row;
        case 5:
            return (cOut - 1 - col) * c + row;
        case 6:
            // For a source 3 MCUs wide and 2 high the view is 2 wide and 3 high. Output MCU 0 then
            // gives 0 * 3 + (3 - 1 - 0) = 2, the top right MCU of the source.
            return col * c + (rOut - 1 - row);
        default:
            return (cOut - 1 - col) * c + (rOut - 1 - row);
    }
}

// Per inversion selection, a bit per zig-zag position whose sign changes.
constexpr uint64_t InvertMask(int sel) {
    uint64_t m = 0;
    for (int k = 0; k < 64; ++k)
        if (kInvert[sel][k]) m |= uint64_t{1} << k;
    return m;
}

// The number of entries and their sizes stay the same; only positions and signs change. DC is
// copied as it is, because u and v are both 0 there and no selection inverts it. The two blocks
// must be distinct, since the transposing branch reads entries in another order than it writes
// them.
template <bool kTranspose, int kSel>
void MapBlock(const LjtBlock* src, LjtBlock* dst) {
    constexpr uint64_t kMask = InvertMask(kSel);
    dst->dc = src->dc;
    dst->count = src->count;
    const int n = src->count;
    if constexpr (!kTranspose) {
        for (int i = 0; i < n; ++i) {
            LjtCoef e = src->coef[i];
            // Flipping all bits of a magnitude field negates its value: 5 is 101 in 3 bits, and
            // 010 extends to -5. The size is unchanged.
            if ((kMask >> e.pos) & 1) e.bits = static_cast<uint16_t>(e.bits ^ ((1u << e.size) - 1));
            dst->coef[i] = e;
        }
    } else {
        // Transposition reverses each anti-diagonal, which the zig-zag order
        // visits in one go: reversing each group of entries that share an
        // anti-diagonal keeps the ascending order without a sort.
        int i = 0;
        while (i < n) {
            const int diag = kAntiDiagonal[src->coef[i].pos];
            int j = i + 1;
            while (j < n && kAntiDiagonal[src->coef[j].pos] == diag) ++j;
            // Entries at zig-zag positions 3 and 4 share diagonal 2 and move to 5 and 4. Taking
            // them from the back writes 4 first and then 5.
            for (int a = i, b = j - 1; b >= i; ++a, --b) {
                LjtCoef e = src->coef[b];
                e.pos = kTransposedZigzag[e.pos];
                // The mask is tested with the new position, so the sign rule refers to the
                // output's frequencies, after transposition.
                if ((kMask >> e.pos) & 1)
                    e.bits = static_cast<uint16_t>(e.bits ^ ((1u << e.size) - 1));
                dst->coef[a] = e;
            }
            i = j;
        }
    }
}

struct OpFns {
    LjtMapMcuFn mcu;
    LjtMapBlockFn block;
};

// Indexed by opcode, so the order must agree with the cases of MapMcu and SourceSubBlock. Opcodes
// 4 to 7 repeat the sign selections of 0 to 3 on top of a transposition.
constexpr OpFns kOps[8] = {
    {MapMcu<0>, MapBlock<false, kInvertNone>}, {MapMcu<1>, MapBlock<false, kInvertOddU>},
    {MapMcu<2>, MapBlock<false, kInvertOddV>}, {MapMcu<3>, MapBlock<false, kInvertOddUV>},
    {MapMcu<4>, MapBlock<true, kInvertNone>},  {MapMcu<5>, MapBlock<true, kInvertOddU>},
    {MapMcu<6>, MapBlock<true, kInvertOddV>},  {MapMcu<7>, MapBlock<true, kInvertOddUV>},
};

// Divisors must move with their coefficients. The entry at zig-zag position 1 takes the one from
// position 2 and the reverse; the copy in natural order keeps values from being overwritten before
// they are read.
void TransposeQuantTable(LjtQuantTable* q) {
    uint16_t natural[64];
    for (int k = 0; k < 64; ++k) natural[kNatural[k]] = q->entries[k];
    for (int k = 0; k < 64; ++k) {
        int n = kNatural[k];
        q->entries[k] = natural[(n % 8) * 8 + n / 8];
    }
}

// Source sub-block of output sub-block (bx, by), by opcode.
int SourceSubBlock(int op, int bx, int by, int hOut, int vOut, int hSrc) {
    // hOut and vOut are the view's sampling factors, hSrc the source's. With source blocks 2 x 1
    // and opcode 6 the view has 1 x 2, and its upper block gives 0 * 2 + (2 - 1 - 0) = 1, the
    // right source block.
    switch (op) {
        case 1:
            return by * hSrc + (hOut - 1 - bx);
        case 2:
            return (vOut - 1 - by) * hSrc + bx;
        case 3:
            return (vOut - 1 - by) * hSrc + (hOut - 1 - bx);
        case 4:
            return bx * hSrc + by;
        case 5:
            return (hOut - 1 - bx) * hSrc + by;
        case 6:
            return bx * hSrc + (vOut - 1 - by);
        case 7:
            return (hOut - 1 - bx) * hSrc + (vOut - 1 - by);
        default:
            return by * hOut + bx;
    }
}

}  // namespace

int ljt_transform(const LjtContext* source, int opcode, LjtContext* view) {
    if (!source->scanParsed) return LJT_ERR_BAD_SOURCE;
    if (opcode < 0 || opcode > 7) return LJT_ERR_BAD_OPCODE;

    // The view copies the tables and layout, but the stream and index pointers are cleared so that
    // FreeIndex on the view cannot free the source's arrays. It reaches the data through the
    // source pointer, so the source must outlive it. As scanParsed is copied too, a view can
    // itself be the source of another view.
    std::memcpy(view, source, sizeof *view);
    view->input = nullptr;
    view->mcuBitPos = nullptr;
    for (auto& p : view->dcAtMcu) p = nullptr;
    view->derived = 1;
    view->source = source;
    view->mapMcu = kOps[opcode].mcu;
    view->mapBlock = kOps[opcode].block;

    const bool transposing = opcode >= LJT_OP_TRANSPOSE;
    if (transposing) {
        std::swap(view->width, view->height);
        std::swap(view->maxH, view->maxV);
        for (auto& q : view->quantTables)
            if (q.present) TransposeQuantTable(&q);
        if (view->restartInterval == view->height) view->restartInterval = view->width;
        std::swap(view->mcusPerRow, view->mcuRows);
        for (int c = 0; c < view->numComponents; ++c) {
            LjtComponent& cp = view->components[c];
            std::swap(cp.h, cp.v);
            std::swap(cp.sampleWidth, cp.sampleHeight);
            std::swap(cp.blockWidth, cp.blockHeight);
        }
    }

    for (int c = 0; c < view->numComponents; ++c) {
        LjtComponent& cp = view->components[c];
        // Samples between the component's edge and the end of its last block. A mirrored axis
        // brings this padding to the front: a width of 45 in 6 blocks gives a shift of 3. The
        // sizes are read after the exchange above, so they are in output orientation.
        const int padX = cp.blockWidth * 8 - cp.sampleWidth;
        const int padY = cp.blockHeight * 8 - cp.sampleHeight;
        const bool sx = opcode == 1 || opcode == 3 || opcode == 5 || opcode == 7;
        const bool sy = opcode == 2 || opcode == 3 || opcode == 6 || opcode == 7;
        cp.shiftX = sx ? padX : 0;
        cp.shiftY = sy ? padY : 0;
    }

    // Where each component's group starts in the source MCU.
    int groupStart[LJT_MAX_COMPONENTS] = {0, 0, 0};
    // Blocks lie in the MCU in scan order, so a 2 x 2 component followed by two of 1 x 1 gives the
    // starts 0, 4 and 5.
    for (int j = 0, pos = 0; j < source->numComponents; ++j) {
        const LjtComponent& sc = source->components[source->scanOrder[j]];
        groupStart[source->scanOrder[j]] = pos;
        pos += sc.h * sc.v;
    }
    for (int i = 0; i < view->blocksPerMcu; ++i) {
        const int c = view->mcuBlockComp[i];
        const int b = view->mcuBlockSub[i];
        const LjtComponent& vc = view->components[c];
        // Exchanging h and v leaves their product unchanged, so the copied block list still fits;
        // only the split of b into column and row uses the view's h.
        const int bx = b % vc.h, by = b / vc.h;
        if (opcode == LJT_OP_COPY) {
            view->srcBlockPos[i] = i;
        } else {
            view->srcBlockPos[i] =
                groupStart[c] + SourceSubBlock(opcode, bx, by, vc.h, vc.v, source->components[c].h);
        }
    }
    return LJT_OK;
}

int ljt_enable_edge_fix(LjtContext* ctx) {
    ctx->edgeFixEnabled = 1;
    return LJT_OK;
}

// A view asks its source for the mapped MCU and transforms the result, so a chain of views
// recurses down to the parsed context. The caller provides room for blocksPerMcu blocks.
void ljt_get_mcu(const LjtContext* ctx, int32_t m, LjtBlock* blocks) {
    if (!ctx->derived) {
        FetchParsedMcu(ctx, m, blocks);
        return;
    }
    LjtBlock src[LJT_MAX_BLOCKS_PER_MCU];
    ljt_get_mcu(ctx->source, ctx->mapMcu(ctx, m), src);
    for (int i = 0; i < ctx->blocksPerMcu; ++i)
        ctx->mapBlock(&src[ctx->srcBlockPos[i]], &blocks[i]);
}
