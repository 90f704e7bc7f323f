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
    bool Encode(LjtBitPutter& bw, const LjtBlock& b, const LjtHuffTable* dc, const LjtHuffTable* ac,
                int component, int32_t& pred) const {
        if (!EncodeDc(bw, b.dc, dc, pred)) return false;
        int next = 1;
        for (int i = 0; i < b.count; ++i) {
            const LjtCoef& e = b.coef[i];
            const int k = e.pos;
            if (component == 0) {
                int32_t v = Extend(e.bits, e.size);
                int32_t mag = v < 0 ? -v : v;
                bool droppable = mag <= st->threshold[k] && (!st->measured || k >= st->cutoff);
                if (droppable && st->measured) continue;
                if (droppable) {
                    const int run = k - next;
                    int z = run > 15 ? (run / 16) * ac->ehufsi[0xF0] : 0;
                    int sym = ((run % 16) << 4) | e.size;
                    int l = ac->ehufsi[sym];
                    st->saving[k] += (z + l + e.size + 4) / 8;
                }
            }
            if (!EncodeAc(bw, k - next, e, ac)) return false;
            next = k + 1;
        }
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
