// Whole-picture input: the segments after the frame header of a progressive
// or arithmetic-coded picture, every scan decoded into the coefficient store,
// and the Huffman decoding of progressive scans (DC first and refinement, AC
// first and refinement with end-of-band runs).
#include <cstdlib>
#include <cstring>

#include "engine/ljt_block_mask.h"
#include "engine/ljt_coef_scan.h"
#include "engine/ljt_engine.h"
#include "engine/ljt_segments.h"
#include "platform/large_blocks.h"

namespace ljt_detail {

namespace {

// False when the counts of a table overflow the code space; its derived
// look-up tables (ljt_huffman.cpp) then leave codes out.
bool CodesFit(const LjtHuffTable& t) {
    // After the codes of length len are added, code is one past the last of them, so it may equal
    // 1 << len but not exceed it. With two codes of length 1 and one of length 2 it goes 2, 4, 5,
    // and 5 > 4 fails the table.
    int32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
        code += t.bits[len];
        if (code > (1 << len)) return false;
        code <<= 1;
    }
    return true;
}

// Bits of the entropy-coded data, most significant first. Bits past the end
// of the data read as 0; consuming any of them marks the scan as cut short.
class BitIn {
  public:
    explicit BitIn(ScanBytes& bytes) : bytes_(bytes) {}
    void Reset() {
        // Drops whatever is buffered, padding included. overrun is left as it is, so a scan once
        // cut short stays marked.
        acc_ = 0;
        n_ = 0;
        fake_ = 0;
    }
    uint32_t Bits(int k) {
        if (k == 0) return 0;
        Fill(k);
        n_ -= k;
        // Padding bits enter last and so lie lowest in the buffer: fewer bits left than fake_
        // means that some of those just taken were padding. With n_ = 10 and fake_ = 8, taking 2
        // bits is fine, taking 3 leaves 7 and marks the overrun.
        if (n_ < fake_) overrun = true;
        return static_cast<uint32_t>(acc_ >> n_) & ((1u << k) - 1);
    }
    int Bit() { return static_cast<int>(Bits(1)); }
    // -1 for a code found in no table.
    int Decode(const LjtHuffTable& t) {
        // Sixteen bits cover the longest code and keep the shifts below from going negative.
        // Peeking at padding is harmless; overrun is set by Skip, once a code really takes it.
        Fill(16);
        const uint32_t look = static_cast<uint32_t>(acc_ >> (n_ - 8)) & 0xFF;
        if (t.lookLen[look] > 0) {
            Skip(t.lookLen[look]);
            return t.lookSym[look];
        }
        // A zero length in the 8-bit table leaves the longer codes to try. Each length has one
        // contiguous range of codes, so the offset from mincode[len] is also the offset from
        // valptr[len] in huffval.
        for (int len = 9; len <= 16; ++len) {
            const int32_t code = static_cast<int32_t>(acc_ >> (n_ - len)) & ((1 << len) - 1);
            if (code <= t.maxcode[len] && code >= t.mincode[len]) {
                Skip(len);
                return t.huffval[(t.valptr[len] + code - t.mincode[len]) & 0xFF];
            }
        }
        // Nothing has been consumed here, so the caller can still ask SawEnd whether padding was
        // part of the look-ahead.
        return -1;
    }
    // The combined look-ahead entry (ljt_internal.h) of the next code when
    // the code and its magnitude bits are buffered already, else 0: the
    // same bits as Decode and Bits would take, without a further fill.
    uint32_t Fast(const LjtHuffTable& t) {
        Fill(16);
        const uint32_t e = t.fast[static_cast<uint32_t>(acc_ >> (n_ - LJT_FAST_BITS)) &
                                  ((1u << LJT_FAST_BITS) - 1)];
        // A result of 0 takes no bits, so the caller can go straight on to Decode at the same
        // position.
        return (e & kFastSlow) || FastSkip(e) > n_ ? 0 : e;
    }
    // Takes the code and the magnitude bits of a Fast entry; the bits.
    uint32_t TakeFast(uint32_t e) {
        // One skip passes both the code and its magnitude bits, which leaves the magnitude bits
        // directly above n_. For a 3-bit code with 2 magnitude bits, n_ goes from 16 to 11 and the
        // value sits in bits 11 and 12.
        Skip(FastSkip(e));
        return static_cast<uint32_t>(acc_ >> n_) & ((1u << FastSize(e)) - 1);
    }
    // The last look-ahead reached past the end of the data.
    bool SawEnd() const { return fake_ > 0; }
    // Stream bytes read ahead and not used: the whole data bytes after the
    // one the last code ended in (a 0xFF data byte stood as two).
    int64_t Unused() const {
        int64_t raw = 0;
        // Starts above the padding and counts whole bytes; a remainder under 8 bits belongs to the
        // byte the last code ended in. With no padding and 19 bits buffered, two bytes are unused
        // and 3 bits are left out.
        for (int at = fake_; at + 8 <= n_; at += 8) raw += ((acc_ >> at) & 0xFF) == 0xFF ? 2 : 1;
        return raw;
    }
    bool overrun = false;

