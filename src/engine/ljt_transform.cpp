// ljt_transform and the MCU fetch of views: MCU map, block map and the
// coefficient rules of the eight operations.
//
// Transposition works on the run-length form: each entry goes to the slot of
// its transposed zig-zag position and a 64-bit mask of the occupied slots
// gives them back in ascending order, without a sort and without a branch on
// the data. The scan writer uses the same rule as a table (CoefMapOf) to
// apply it while decoding.
#include <cstring>
#include <utility>

#include "engine/ljt_engine.h"
#include "engine/ljt_coef_store.h"
#include "engine/ljt_internal.h"

namespace {

using namespace ljt_detail;

// Output MCU m to source MCU, by opcode.
template <int kOp>
int32_t MapMcu(const LjtContext* view, int32_t m) {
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

// The entry's word with its position replaced by pos and, when the position
// changes sign, its size bits complemented; no branch on the data.
template <uint64_t kMask>
inline uint32_t MovedWord(uint32_t w, uint32_t pos) {
    const uint32_t size = (w >> 8) & 0xFF;
    const uint32_t flip = (0u - static_cast<uint32_t>((kMask >> pos) & 1)) & ((1u << size) - 1);
    return ((w & 0xFFFFFF00u) | pos) ^ (flip << 16);
}

template <bool kTranspose, int kSel>
void MapBlock(const LjtBlock* src, LjtBlock* dst) {
    constexpr uint64_t kMask = InvertMask(kSel);
    dst->dc = src->dc;
    dst->count = src->count;
    const int n = src->count;
    if constexpr (!kTranspose) {
        for (int i = 0; i < n; ++i) {
            const uint32_t w = CoefWord(src->coef[i]);
            StoreCoef(&dst->coef[i], MovedWord<kMask>(w, w & 63));
        }
    } else {
        // Each entry goes to the slot of its transposed position; the set
        // bits of a 64-bit mask then give them back in ascending order.
        uint32_t slot[64];
        uint64_t occupied = 0;
        for (int i = 0; i < n; ++i) {
            const uint32_t w = CoefWord(src->coef[i]);
            const uint32_t pos = kTransposedZigzag[w & 63];
            slot[pos] = MovedWord<kMask>(w, pos);
            occupied |= uint64_t{1} << pos;
        }
        LjtCoef* out = dst->coef;
        while (occupied) {
            StoreCoef(out++, slot[__builtin_ctzll(occupied)]);
            occupied &= occupied - 1;
        }
    }
}

struct OpFns {
    LjtMapMcuFn mcu;
    LjtMapBlockFn block;
};

constexpr OpFns kOps[8] = {
    {MapMcu<0>, MapBlock<false, kInvertNone>}, {MapMcu<1>, MapBlock<false, kInvertOddU>},
    {MapMcu<2>, MapBlock<false, kInvertOddV>}, {MapMcu<3>, MapBlock<false, kInvertOddUV>},
    {MapMcu<4>, MapBlock<true, kInvertNone>},  {MapMcu<5>, MapBlock<true, kInvertOddU>},
    {MapMcu<6>, MapBlock<true, kInvertOddV>},  {MapMcu<7>, MapBlock<true, kInvertOddUV>},
};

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

// A turned component's samples lie size x h / max samples from the far
// edge of its grid; the fraction past whole samples, in 1/max of a sample,
// is what an integer shift leaves over.
int32_t Phase(int32_t size, int32_t h, int32_t max) {
    const int64_t rest = int64_t{size} * h % max;
    return rest == 0 ? 0 : static_cast<int32_t>(max - rest);
}

}  // namespace

namespace ljt_detail {

void CoefMapOfOpcode(int op, LjtCoefMap* map) {
    static constexpr int kSel[8] = {kInvertNone, kInvertOddU, kInvertOddV, kInvertOddUV,
                                    kInvertNone, kInvertOddU, kInvertOddV, kInvertOddUV};
    const uint64_t invert = InvertMask(kSel[op]);
    for (int k = 0; k < 64; ++k) {
        const uint32_t pos = op >= LJT_OP_TRANSPOSE ? kTransposedZigzag[k] : k;
        map->rule[k] = pos | (((invert >> pos) & 1) ? 0x80000000u : 0u);
    }
}

bool CoefMapOf(const LjtContext* ctx, LjtCoefMap* map) {
    int op = 0;
    if (ctx->derived) {
        if (!ctx->source || ctx->source->derived) return false;
        op = -1;
        for (int i = 0; i < 8; ++i)
            if (ctx->mapBlock == kOps[i].block) op = i;
        if (op < 0) return false;
    }
    CoefMapOfOpcode(op, map);
    return true;
}

}  // namespace ljt_detail

int ljt_transform(const LjtContext* source, int opcode, LjtContext* view) {
    if (!source->scanParsed) return LJT_ERR_BAD_SOURCE;
    if (opcode < 0 || opcode > 7) return LJT_ERR_BAD_OPCODE;

    std::memcpy(view, source, sizeof *view);
    view->input = nullptr;
    view->mcuBitPos = nullptr;
    for (auto& p : view->dcAtMcu) p = nullptr;
    view->heldMcus = nullptr;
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
        const int padX = cp.blockWidth * 8 - cp.sampleWidth;
        const int padY = cp.blockHeight * 8 - cp.sampleHeight;
        const bool sx = opcode == 1 || opcode == 3 || opcode == 5 || opcode == 7;
        const bool sy = opcode == 2 || opcode == 3 || opcode == 6 || opcode == 7;
        cp.shiftX = sx ? padX : 0;
        cp.shiftY = sy ? padY : 0;
        // The whole turned grid is shift + phase / max samples wider than the
        // picture's (width x h / maxH), of which padX is the whole part.
        cp.phaseX = sx ? Phase(view->width, cp.h, view->maxH) : 0;
        cp.phaseY = sy ? Phase(view->height, cp.v, view->maxV) : 0;
    }

