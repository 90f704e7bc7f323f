// The Huffman tables of a view: the source's where they can code the turned
// picture, else tables built from its own symbol counts.
//
// A complete source table codes anything and is kept as it is. Tables with
// holes (an optimizer's, built from the source's statistics) are kept when the
// view's symbols all have codes in them. Otherwise a counting pass runs the
// scan writer over the view without output, and those tables are rebuilt from
// the counts; where the edge path may re-quantise the picture, every symbol
// that re-quantised blocks may need gets a code as well.
#include <memory>
#include <new>

#include "engine/ljt_scan_writer.h"

namespace ljt_detail {

namespace {

struct SymbolCounts {
    uint64_t dc[LJT_NUM_HUFF_TABLES][256];
    uint64_t ac[LJT_NUM_HUFF_TABLES][256];
};

// The scan writer's encoder, counting the symbols each block would take.
struct CountingEncoder {
    static constexpr bool kMapped = true;
    const LjtContext* ctx;
    SymbolCounts* counts;

    static int Category(int32_t diff) {
        const uint32_t mag = static_cast<uint32_t>(diff < 0 ? -static_cast<int64_t>(diff) : diff);
        return MagnitudeBits(mag);
    }
    void Dc(const LjtHuffTable* dc, int32_t value, int32_t& pred) const {
        const int32_t diff =
            static_cast<int32_t>(static_cast<uint32_t>(value) - static_cast<uint32_t>(pred));
        pred = value;
        const int s = Category(diff);
        counts->dc[dc - ctx->dcTables][s > 15 ? 15 : s]++;
    }
    void Ac(uint64_t* ac, int run, int size) const {
        for (; run > 15; run -= 16) ac[0xF0]++;
        ac[((run << 4) | size) & 0xFF]++;
    }

    bool operator()(LjtBitWriter&, const LjtMappedBlock& b, const LjtHuffTable* dc,
                    const LjtHuffTable* ac, int, int32_t& pred) const {
        Dc(dc, b.dc, pred);
        uint64_t* acCounts = counts->ac[ac - ctx->acTables];
        int next = 1;
        for (uint64_t occupied = b.occupied; occupied; occupied &= occupied - 1) {
            const int pos = __builtin_ctzll(occupied);
            Ac(acCounts, pos - next, static_cast<int>(b.slot[pos] >> 16) & 15);
            next = pos + 1;
        }
        if (next < 64) acCounts[0x00]++;
        return true;
    }