  private:
    void Fill(int need) {
        // Callers ask for 16 bits at most, so n_ stays at 23 or less and acc_ has ample room;
        // older bits shifted further up are masked off on reading.
        while (n_ < need) {
            int b = bytes_.Next();
            if (b < 0) {
                b = 0;
                // fake_ keeps growing while reading goes on past the end and is lowered by nothing
                // but Reset.
                fake_ += 8;
            }
            acc_ = (acc_ << 8) | static_cast<uint32_t>(b);
            n_ += 8;
        }
    }
    void Skip(int k) {
        n_ -= k;
        if (n_ < fake_) overrun = true;
    }
    ScanBytes& bytes_;
    uint64_t acc_ = 0;
    int n_ = 0;
    int fake_ = 0;
};

// Size 0 stands for the value zero and has no magnitude bits. Otherwise the lower half of the
// range is negative: for s = 3, bits 5 mean 5 and bits 2 mean -5.
inline int32_t ExtendBits(uint32_t bits, int s) {
    return s == 0 ? 0 : Extend(bits, s);
}

// One progressive Huffman scan, by its kind.
class HuffScanDecoder {
  public:
    // The scan and the byte source are held by reference and must outlive the decoder. Table
    // entries that the kind of scan does not use may be null, as DcFirst reads dc_ and the AC
    // methods read ac_[0] alone.
    HuffScanDecoder(const CoefScan& sc, const LjtHuffTable* const* dc,
                    const LjtHuffTable* const* ac, ScanBytes& bytes)
        : sc_(sc), bits_(bytes) {
        for (int j = 0; j < sc.ns; ++j) {
            dc_[j] = dc[j];
            ac_[j] = ac[j];
        }
    }
    void Reset() {
        // Bits, end-of-band run and DC predictions start afresh together, since none of them
        // carries over a restart.
        bits_.Reset();
        eobrun_ = 0;
        for (auto& p : pred_) p = 0;
    }
    int Failure() const { return failure_; }
    int64_t Unused() const { return bits_.Unused(); }

    bool Block(int j, int16_t* coef) {
        bool ok;
        if (sc_.ss == 0)
            ok = sc_.ah == 0 ? DcFirst(j, coef) : DcRefine(coef);
        else
            ok = sc_.ah == 0 ? AcFirst(coef) : AcRefine(coef);
        // Checked after the block is decoded and ahead of its own result: padding zeros can form
        // valid codes, so a decoder may report success, or a bad code, on data that in fact ran
        // out. The block may hold partial values by then.
        if (bits_.overrun) return Fail(LJT_ERR_DATA_ENDS_EARLY);
        return ok;
    }

  private:
    bool Fail(int code) {
        failure_ = code;
        return false;
    }
    // A code that cannot be right: the data was cut short when the bits
    // that ran out of data took part.
    int BadCode() const { return bits_.SawEnd() ? LJT_ERR_DATA_ENDS_EARLY : LJT_ERR_HUFFMAN; }

    bool DcFirst(int j, int16_t* coef) {
        int32_t diff;
        if (const uint32_t e = bits_.Fast(*dc_[j])) {
            diff = ExtendBits(bits_.TakeFast(e), FastSize(e));
        } else {
            const int s = bits_.Decode(*dc_[j]);
            // Refusing sizes above 15 bounds the bits asked for next.
            if (s < 0 || s > 15) return Fail(BadCode());
            diff = ExtendBits(bits_.Bits(s), s);
        }
        // Added as unsigned because a signed overflow would be undefined; the clamp that follows
        // keeps the prediction within coefficient range for the next block.
        pred_[j] =
            static_cast<int32_t>(static_cast<uint32_t>(pred_[j]) + static_cast<uint32_t>(diff));
        pred_[j] = ClampCoef(pred_[j]);
        // The prediction is kept before the shift by al, as differences are coded at that scale.
        // With a prediction of 20, a difference of 5 and al = 1, it becomes 25 and the coefficient
        // 50.
        coef[0] = ClampCoef(static_cast<int32_t>(static_cast<uint32_t>(pred_[j]) << sc_.al));
        return true;
    }

