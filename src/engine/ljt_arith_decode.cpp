// The arithmetic (QM-coder) decoding of sequential and progressive scans:
// the adaptive binary decoder with its probability estimation table, and the
// decision trees of DC differences, AC coefficients and their refinements,
// with the DC conditioning bounds (L, U) and the AC split (Kx) of DAC.
#include <cstring>

#include "engine/ljt_coef_scan.h"

namespace ljt_detail {

namespace {

// Probability estimation: Qe, next state after an LPS, after an MPS, and
// whether an LPS exchanges the meaning of the MPS.
struct QeEntry {
    uint16_t qe;
    uint8_t nextLps;
    uint8_t nextMps;
    uint8_t switchMps;
};

// States refer to one another by index. A zeroed bin starts at state 0 and later takes only
// nextLps or nextMps values, which stay at 112 or below, so the seven-bit index cannot leave the
// table.
constexpr QeEntry kQe[113] = {
    {0x5A1D, 1, 1, 1},     {0x2586, 14, 2, 0},    {0x1114, 16, 3, 0},    {0x080B, 18, 4, 0},
    {0x03D8, 20, 5, 0},    {0x01DA, 23, 6, 0},    {0x00E5, 25, 7, 0},    {0x006F, 28, 8, 0},
    {0x0036, 30, 9, 0},    {0x001A, 33, 10, 0},   {0x000D, 35, 11, 0},   {0x0006, 9, 12, 0},
    {0x0003, 10, 13, 0},   {0x0001, 12, 13, 0},   {0x5A7F, 15, 15, 1},   {0x3F25, 36, 16, 0},
    {0x2CF2, 38, 17, 0},   {0x207C, 39, 18, 0},   {0x17B9, 40, 19, 0},   {0x1182, 42, 20, 0},
    {0x0CEF, 43, 21, 0},   {0x09A1, 45, 22, 0},   {0x072F, 46, 23, 0},   {0x055C, 48, 24, 0},
    {0x0406, 49, 25, 0},   {0x0303, 51, 26, 0},   {0x0240, 52, 27, 0},   {0x01B1, 54, 28, 0},
    {0x0144, 56, 29, 0},   {0x00F5, 57, 30, 0},   {0x00B7, 59, 31, 0},   {0x008A, 60, 32, 0},
    {0x0068, 62, 33, 0},   {0x004E, 63, 34, 0},   {0x003B, 32, 35, 0},   {0x002C, 33, 9, 0},
    {0x5AE1, 37, 37, 1},   {0x484C, 64, 38, 0},   {0x3A0D, 65, 39, 0},   {0x2EF1, 67, 40, 0},
    {0x261F, 68, 41, 0},   {0x1F33, 69, 42, 0},   {0x19A8, 70, 43, 0},   {0x1518, 72, 44, 0},
    {0x1177, 73, 45, 0},   {0x0E74, 74, 46, 0},   {0x0BFB, 75, 47, 0},   {0x09F8, 77, 48, 0},
    {0x0861, 78, 49, 0},   {0x0706, 79, 50, 0},   {0x05CD, 48, 51, 0},   {0x04DE, 50, 52, 0},
    {0x040F, 50, 53, 0},   {0x0363, 51, 54, 0},   {0x02D4, 52, 55, 0},   {0x025C, 53, 56, 0},
    {0x01F8, 54, 57, 0},   {0x01A4, 55, 58, 0},   {0x0160, 56, 59, 0},   {0x0125, 57, 60, 0},
    {0x00F6, 58, 61, 0},   {0x00CB, 59, 62, 0},   {0x00AB, 61, 63, 0},   {0x008F, 61, 32, 0},
    {0x5B12, 65, 65, 1},   {0x4D04, 80, 66, 0},   {0x412C, 81, 67, 0},   {0x37D8, 82, 68, 0},
    {0x2FE8, 83, 69, 0},   {0x293C, 84, 70, 0},   {0x2379, 86, 71, 0},   {0x1EDF, 87, 72, 0},
    {0x1AA9, 87, 73, 0},   {0x174E, 72, 74, 0},   {0x1424, 72, 75, 0},   {0x119C, 74, 76, 0},
    {0x0F6B, 74, 77, 0},   {0x0D51, 75, 78, 0},   {0x0BB6, 77, 79, 0},   {0x0A40, 77, 48, 0},
    {0x5832, 80, 81, 1},   {0x4D1C, 88, 82, 0},   {0x438E, 89, 83, 0},   {0x3BDD, 90, 84, 0},
    {0x34EE, 91, 85, 0},   {0x2EAE, 92, 86, 0},   {0x299A, 93, 87, 0},   {0x2516, 86, 71, 0},
    {0x5570, 88, 89, 1},   {0x4CA9, 95, 90, 0},   {0x44D9, 96, 91, 0},   {0x3E22, 97, 92, 0},
    {0x3824, 99, 93, 0},   {0x32B4, 99, 94, 0},   {0x2E17, 93, 86, 0},   {0x56A8, 95, 96, 1},
    {0x4F46, 101, 97, 0},  {0x47E5, 102, 98, 0},  {0x41CF, 103, 99, 0},  {0x3C3D, 104, 100, 0},
    {0x375E, 99, 93, 0},   {0x5231, 105, 102, 0}, {0x4C0F, 106, 103, 0}, {0x4639, 107, 104, 0},
    {0x415E, 103, 99, 0},  {0x5627, 105, 106, 1}, {0x50E7, 108, 107, 0}, {0x4B85, 109, 103, 0},
    {0x5597, 110, 109, 0}, {0x504F, 111, 107, 0}, {0x5A10, 110, 111, 1}, {0x5522, 112, 109, 0},
    {0x59EB, 112, 111, 1},
};

// A statistics bin: state index in bits 0-6, the MPS in bit 7.
using Bin = uint8_t;

// The upper 16 bits of c_ hold the code value relative to the current interval and a_ holds the
// interval's size. Between decisions c_ >> 16 stays below a_, and a_ lies between 0x8000 and
// 0x10000.
class QmDecoder {
  public:
    explicit QmDecoder(ScanBytes& bytes) : bytes_(bytes) {}

