// Table segment writers, EOI and the plain scan writer. Tables are written
// with the input's division into segments and their order, from the view's
// contents (quantisation tables transposed where the axes swap).
#include "engine/ljt_coef_store.h"
#include "engine/ljt_engine.h"
#include "engine/ljt_scan_writer.h"

namespace {

using namespace ljt_detail;

// Writes the JPEG marker segments and the scan of a context to an output stream. The segment
// writers stand alone and read nothing but the context, so a view's swapped sizes, transposed
// tables and rebuilt Huffman codes come out without special cases here. For the scan,
// ljt_write_scan puts out the SOS header and then hands a PlainEncoder to WriteScanData, which
// codes blocks through it. Segment lengths are computed before their contents, so both must count
// the same bytes.
void PutWord(COutputStream* out, int v) {
    out->PutByte(static_cast<unsigned char>((v >> 8) & 0xFF));
    out->PutByte(static_cast<unsigned char>(v & 0xFF));
}

// Has the same call interface as CountingEncoder in the table resolver, and forms runs and the
// end-of-block symbol the same way; the symbols counted there are the ones coded here.
struct PlainEncoder {
    static constexpr bool kMapped = true;

    bool operator()(LjtBitWriter& writer, const LjtMappedBlock& b, const LjtHuffTable* dc,
                    const LjtHuffTable* ac, int /*component*/, int32_t& pred) const {
        LjtBitPutter bw(writer);
        const bool ok = Encode(bw, b, dc, ac, pred);
        // The putter works on its own bit state, so it is saved back before returning, also when
        // Encode failed.
        bw.Save();
        return ok;
    }

    bool operator()(LjtBitWriter& writer, const LjtBlock& b, const LjtHuffTable* dc,
                    const LjtHuffTable* ac, int /*component*/, int32_t& pred) const {
        LjtBitPutter bw(writer);
        const bool ok = Encode(bw, b, dc, ac, pred);
        bw.Save();
        return ok;
    }

  private:
    static bool Encode(LjtBitPutter& bw, const LjtMappedBlock& b, const LjtHuffTable* dc,
                       const LjtHuffTable* ac, int32_t& pred) {
        if (!EncodeDc(bw, b.dc, dc, pred)) return false;
        int next = 1;
        // Clearing the lowest set bit visits the positions in ascending order. With bits 1 and 5
        // set, the runs are 0 and 5 - 2 = 3, and next ends at 6.
        for (uint64_t occupied = b.occupied; occupied; occupied &= occupied - 1) {
            const int pos = __builtin_ctzll(occupied);
            if (!EncodeAcSlot(bw, pos - next, b.slot[pos], ac)) return false;
            next = pos + 1;
        }
        // A coefficient at position 63 leaves next at 64; the block is then full and takes no
        // end-of-block code.
        return next >= 64 || EncodeEob(bw, ac);
    }

    static bool Encode(LjtBitPutter& bw, const LjtBlock& b, const LjtHuffTable* dc,
                       const LjtHuffTable* ac, int32_t& pred) {
        if (!EncodeDc(bw, b.dc, dc, pred)) return false;
        int next = 1;
        for (int i = 0; i < b.count; ++i) {
            const uint32_t w = CoefWord(b.coef[i]);
            // The low byte of the word is the zig-zag position. Entries must be in ascending
            // order, or the run would turn negative.
            const int pos = static_cast<int>(w & 0xFF);
            if (!EncodeAcWord(bw, pos - next, w, ac)) return false;
            next = pos + 1;
        }
        return next >= 64 || EncodeEob(bw, ac);
    }
};

}  // namespace

namespace ljt_detail {

void WriteSosHeader(const LjtContext* ctx, COutputStream* out) {
    out->PutByte(0xFF);
    out->PutByte(0xDA);
    // Three components give 12: two length bytes, the count, two bytes per component and the three
    // closing bytes.
    PutWord(out, 2 * ctx->numComponents + 6);
    out->PutByte(static_cast<unsigned char>(ctx->numComponents));
    for (int j = 0; j < ctx->numComponents; ++j) {
        // Components follow the scan's order here, while the frame header lists them in storage
        // order.
        const LjtComponent& c = ctx->components[ctx->scanOrder[j]];
        out->PutByte(static_cast<unsigned char>(c.id));
        out->PutByte(static_cast<unsigned char>(c.dcTableId * 16 + c.acTableId));
    }
    // Spectral selection 0 to 63 with no successive approximation: one scan carries whole blocks.
    out->PutByte(0x00);
    out->PutByte(0x3F);
    out->PutByte(0x00);
}

}  // namespace ljt_detail