    bool DcRefine(int16_t* coef) {
        // Setting the bit is right for negative values too, as DC is scaled by an arithmetic
        // shift: -5 was first sent as -3 with al = 1 and stored as -6, and -6 | 1 is -5 again.
        if (bits_.Bit()) coef[0] = static_cast<int16_t>(coef[0] | (1 << sc_.al));
        return true;
    }

    bool AcFirst(int16_t* coef) {
        // A block inside an end-of-band run has no coefficients in this band and takes no bits
        // from the stream.
        if (eobrun_ > 0) {
            --eobrun_;
            return true;
        }
        for (int k = sc_.ss; k <= sc_.se; ++k) {
            int r, s;
            uint32_t bits = 0;
            if (const uint32_t e = bits_.Fast(*ac_[0])) {
                r = FastRun(e);
                s = FastSize(e);
                bits = bits_.TakeFast(e);
            } else {
                const int rs = bits_.Decode(*ac_[0]);
                if (rs < 0) return Fail(BadCode());
                r = rs >> 4;
                s = rs & 15;
                if (s) bits = bits_.Bits(s);
            }
            if (s) {
                // r zeros come before the coefficient. From k = 1 the symbol 0x23 skips two
                // positions, puts a 3-bit value at 3, and the loop goes on at 4. The bound is
                // checked before the write.
                k += r;
                if (k > sc_.se) return Fail(BadCode());
                coef[k] = ClampCoef(
                    static_cast<int32_t>(static_cast<uint32_t>(ExtendBits(bits, s)) << sc_.al));
            } else if (r == 15) {
                // This symbol stands for sixteen zeros: fifteen here and one by the loop's own
                // step.
                k += 15;
            } else {
                // The run is 2^r plus r further bits and includes this block, hence the minus one.
                // With r = 3 and bits 5 it spans 13 blocks, of which 12 are still to come.
                eobrun_ = (1 << r) - 1;
                if (r) eobrun_ += static_cast<int32_t>(bits_.Bits(r));
                break;
            }
        }
        return true;
    }

    // Correction bits of the coefficients already nonzero at the positions
    // in mask, in order, taken up to 16 at a time.
    void Correct(int16_t* coef, uint64_t mask) {
        const int16_t p1 = static_cast<int16_t>(1 << sc_.al);
        while (mask) {
            int at[16];
            int n = 0;
            for (; mask && n < 16; ++n) {
                // Taking the lowest set bit first gives ascending zig-zag order, the order in
                // which the correction bits were sent; the first bit read is the highest of the
                // group.
                at[n] = __builtin_ctzll(mask);
                mask &= mask - 1;
            }
            const uint32_t bits = bits_.Bits(n);
            for (int i = 0; i < n; ++i) {
                int16_t& c = coef[at[i]];
                // A correction moves the value away from zero: with al = 1, 4 becomes 6 and -4
                // becomes -6. One that has this bit already is left alone, so it is not raised
                // twice.
                if (((bits >> (n - 1 - i)) & 1) && (c & p1) == 0)
                    c = static_cast<int16_t>(c >= 0 ? c + p1 : c - p1);
            }
        }
    }