    bool operator()(LjtBitWriter&, const LjtBlock& b, const LjtHuffTable* dc,
                    const LjtHuffTable* ac, int, int32_t& pred) const {
        Dc(dc, b.dc, pred);
        uint64_t* acCounts = counts->ac[ac - ctx->acTables];
        int next = 1;
        for (int i = 0; i < b.count; ++i) {
            Ac(acCounts, b.coef[i].pos - next, b.coef[i].size & 15);
            next = b.coef[i].pos + 1;
        }
        if (next < 64) acCounts[0x00]++;
        return true;
    }
};

// Gives every symbol of the completeness test a count, so that it gets a code.
void AddCompletenessFloor(uint64_t* counts, int tableClass) {
    if (tableClass == 0) {
        for (int s = 0; s <= 11; ++s)
            if (counts[s] == 0) counts[s] = 1;
        return;
    }
    if (counts[0x00] == 0) counts[0x00] = 1;
    if (counts[0xF0] == 0) counts[0xF0] = 1;
    for (int r = 0; r < 16; ++r)
        for (int s = 1; s <= 10; ++s)
            if (counts[r * 16 + s] == 0) counts[r * 16 + s] = 1;
}

bool CodesAll(const LjtHuffTable& t, const uint64_t* counts) {
    for (int sym = 0; sym < 256; ++sym)
        if (counts[sym] != 0 && t.ehufsi[sym] < 0) return false;
    return true;
}

}  // namespace

int ResolveHuffTables(LjtContext* view) {
    // Pictures decoded whole are written with tables of their own.
    if (view->coefStore) return LJT_OK;
    bool usedDc[LJT_NUM_HUFF_TABLES] = {}, usedAc[LJT_NUM_HUFF_TABLES] = {};
    bool allComplete = true;
    bool shifted = false;
    for (int c = 0; c < view->numComponents; ++c) {
        const LjtComponent& cp = view->components[c];
        usedDc[cp.dcTableId] = usedAc[cp.acTableId] = true;
        allComplete = allComplete && view->dcTables[cp.dcTableId].complete &&
                      view->acTables[cp.acTableId].complete;
        shifted = shifted || cp.shiftX != 0 || cp.shiftY != 0;
    }
    if (allComplete) return LJT_OK;

    std::unique_ptr<SymbolCounts> counts(new (std::nothrow) SymbolCounts());
    if (!counts) return LJT_ERR_NOMEM;
    DiscardStream discard;
    CountingEncoder enc{view, counts.get()};
    // The count runs the plain path, also where the edge-corrected path will
    // write the picture: its blocks hold the same content a few samples away,
    // with much the same statistics, at a fraction of the cost (counting the
    // edge path itself saves some 0.3 % of the size and costs half the time
    // of the whole turn).
    const int32_t edgeFix = view->edgeFixEnabled;
    view->edgeFixEnabled = 0;
    const int r = WriteScanData(view, &discard, nullptr, 0, nullptr, enc);
    view->edgeFixEnabled = edgeFix;
    if (r != LJT_OK) return r;

    // The source's tables are kept where together they code the turned
    // picture. Otherwise every one with holes is rebuilt, not only those that
    // lack a code: an optimizer fitted them to the source's statistics.
    bool suffice = !shifted;
    for (int id = 0; id < LJT_NUM_HUFF_TABLES; ++id) {
        if (usedDc[id] && !view->dcTables[id].complete)
            suffice = suffice && CodesAll(view->dcTables[id], counts->dc[id]);
        if (usedAc[id] && !view->acTables[id].complete)
            suffice = suffice && CodesAll(view->acTables[id], counts->ac[id]);
    }
    if (suffice) return LJT_OK;
    for (int id = 0; id < LJT_NUM_HUFF_TABLES; ++id) {
        for (int tableClass = 0; tableClass < 2; ++tableClass) {
            if (!(tableClass ? usedAc[id] : usedDc[id])) continue;
            LjtHuffTable& t = tableClass ? view->acTables[id] : view->dcTables[id];
            if (t.complete) continue;
            uint64_t* n = tableClass ? counts->ac[id] : counts->dc[id];
            // Where the edge path may re-quantise, any symbol may turn up.
            if (shifted) AddCompletenessFloor(n, tableClass);
            BuildHuffTable(&t, tableClass, n);
        }
    }
    return LJT_OK;
}

}  // namespace ljt_detail

int ljt_recodes(const LjtContext* ctx) {
    return ljt_detail::UsesEdgePath(ctx) ? 1 : 0;
}

int ljt_optimize_tables(LjtContext* view) {
    using namespace ljt_detail;
    view->smallestCoding = 1;
    if (view->coefStore || (view->derived && view->source && view->source->coefStore))
        return LJT_OK;
    std::unique_ptr<SymbolCounts> counts(new (std::nothrow) SymbolCounts());
    if (!counts) return LJT_ERR_NOMEM;
    DiscardStream discard;
    CountingEncoder enc{view, counts.get()};
    // The very blocks the writer will code, through the edge path where it runs.
    const int r = WriteScanData(view, &discard, nullptr, 0, nullptr, enc);
    if (r != LJT_OK) return r;
    bool usedDc[LJT_NUM_HUFF_TABLES] = {}, usedAc[LJT_NUM_HUFF_TABLES] = {};
    for (int c = 0; c < view->numComponents; ++c) {
        usedDc[view->components[c].dcTableId] = true;
        usedAc[view->components[c].acTableId] = true;
    }
    for (int id = 0; id < LJT_NUM_HUFF_TABLES; ++id) {
        if (usedDc[id]) BuildHuffTable(&view->dcTables[id], 0, counts->dc[id]);
        if (usedAc[id]) BuildHuffTable(&view->acTables[id], 1, counts->ac[id]);
    }
    return LJT_OK;
}