    // Two bytes fill the upper half of c_: 0x12 then 0x34 give 0x12340000. With ct_ at 0, the
    // first renormalisation shift fetches the third byte.
    void Init() {
        c_ = 0;
        ByteIn();
        c_ <<= 8;
        ByteIn();
        c_ <<= 8;
        ct_ = 0;
        a_ = 0x10000;
    }

    int Decode(Bin* bin) {
        const int index = *bin & 0x7F;
        const int mps = *bin >> 7;
        const QeEntry& e = kQe[index];
        const uint32_t qe = e.qe;
        // The MPS normally gets the lower a_ - qe of the interval and the LPS the upper qe. From
        // a_ = 0x10000 in state 0, a_ becomes 0xA5E3, and a code value below that returns the MPS
        // with the bin unchanged.
        a_ -= qe;
        int d;
        if ((c_ >> 16) < a_) {
            if (a_ >= 0x8000) return mps;
            // The lower part, which the exchange may have given the LPS.
            if (a_ < qe) {
                d = 1 - mps;
                Lps(bin, e, mps);
            } else {
                d = mps;
                *bin = static_cast<Bin>((mps << 7) | e.nextMps);
            }
        } else {
            // Rebases the code value to the start of the upper part, which keeps it below the new
            // size qe. The test that follows needs the old a_, so a_ is replaced only afterwards.
            c_ -= a_ << 16;
            // When the lower part is smaller than qe, the larger upper part stands for the MPS,
            // and the bin adapts as for an MPS.
            if (a_ < qe) {
                d = mps;
                *bin = static_cast<Bin>((mps << 7) | e.nextMps);
            } else {
                d = 1 - mps;
                Lps(bin, e, mps);
            }
            a_ = qe;
        }
        // Both ways here arrive with a_ below 0x8000, so at least one shift is due. A size of
        // 0x5A1D doubles once, to 0xB43A.
        do {
            if (ct_ == 0) {
                ByteIn();
                ct_ = 8;
            }
            a_ <<= 1;
            c_ <<= 1;
            --ct_;
        } while (a_ < 0x8000);
        return d;
    }

    // A decision of fixed probability one half, MPS 0, not adapted.
    int DecodeFixed() {
        // A fresh bin in state 0 gives Qe 0x5A1D on every call, and the adapted state is dropped
        // with the local.
        Bin b = 0;
        return Decode(&b);
    }

  private:
    static void Lps(Bin* bin, const QeEntry& e, int mps) {
        const int newMps = e.switchMps ? 1 - mps : mps;
        *bin = static_cast<Bin>((newMps << 7) | e.nextLps);
    }
    void ByteIn() {
        // A result of zero or less adds nothing, so the decoder then carries on with zero bits.
        // The byte lands in bits 8 to 15, which the previous eight shifts have emptied.
        const int b = bytes_.Next();
        if (b > 0) c_ += static_cast<uint32_t>(b) << 8;
    }