    bool AcRefine(int16_t* coef) {
        const uint64_t band = BandBits(sc_.ss, sc_.se);
        // The coefficients that earlier scans made nonzero; the zeros among
        // them are where new ones may appear.
        uint64_t nonzero = MagnitudeMask(coef, 0, 1, nullptr) & band;
        int k = sc_.ss;
        // Inside a run begun by an earlier block there are no codes to read, but the nonzero
        // coefficients of the whole band still have correction bits, taken below from k = ss.
        if (eobrun_ == 0) {
            for (; k <= sc_.se; ++k) {
                const int rs = bits_.Decode(*ac_[0]);
                if (rs < 0) return Fail(BadCode());
                const int r = rs >> 4;
                const int s = rs & 15;
                int value = 0;
                if (s) {
                    // A coefficient that first appears in a refinement has magnitude 1 at bit al,
                    // so 1 is the one size possible.
                    if (s != 1) return Fail(BadCode());
                    // The sign comes directly after the code and before the correction bits of the
                    // coefficients passed over, so it must be read before Correct runs.
                    value = bits_.Bit() ? (1 << sc_.al) : -(1 << sc_.al);
                } else if (r != 15) {
                    // Unlike in AcFirst, this block stays in the count, because the rest of its
                    // band still needs correction; it is taken off at the end.
                    eobrun_ = 1 << r;
                    if (r) eobrun_ += static_cast<int32_t>(bits_.Bits(r));
                    break;
                }
                // Skip r zero coefficients (correcting the nonzero ones on
                // the way): the new one goes to the zero after them.
                const uint64_t from = band & ~((uint64_t{1} << k) - 1);
                uint64_t zeros = from & ~nonzero;
                // Each step drops the lowest zero position. With k = 1, se = 5, position 2 nonzero
                // and r = 1, the zeros are 1, 3, 4, 5; dropping 1 leaves 3 as the target, and
                // position 2 is corrected on the way.
                for (int i = 0; i < r && zeros; ++i) zeros &= zeros - 1;
                const int to = zeros ? __builtin_ctzll(zeros) : sc_.se + 1;
                // With se = 63 and no zero left, to is 64, and a shift by 64 would be undefined.
                const uint64_t upTo = to == 64 ? ~uint64_t{0} : (uint64_t{1} << to) - 1;
                Correct(coef, nonzero & from & upTo);
                k = to;
                if (value) {
                    // Too few zeros in the band leave no place for the new value. For a run of
                    // sixteen zeros value is 0, and passing the end just ends the loop.
                    if (k > sc_.se) return Fail(BadCode());
                    coef[k] = static_cast<int16_t>(value);
                    nonzero |= uint64_t{1} << k;
                }
            }
        }
        if (eobrun_ > 0) {
            // Positions before k had their correction bits in the loop; only those from k on
            // remain.
            if (k <= sc_.se) Correct(coef, nonzero & ~((uint64_t{1} << k) - 1));
            --eobrun_;
        }
        return true;
    }

