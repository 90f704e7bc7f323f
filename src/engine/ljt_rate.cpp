// Rate control: whole-scan rewrites that drop small high-frequency AC
// coefficients of the first component until the output fits. The first write
// drops nothing and measures what dropping would save per zig-zag position;
// each retry lowers a cutoff until the measured savings cover the excess.
#include "engine/ljt_engine.h"
#include "engine/ljt_scan_writer.h"

namespace {

using namespace ljt_detail;

struct RateEncoder {
    static constexpr bool kMapped = false;
    LjtRateState* st;

    bool operator()(LjtBitWriter& writer, const LjtBlock& b, const LjtHuffTable* dc,
                    const LjtHuffTable* ac, int component, int32_t& pred) const {
        LjtBitPutter bw(writer);
        const bool ok = Encode(bw, b, dc, ac, component, pred);
        bw.Save();
        return ok;
    }

  private:
    // Whether the table codes an entry of size after run zeros.
    static bool Codes(const LjtHuffTable* ac, int run, int size) {
        if (run > 15 && ac->ehufsi[0xF0] < 0) return false;
        return ac->ehufsi[(((run & 15) << 4) | size) & 0xFF] >= 0;
    }

    bool Encode(LjtBitPutter& bw, const LjtBlock& b, const LjtHuffTable* dc, const LjtHuffTable* ac,
                int component, int32_t& pred) const {
        if (!EncodeDc(bw, b.dc, dc, pred)) return false;
        int next = 1;
        // Entries dropped since the last one written. Tables built from the
        // picture's own counts may lack the longer runs that dropping makes;
        // then the dropped entries are written after all, with their runs.
        int dropped = -1, droppedNext = 0;
        auto undrop = [&](int upTo) {
            next = droppedNext;
            for (int j = dropped; j < upTo; ++j) {
                if (!EncodeAc(bw, b.coef[j].pos - next, b.coef[j], ac)) return false;
                next = b.coef[j].pos + 1;
            }
            dropped = -1;
            return true;
        };
        for (int i = 0; i < b.count; ++i) {
            const LjtCoef& e = b.coef[i];
            const int k = e.pos;
            if (component == 0) {
                int32_t v = Extend(e.bits, e.size);
                int32_t mag = v < 0 ? -v : v;
                bool droppable = mag <= st->threshold[k] && (!st->measured || k >= st->cutoff);
                if (droppable && st->measured) {
                    if (dropped < 0) {
                        dropped = i;
                        droppedNext = next;
                    }
                    continue;
                }
                if (droppable) {
                    const int run = k - next;
                    const int zrl = ac->ehufsi[0xF0] > 0 ? ac->ehufsi[0xF0] : 0;
                    int z = run > 15 ? (run / 16) * zrl : 0;
                    int sym = ((run % 16) << 4) | e.size;
                    int l = ac->ehufsi[sym] > 0 ? ac->ehufsi[sym] : 0;
                    st->saving[k] += (z + l + e.size + 4) / 8;
                }
            }
            if (dropped >= 0 && !Codes(ac, k - next, e.size) && !undrop(i)) return false;
            dropped = -1;
            if (!EncodeAc(bw, k - next, e, ac)) return false;
            next = k + 1;
        }
        if (dropped >= 0 && ac->ehufsi[0x00] < 0 && !undrop(b.count)) return false;
        return next >= 64 || EncodeEob(bw, ac);
    }
};

}  // namespace

void ljt_rate_init(LjtRateState* state) {
    *state = LjtRateState{};
}

int ljt_write_scan_rc(const LjtContext* ctx, COutputStream* out, LjtProgressFn progress, int step,
                      void* user, int32_t overshoot, LjtRateState* st) {
    if (!st->measured) {
        for (int k = 0; k < 64; ++k) st->threshold[k] = k / 4;
        st->cutoff = 64;
        st->carry = 0;
    } else {
        int64_t balance = static_cast<int64_t>(st->carry) - overshoot;
        st->cutoff -= 1;
        if (st->cutoff < 1) return LJT_ERR_RATE_CONTROL;
        if (st->cutoff <= 63)
            for (int k = st->cutoff; k <= 63; ++k) balance += st->saving[k];
        while (balance < 0 && st->cutoff > 1) {
            st->cutoff -= 1;
            balance += st->saving[st->cutoff];
        }
        st->carry = static_cast<int32_t>(-balance);
    }
    WriteSosHeader(ctx, out);
    RateEncoder enc{st};
    int r = WriteScanData(ctx, out, progress, step, user, enc);
    if (r == LJT_OK) st->measured = 1;
    return r;
}