void ljt_write_dqt(const LjtContext* ctx, COutputStream* out) {
    int def = 0;
    for (int s = 0; s < ctx->dqtSegmentCount; ++s) {
        const int n = ctx->tablesPerDqt[s];
        int len = 2;
        for (int i = 0; i < n; ++i) {
            const LjtQuantTable& q = ctx->quantTables[ctx->quantTableOrder[def + i]];
            // One id byte plus 64 entries of one or two bytes. Absent tables are left out here and
            // in the loop below, which keeps the length true.
            if (q.present) len += q.precision ? 129 : 65;
        }
        out->PutByte(0xFF);
        out->PutByte(0xDB);
        PutWord(out, len);
        for (int i = 0; i < n; ++i) {
            const int id = ctx->quantTableOrder[def + i];
            const LjtQuantTable& q = ctx->quantTables[id];
            if (!q.present) continue;
            out->PutByte(static_cast<unsigned char>(q.precision * 16 + id));
            for (int k = 0; k < 64; ++k) {
                if (q.precision)
                    PutWord(out, q.entries[k]);
                else
                    out->PutByte(static_cast<unsigned char>(q.entries[k]));
            }
        }
        // Moves past absent tables too, since they hold a place in the order list.
        def += n;
    }
}

void ljt_write_sof(const LjtContext* ctx, COutputStream* out) {
    out->PutByte(0xFF);
    out->PutByte(static_cast<unsigned char>(ctx->sofMarker));
    PutWord(out, 3 * ctx->numComponents + 8);
    out->PutByte(8);
    PutWord(out, ctx->height);
    PutWord(out, ctx->width);
    out->PutByte(static_cast<unsigned char>(ctx->numComponents));
    for (int i = 0; i < ctx->numComponents; ++i) {
        const LjtComponent& c = ctx->components[i];
        out->PutByte(static_cast<unsigned char>(c.id));
        out->PutByte(static_cast<unsigned char>(c.h * 16 + c.v));
        out->PutByte(static_cast<unsigned char>(c.quantId));
    }
}

void ljt_write_dht(const LjtContext* ctx, COutputStream* out) {
    int def = 0;
    for (int s = 0; s < ctx->dhtSegmentCount; ++s) {
        const int n = ctx->tablesPerDht[s];
        int len = 2;
        for (int i = 0; i < n; ++i) {
            const LjtHuffRef& r = ctx->huffTableOrder[def + i];
            const LjtHuffTable& t = r.tableClass ? ctx->acTables[r.id] : ctx->dcTables[r.id];
            // One class and id byte, 16 length counts, then the symbols: 12 symbols add 29.
            // Readers derive the symbol count from bits, so symbolCount must equal their sum.
            len += 17 + t.symbolCount;
        }
        out->PutByte(0xFF);
        out->PutByte(0xC4);
        PutWord(out, len);
        for (int i = 0; i < n; ++i) {
            const LjtHuffRef& r = ctx->huffTableOrder[def + i];
            const LjtHuffTable& t = r.tableClass ? ctx->acTables[r.id] : ctx->dcTables[r.id];
            out->PutByte(static_cast<unsigned char>(r.tableClass * 16 + r.id));
            for (int l = 1; l <= 16; ++l) out->PutByte(t.bits[l]);
            for (int k = 0; k < t.symbolCount; ++k) out->PutByte(t.huffval[k]);
        }
        def += n;
    }
}

void ljt_write_dri(const LjtContext* ctx, COutputStream* out) {
    if (ctx->restartInterval <= 0) return;
    out->PutByte(0xFF);
    out->PutByte(0xDD);
    out->PutByte(0x00);
    out->PutByte(0x04);
    PutWord(out, ctx->restartInterval);
}

void ljt_write_eoi(const LjtContext* /*ctx*/, COutputStream* out) {
    out->PutByte(0xFF);
    out->PutByte(0xD9);
}

int ljt_write_scan(const LjtContext* ctx, COutputStream* out, LjtProgressFn progress, int step,
                   void* user) {
    // Views copy this pointer from their source, so a turned view of a stored picture takes this
    // path too.
    if (ctx->coefStore) return WriteCoefficientScans(ctx, out, progress, step, user);
    WriteSosHeader(ctx, out);
    PlainEncoder enc;
    return WriteScanData(ctx, out, progress, step, user, enc);
}