    const CoefScan& sc_;
    BitIn bits_;
    const LjtHuffTable* dc_[LJT_MAX_COMPONENTS] = {};
    const LjtHuffTable* ac_[LJT_MAX_COMPONENTS] = {};
    // By position in the scan, not by component index, and before the shift by al.
    int32_t pred_[LJT_MAX_COMPONENTS] = {};
    int32_t eobrun_ = 0;
    int failure_ = LJT_OK;
};

// What one call of OpenCoefficientPicture shares among its segment readers. Offsets are positions
// in the input; dcSeen and scans record how far the picture has come.
struct OpenState {
    LjtContext* ctx;
    LjtCoefStore* store;
    CInputStream* in;
    int64_t end;
    int64_t dataStart;
    // Changed by DAC segments and kept from one scan to the next.
    ArithConditioning cond;
    bool dcSeen[LJT_MAX_COMPONENTS] = {};
    int scans = 0;
    LjtProgressFn progress;
    int step;
    void* user;
    int lastPercent = 0;
    bool cancelled = false;
};

int ReadByte(OpenState& os) {
    return os.in->GetByte();
}
int ParseDacSegment(OpenState& os) {
    int len = 0;
    const int r = ReadSegmentLength(os.ctx, os.end, &len);
    if (r != LJT_OK) return r;
    // The length counts its own two bytes; the rest must be pairs of a table selector and a value.
    int n = len - 2;
    if (n % 2) return Refuse(os.ctx, LJT_ERR_CORRUPT, "a DAC segment of length %d", len);
    for (; n > 0; n -= 2) {
        const int tctb = ReadByte(os);
        const int cs = ReadByte(os);
        const int tc = tctb >> 4, tb = tctb & 15;
        if (tc > 1 || tb > 3)
            return Refuse(os.ctx, LJT_ERR_CORRUPT, "conditioning table of class %d and number %d",
                          tc, tb);
        if (tc == 0) {
            const int l = cs & 15, u = cs >> 4;
            // The low four bits are the lower bound, the high four the upper: 0x10 gives 0 and 1,
            // while 0x01 is refused.
            if (l > u)
                return Refuse(os.ctx, LJT_ERR_CORRUPT, "DC conditioning bounds %d above %d", l, u);
            os.cond.dcL[tb] = static_cast<uint8_t>(l);
            os.cond.dcU[tb] = static_cast<uint8_t>(u);
        } else {
            if (cs < 1 || cs > 63)
                return Refuse(os.ctx, LJT_ERR_CORRUPT, "AC conditioning value %d", cs);
            os.cond.acK[tb] = static_cast<uint8_t>(cs);
        }
    }
    return LJT_OK;
}

// Allocates the blocks of component c at its first scan. Each block of a
// Huffman-coded DC scan takes at least one bit, which bounds what a short
// stream can make us allocate.
int EnsureComponent(OpenState& os, int c, int64_t bytesLeft) {
    LjtCoefStore* st = os.store;
    // Later scans of the component add to the blocks that the first one allocated.
    if (st->coef[c]) return LJT_OK;
    const int64_t blocks = int64_t{st->blocksWide[c]} * st->blocksHigh[c];
    // Data of 100 bytes allows up to 864 blocks. Arithmetic coding has no such minimum per block,
    // so its pictures skip this test.
    if (!st->arithmetic && blocks > bytesLeft * 8 + 64)
        return Refuse(os.ctx, LJT_ERR_DATA_ENDS_EARLY, "%lld bytes of data for %lld blocks",
                      static_cast<long long>(bytesLeft), static_cast<long long>(blocks));
    const uint64_t bytes = static_cast<uint64_t>(blocks) * 64 * sizeof(int16_t);
    // Caps one component at 16 GiB, which is 2^27 blocks of 128 bytes, and refuses sizes that
    // size_t cannot hold.
    if (bytes > (uint64_t{1} << 34) || bytes != static_cast<size_t>(bytes)) return LJT_ERR_NOMEM;
    st->coef[c] =
        static_cast<int16_t*>(lmr::platform::AllocateZeroedBlock(static_cast<size_t>(bytes)));
    return st->coef[c] ? LJT_OK : LJT_ERR_NOMEM;
}

void ReportProgress(OpenState& os, int64_t pos) {
    if (!os.progress || os.end <= os.dataStart) return;
    const int percent = static_cast<int>((pos - os.dataStart) * 100 / (os.end - os.dataStart));
    // The advance must exceed step: after a report at 10 with step 4, the next comes at 15 or
    // later. A refusal by the callback is just noted here; ParseAndDecodeScan turns it into an
    // error.
    if (percent > os.lastPercent + os.step) {
        os.lastPercent = percent;
        if (os.progress(os.user, percent) != 0) os.cancelled = true;
    }
}

// The scan header, the scan itself, and the marker that ends it (in *next).
int ParseAndDecodeScan(OpenState& os, int* next) {
    LjtContext* ctx = os.ctx;
    LjtCoefStore* st = os.store;
    int len = 0;
    const int lr = ReadSegmentLength(ctx, os.end, &len);
    if (lr != LJT_OK) return lr;
    CoefScan sc{};
    sc.ns = ReadByte(os);
    if (sc.ns < 1 || sc.ns > ctx->numComponents)
        return Refuse(ctx, LJT_ERR_CORRUPT, "a scan of %d components in a frame of %d", sc.ns,
                      ctx->numComponents);
    // Two length bytes, the component count, two bytes per component and three for band and bit
    // positions: 12 for three components.
    if (len != 2 * sc.ns + 6)
        return Refuse(ctx, LJT_ERR_CORRUPT, "a scan header of length %d for %d components", len,
                      sc.ns);
    bool used[LJT_MAX_COMPONENTS] = {};
    for (int j = 0; j < sc.ns; ++j) {
        const int cs = ReadByte(os);
        int idx = -1;
        for (int i = 0; i < ctx->numComponents; ++i)
            if (ctx->components[i].id == cs) {
                idx = i;
                break;
            }
        if (idx < 0)
            return Refuse(ctx, LJT_ERR_CORRUPT, "a scan of component %d, which the frame lacks",
                          cs);
        if (used[idx])
            return Refuse(ctx, LJT_ERR_CORRUPT, "a scan that names component %d twice", cs);
        used[idx] = true;
        sc.comp[j] = idx;
        const int tdta = ReadByte(os);
        sc.td[j] = tdta >> 4;
        sc.ta[j] = tdta & 15;
        if (sc.td[j] > 3 || sc.ta[j] > 3)
            return Refuse(ctx, LJT_ERR_CORRUPT, "Huffman tables %d and %d of component %d",
                          sc.td[j], sc.ta[j], cs);
    }
    sc.ss = ReadByte(os);
    sc.se = ReadByte(os);
    const int ahal = ReadByte(os);
    sc.ah = ahal >> 4;
    sc.al = ahal & 15;
    // In a progressive frame DC and AC may not share a scan, and an AC scan has one component,
    // which is why the AC decoders can use ac_[0]. A sequential scan must cover the whole block at
    // full precision.
    const bool fits = st->progressive
                          ? sc.ss <= sc.se && sc.se <= 63 && sc.ah <= 13 && sc.al <= 13 &&
                                (sc.ss == 0) == (sc.se == 0) && (sc.ss == 0 || sc.ns == 1)
                          : sc.ss == 0 && sc.se == 63 && ahal == 0;
    if (!fits)
        return Refuse(ctx, LJT_ERR_CORRUPT,
                      "a scan of coefficients %d to %d, bits from %d to %d, over %d components, in "
                      "a %s frame",
                      sc.ss, sc.se, sc.ah, sc.al, sc.ns,
                      st->progressive ? "progressive" : "sequential");
    for (int j = 0; j < sc.ns; ++j) {
        const int c = sc.comp[j];
        // Coefficients refine or extend what a first DC scan began.
        const bool dcFirst = sc.ss == 0 && sc.ah == 0;
        if (!dcFirst && !os.dcSeen[c])
            return Refuse(ctx, LJT_ERR_CORRUPT,
                          "a scan that refines component %d before its first DC scan",
                          ctx->components[c].id);
        const int r = EnsureComponent(os, c, os.end - os.in->Tell());
        if (r != LJT_OK) return r;
        // Set once the blocks exist, so a component marked as seen has storage.
        if (dcFirst) os.dcSeen[c] = true;
    }

    if (st->scanCount >= 0 && st->scanCount < LjtCoefStore::kKeptScans) {
        LjtScanHeader& h = st->scans[st->scanCount++];
        h.ns = static_cast<uint8_t>(sc.ns);
        for (int j = 0; j < sc.ns; ++j) h.comp[j] = static_cast<uint8_t>(sc.comp[j]);
        h.ss = static_cast<uint8_t>(sc.ss);
        h.se = static_cast<uint8_t>(sc.se);
        h.ah = static_cast<uint8_t>(sc.ah);
        h.al = static_cast<uint8_t>(sc.al);
    } else {
        // Once there are more scans than can be kept, the count stays -1, so that a partial list
        // is not taken for the source's whole script.
        st->scanCount = -1;
    }

    ScanBytes bytes(os.in, os.end);
    ScanEnd end;
    int result;
    if (st->arithmetic) {
        result = DecodeArithScan(ctx, st, sc, os.cond, bytes, &end);
    } else {
        const LjtHuffTable* dcp[LJT_MAX_COMPONENTS] = {};
        const LjtHuffTable* acp[LJT_MAX_COMPONENTS] = {};
        for (int j = 0; j < sc.ns; ++j) {
            // Tables are looked up where this scan reads codes from them. A DC refinement takes
            // plain bits and needs none, so a missing table is no error there.
            if (sc.ss == 0 && sc.ah == 0) {
                const LjtHuffTable& t = ctx->dcTables[sc.td[j]];
                if (!t.present || !CodesFit(t))
                    return Refuse(ctx, LJT_ERR_CORRUPT, "DC Huffman table %d, %s", sc.td[j],
                                  t.present ? "whose codes overflow" : "which no DHT defines");
                dcp[j] = &t;
            }
            if (sc.ss > 0) {
                const LjtHuffTable& t = ctx->acTables[sc.ta[j]];
                if (!t.present || !CodesFit(t))
                    return Refuse(ctx, LJT_ERR_CORRUPT, "AC Huffman table %d, %s", sc.ta[j],
                                  t.present ? "whose codes overflow" : "which no DHT defines");
                acp[j] = &t;
            }
        }
        HuffScanDecoder dec(sc, dcp, acp, bytes);
        result = WalkScan(ctx, st, sc, bytes, dec, &end);
    }
    if (result == LJT_ERR_EXTRA_DATA)
        return Refuse(ctx, LJT_ERR_EXTRA_DATA, "%lld extraneous bytes before marker 0x%02x",
                      static_cast<long long>(end.leftBytes), end.marker);
    if (result != LJT_OK) return result;
    *next = end.marker;
    if (*next < 0)
        return Refuse(ctx, LJT_ERR_DATA_ENDS_EARLY, "the file ends inside scan %d", os.scans + 1);
    os.scans++;
    ReportProgress(os, bytes.Position());
    return os.cancelled ? LJT_ERR_CALLBACK : LJT_OK;
}

int ReadSegments(OpenState& os) {
    LjtContext* ctx = os.ctx;
    int code = -1;  // a marker already read by the scan before
    for (;;) {
        if (code < 0) {
            if (os.in->Tell() >= os.end)
                return Refuse(ctx, LJT_ERR_DATA_ENDS_EARLY, "the file ends after %d scans",
                              os.scans);
            const int32_t at = os.in->Tell();
            if (const int b = ReadByte(os); b != 0xFF)
                return Refuse(ctx, LJT_ERR_PARSE,
                              "a byte 0x%02X where a marker must begin (at byte %d)", b,
                              static_cast<int>(at));
            // Any number of 0xFF fill bytes may come before the marker code: FF FF DA reads as DA.
            do {
                if (os.in->Tell() >= os.end)
                    return Refuse(ctx, LJT_ERR_DATA_ENDS_EARLY, "the file ends inside a marker");
                code = ReadByte(os);
            } while (code == 0xFF);
        }
        const int marker = code;
        // Cleared before the segment is handled, so that only a scan, which reads up to the next
        // marker itself, passes one on to the next round.
        code = -1;
        int r = LJT_OK;
        switch (marker) {
            case 0xC4:
                r = ReadDhtSegment(ctx, os.end, false);
                break;
            case 0xDB:
                r = ReadDqtSegment(ctx, os.end);
                break;
            case 0xCC:
                r = ParseDacSegment(os);
                break;
            case 0xDD:
                r = ReadDriSegment(ctx, os.end);
                break;
            case 0xDA:
                r = ParseAndDecodeScan(os, &code);
                break;
            case 0xD9:
                if (os.scans == 0)
                    return Refuse(ctx, LJT_ERR_DATA_ENDS_EARLY, "an end of image before any scan");
                ctx->imageEnd = os.in->Tell();
                return LJT_OK;
            default:
                // A stray restart marker between segments carries nothing.
                if (marker >= 0xD0 && marker <= 0xD7) break;
                if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) {
                    int len = 0;
                    r = ReadSegmentLength(ctx, os.end, &len);
                    if (r != LJT_OK) return r;
                    // The two length bytes are already read, so the skip is two less than the
                    // length.
                    os.in->StreamSeek(len - 2, 1);
                    break;
                }
                if (marker == 0xDC)
                    return Refuse(ctx, LJT_ERR_UNSUPPORTED, "the marker DNL (0xDC)");
                // A second frame, or a marker that has no place here.
                if (marker >= 0xC0 && marker <= 0xCF)
                    return Refuse(ctx, LJT_ERR_CORRUPT, "a second frame header (0x%02X)", marker);
                return Refuse(ctx, LJT_ERR_PARSE, "the marker 0x%02X between scans", marker);
        }
        if (r != LJT_OK) return r;
    }
}