    // Where each component's group starts in the source MCU.
    int groupStart[LJT_MAX_COMPONENTS] = {0, 0, 0};
    for (int j = 0, pos = 0; j < source->numComponents; ++j) {
        const LjtComponent& sc = source->components[source->scanOrder[j]];
        groupStart[source->scanOrder[j]] = pos;
        pos += sc.h * sc.v;
    }
    for (int i = 0; i < view->blocksPerMcu; ++i) {
        const int c = view->mcuBlockComp[i];
        const int b = view->mcuBlockSub[i];
        const LjtComponent& vc = view->components[c];
        const int bx = b % vc.h, by = b / vc.h;
        if (opcode == LJT_OP_COPY) {
            view->srcBlockPos[i] = i;
        } else {
            view->srcBlockPos[i] =
                groupStart[c] + SourceSubBlock(opcode, bx, by, vc.h, vc.v, source->components[c].h);
        }
    }
    // Tables that can code the turned picture.
    return ResolveHuffTables(view);
}

int ljt_enable_edge_fix(LjtContext* ctx) {
    ctx->edgeFixEnabled = 1;
    return LJT_OK;
}

int ljt_trim_edges(LjtContext* view) {
    if (!view->derived) return LJT_ERR_BAD_SOURCE;
    int op = -1;
    for (int i = 0; i < 8; ++i)
        if (view->mapMcu == kOps[i].mcu) op = i;
    if (op < 0) return LJT_ERR_BAD_SOURCE;
    // The edges that the operation moves to the left and to the top; the
    // others stay where a decoder crops them.
    const bool trimX = op == 1 || op == 3 || op == 5 || op == 7;
    const bool trimY = op == 2 || op == 3 || op == 6 || op == 7;
    const int32_t mcuWidth = view->maxH * 8, mcuHeight = view->maxV * 8;
    const bool cutX = trimX && view->width % mcuWidth != 0 && view->width > mcuWidth;
    const bool cutY = trimY && view->height % mcuHeight != 0 && view->height > mcuHeight;
    if (cutX) {
        view->mcusPerRow = view->width / mcuWidth;
        view->width = view->mcusPerRow * mcuWidth;
    }
    if (cutY) {
        view->mcuRows = view->height / mcuHeight;
        view->height = view->mcuRows * mcuHeight;
    }
    // Whole MCUs are left on a cut axis: nothing there to shift.
    for (int c = 0; c < view->numComponents; ++c) {
        LjtComponent& cp = view->components[c];
        if (cutX) {
            cp.blockWidth = view->mcusPerRow * cp.h;
            cp.sampleWidth = cp.blockWidth * 8;
            cp.shiftX = 0;
            cp.phaseX = 0;
        }
        if (cutY) {
            cp.blockHeight = view->mcuRows * cp.v;
            cp.sampleHeight = cp.blockHeight * 8;
            cp.shiftY = 0;
            cp.phaseY = 0;
        }
    }
    return LJT_OK;
}

void ljt_get_mcu(const LjtContext* ctx, int32_t m, LjtBlock* blocks) {
    if (!ctx->derived) {
        if (ctx->coefStore)
            FetchStoredMcu(ctx, m, blocks);
        else
            FetchParsedMcu(ctx, m, blocks);
        return;
    }
    LjtBlock src[LJT_MAX_BLOCKS_PER_MCU];
    ljt_get_mcu(ctx->source, ctx->mapMcu(ctx, m), src);
    for (int i = 0; i < ctx->blocksPerMcu; ++i)
        ctx->mapBlock(&src[ctx->srcBlockPos[i]], &blocks[i]);
}