    ScanBytes& bytes_;
    uint32_t c_ = 0;
    uint32_t a_ = 0;
    int ct_ = 0;
};

class ArithScanDecoder {
  public:
    ArithScanDecoder(const CoefScan& sc, const ArithConditioning& cond, ScanBytes& bytes)
        : sc_(sc), cond_(cond), bytes_(bytes), qm_(bytes) {}

    // Must run before the first Block, since the constructor leaves the bins unset and the
    // interval size at 0. Init consumes two bytes, so the byte source must already stand at the
    // start of the coded data.
    void Reset() {
        std::memset(dcStats_, 0, sizeof dcStats_);
        std::memset(acStats_, 0, sizeof acStats_);
        for (int j = 0; j < LJT_MAX_COMPONENTS; ++j) {
            pred_[j] = 0;
            dcContext_[j] = 0;
        }
        qm_.Init();
    }
    int Failure() const { return failure_; }
    // The decoder reads the bytes of the coder's last flush only as far as
    // its symbols need them: what is left unread says nothing.
    int64_t Unused() const { return -1; }

    bool Block(int j, int16_t* coef) {
        if (sc_.ss == 0) {
            if (sc_.ah != 0) {
                // Setting the bit also suits negative values in two's complement: -6 with al 0
                // becomes -5.
                if (qm_.DecodeFixed()) coef[0] = static_cast<int16_t>(coef[0] | (1 << sc_.al));
                return true;
            }
            int32_t diff;
            if (!DcDiff(j, &diff)) return false;
            // The sum is formed unsigned because a damaged stream could overflow a signed
            // addition. The prediction is kept without the al shift, which is applied only to the
            // stored coefficient.
            pred_[j] = ClampCoef(static_cast<int32_t>(static_cast<uint32_t>(pred_[j]) +
                                                      static_cast<uint32_t>(diff)));
            coef[0] = ClampCoef(static_cast<int32_t>(static_cast<uint32_t>(pred_[j]) << sc_.al));
            if (!sc_.progressiveLike()) return AcFirst(coef, 1, 63, sc_.ta[j], 0);
            return true;
        }
        return sc_.ah == 0 ? AcFirst(coef, sc_.ss, sc_.se, sc_.ta[0], sc_.al) : AcRefine(coef);
    }

  private:
    bool Fail() {
        failure_ = bytes_.AtEnd() ? LJT_ERR_DATA_ENDS_EARLY : LJT_ERR_HUFFMAN;
        return false;
    }

    // The magnitude category and bits of a value whose first decisions were
    // made; m starts as the value of the category found so far.
    bool Magnitude(Bin* st, int32_t m, int32_t* v) {
        // A category m covers the magnitudes m + 1 to 2m, and 0 stands for magnitude 1. With m = 4
        // and further bits 1 and 0, value becomes 6 and the result 7.
        int32_t value = m;
        // The bin for the lower bits lies 14 past the last category bin, and all those bits share
        // it. For m of 0 or 1 it is not read.
        st += 14;
        while (m >>= 1)
            if (qm_.Decode(st)) value |= m;
        *v = value + 1;
        return true;
    }

    bool DcDiff(int j, int32_t* diff) {
        Bin* stats = dcStats_[sc_.td[j]];
        // Each of the five contexts owns four bins: zero test, sign, and the first magnitude
        // decision for plus and for minus. They fill bins 0 to 19, and the category bins start at
        // 20.
        Bin* st = stats + dcContext_[j];
        if (qm_.Decode(st) == 0) {
            dcContext_[j] = 0;
            *diff = 0;
            return true;
        }
        const int sign = qm_.Decode(st + 1);
        st += 2 + sign;
        int32_t m = qm_.Decode(st);
        if (m != 0) {
            st = stats + 20;
            while (qm_.Decode(st)) {
                // The limit rejects oversized differences and also keeps st at bin 34 or below, so
                // that the lower-bits bin stays inside the 64.
                if ((m <<= 1) == 0x8000) return Fail();
                ++st;
            }
        }
        // The context for this component's next difference comes from the category m, not the full
        // magnitude. With L = 0 and U = 1, a difference of 1 (m = 0) gives context 4, and -3 (m =
        // 2) gives 16.
        const int l = cond_.dcL[sc_.td[j]], u = cond_.dcU[sc_.td[j]];
        if (m < ((1 << l) >> 1))
            dcContext_[j] = 0;
        else if (m > ((1 << u) >> 1))
            dcContext_[j] = 12 + sign * 4;
        else
            dcContext_[j] = 4 + sign * 4;
        int32_t v;
        Magnitude(st, m, &v);
        *diff = sign ? -v : v;
        return true;
    }