// The blocks of a component that have no data of their own (never scanned)
// stay zero; every component must have had its DC scan.
void DescribeAsParsed(LjtContext* ctx, const LjtCoefStore* st) {
    int nBlocks = 0;
    for (int i = 0; i < ctx->numComponents; ++i) {
        LjtComponent& c = ctx->components[i];
        ctx->scanOrder[i] = i;
        // The same split as TableOf in the scan writer: the first component has table 0, the
        // others share 1.
        c.dcTableId = i == 0 ? 0 : 1;
        c.acTableId = i == 0 ? 0 : 1;
        // Lists the blocks of an MCU component by component, row by row. With a first component of
        // 2x2 and two of 1x1, the components run 0, 0, 0, 0, 1, 2 and the blocks within them 0, 1,
        // 2, 3, 0, 0.
        for (int b = 0; b < c.h * c.v; ++b) {
            ctx->mcuBlockComp[nBlocks] = i;
            ctx->mcuBlockSub[nBlocks] = b;
            ++nBlocks;
        }
    }
    // The output's tables are computed when it is written: none are carried.
    ctx->dhtSegmentCount = 0;
    ctx->huffTableCount = 0;
    for (auto& t : ctx->dcTables) t.present = 0;
    for (auto& t : ctx->acTables) t.present = 0;
    if (st->progressive) {
        ctx->sofMarker = 0xC2;
    } else {
        // Sequential output; baseline unless a table needs 16-bit entries.
        ctx->sofMarker = 0xC0;
        for (const auto& q : ctx->quantTables)
            if (q.present && q.precision) ctx->sofMarker = 0xC1;
    }
}

}  // namespace

void FreeCoefStore(LjtContext* ctx) {
    LjtCoefStore* st = ctx->coefStore;
    if (!st) return;
    // Components without blocks are null, which free accepts, so a store left half filled by a
    // failed open can be released too.
    for (auto* p : st->coef) std::free(p);
    std::free(st);
    ctx->coefStore = nullptr;
}

int OpenCoefficientPicture(LjtContext* ctx, LjtProgressFn progress, int step, void* user) {
    // Zeroed memory matters: a null coef pointer means not yet allocated, and scanCount starts at
    // 0.
    auto* st = static_cast<LjtCoefStore*>(std::calloc(1, sizeof(LjtCoefStore)));
    if (!st) return LJT_ERR_NOMEM;
    // Attached before anything else can fail, so that FreeCoefStore finds the store after an error
    // return.
    ctx->coefStore = st;
    st->progressive = ctx->sofMarker == 0xC2 || ctx->sofMarker == 0xCA;
    st->arithmetic = ctx->sofMarker == 0xC9 || ctx->sofMarker == 0xCA;
    for (int c = 0; c < ctx->numComponents; ++c) {
        const LjtComponent& cp = ctx->components[c];
        const int32_t w = ScanBlocksWide(ctx, c), h = ScanBlocksHigh(ctx, c);
        // The larger of two grids: the MCU grid, padding included, that interleaved scans fill,
        // and the component's own blocks that a one-component scan visits.
        st->blocksWide[c] = ctx->mcusPerRow * cp.h > w ? ctx->mcusPerRow * cp.h : w;
        st->blocksHigh[c] = ctx->mcuRows * cp.v > h ? ctx->mcuRows * cp.v : h;
    }

    OpenState os;
    os.ctx = ctx;
    os.store = st;
    os.in = ctx->input;
    os.end = InputEnd(os.in);
    if (os.end < 0) return LJT_ERR_BAD_OFFSET;
    os.dataStart = os.in->Tell();
    os.progress = progress;
    os.step = step;
    os.user = user;

    int r = ReadSegments(os);
    if (r != LJT_OK) return r;
    // A component with a DC scan also has blocks, so after this check FetchStoredMcu can read each
    // component.
    for (int c = 0; c < ctx->numComponents; ++c)
        if (!os.dcSeen[c])
            return Refuse(ctx, LJT_ERR_DATA_ENDS_EARLY, "no DC scan of component %d",
                          ctx->components[c].id);
    // Comes after all scans, as it clears the Huffman tables they decode with and replaces the
    // frame marker.
    DescribeAsParsed(ctx, st);
    ctx->scanParsed = 1;
    return LJT_OK;
}