    bool AcFirst(int16_t* coef, int ss, int se, int table, int al) {
        Bin* stats = acStats_[table];
        for (int k = ss; k <= se; ++k) {
            // Three bins per position: end of block, zero or not, and first magnitude decisions.
            // Position 63 ends at bin 188, just below the category bins at 189.
            Bin* st = stats + 3 * (k - 1);
            if (qm_.Decode(st)) break;  // end of block
            // No end of block is asked for inside a zero run, since a nonzero coefficient must
            // follow. A run that passes se is therefore an error.
            while (qm_.Decode(st + 1) == 0) {
                st += 3;
                if (++k > se) return Fail();
            }
            const int sign = qm_.DecodeFixed();
            st += 2;
            int32_t m = qm_.Decode(st);
            // The same bin serves two decisions: 0 gives magnitude 1, 1 then 0 gives 2, and 1 then
            // 1 leads to the category bins for 3 and above.
            if (m != 0 && qm_.Decode(st)) {
                m <<= 1;
                st = stats + (k <= cond_.acK[table] ? 189 : 217);
                while (qm_.Decode(st)) {
                    if ((m <<= 1) == 0x8000) return Fail();
                    ++st;
                }
            }
            int32_t v;
            Magnitude(st, m, &v);
            if (sign) v = -v;
            coef[k] = ClampCoef(static_cast<int32_t>(static_cast<uint32_t>(v) << al));
        }
        return true;
    }

    bool AcRefine(int16_t* coef) {
        Bin* stats = acStats_[sc_.ta[0]];
        const int16_t p1 = static_cast<int16_t>(1 << sc_.al);
        // The end of the band as the earlier scans left it.
        int kex = sc_.se;
        while (kex > 0 && coef[kex] == 0) --kex;
        for (int k = sc_.ss; k <= sc_.se; ++k) {
            Bin* st = stats + 3 * (k - 1);
            // The block cannot end before its last coefficient that is already nonzero, so no
            // decision is coded up to there. With that one at 10, the first end test comes at 11
            // or later.
            if (k > kex && qm_.Decode(st)) break;
            for (;;) {
                int16_t& c = coef[k];
                if (c != 0) {
                    // A correction moves the value away from zero, whichever its sign.
                    if (qm_.Decode(st + 2)) c = static_cast<int16_t>(c < 0 ? c - p1 : c + p1);
                    break;
                }
                if (qm_.Decode(st + 1)) {
                    c = static_cast<int16_t>(qm_.DecodeFixed() ? -p1 : p1);
                    break;
                }
                st += 3;
                if (++k > sc_.se) return Fail();
            }
        }
        return true;
    }

  public:
    // The constructor assumes progressive. For a sequential scan this must be called before Block,
    // which would otherwise stop after the DC coefficient.
    void SetProgressive(bool p) { sc_.progressive = p; }

  private:
    struct ScanInfo {
        int ss, se, ah, al;
        int td[LJT_MAX_COMPONENTS], ta[LJT_MAX_COMPONENTS];
        bool progressive;
        bool progressiveLike() const { return progressive; }
        ScanInfo(const CoefScan& c) : ss(c.ss), se(c.se), ah(c.ah), al(c.al), progressive(true) {
            for (int j = 0; j < LJT_MAX_COMPONENTS; ++j) {
                td[j] = c.td[j];
                ta[j] = c.ta[j];
            }
        }
    };

    ScanInfo sc_;
    const ArithConditioning& cond_;
    ScanBytes& bytes_;
    QmDecoder qm_;
    // Components that select the same table share its bins and adapt them together, while
    // predictions and DC contexts stay separate for each component.
    Bin dcStats_[4][64];
    Bin acStats_[4][256];
    int32_t pred_[LJT_MAX_COMPONENTS] = {};
    int dcContext_[LJT_MAX_COMPONENTS] = {};
    int failure_ = LJT_OK;
};

}  // namespace

int DecodeArithScan(const LjtContext* ctx, LjtCoefStore* store, const CoefScan& sc,
                    const ArithConditioning& cond, ScanBytes& bytes, ScanEnd* end) {
    ArithScanDecoder dec(sc, cond, bytes);
    dec.SetProgressive(store->progressive != 0);
    return WalkScan(ctx, store, sc, bytes, dec, end);
}

}  // namespace ljt_detail