void FetchStoredMcu(const LjtContext* ctx, int32_t m, LjtBlock* blocks) {
    const LjtCoefStore* st = ctx->coefStore;
    const int32_t row = m / ctx->mcusPerRow, col = m % ctx->mcusPerRow;
    for (int i = 0; i < ctx->blocksPerMcu; ++i) {
        const int c = ctx->mcuBlockComp[i];
        const LjtComponent& cp = ctx->components[c];
        const int b = ctx->mcuBlockSub[i];
        // The block's place inside the MCU is added to the MCU's corner: with h = 2, column 3 and
        // block 3 give bx = 7 and the second block row of the MCU.
        const int16_t* coef = StoreBlock(st, c, col * cp.h + b % cp.h, row * cp.v + b / cp.h);
        LjtBlock& out = blocks[i];
        // The DC value itself, not a difference from the block before.
        out.dc = coef[0];
        int n = 0;
        for (int k = 1; k < 64; ++k) {
            const int32_t v = coef[k];
            if (v == 0) continue;
            const uint32_t mag = static_cast<uint32_t>(v < 0 ? -v : v);
            const int size = MagnitudeBits(mag);
            // Negative values are stored as v - 1 in size bits, the form ExtendBits undoes: -5 has
            // size 3, and -6 & 7 is 2.
            const uint32_t bits = static_cast<uint32_t>(v > 0 ? v : v - 1) & ((1u << size) - 1);
            StoreCoef(&out.coef[n++],
                      MakeCoefWord(static_cast<uint32_t>(k), static_cast<uint32_t>(size), bits));
        }
        out.count = n;
    }
}

}  // namespace ljt_detail
