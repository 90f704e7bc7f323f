// Huffman table derivation, the completeness test, and the construction of
// tables from symbol counts.
//
// The input's tables are reused to encode the output where they can code it:
// a complete table codes anything, and a table that lacks codes (written by
// an optimizer from the input's own statistics) may still have every code the
// turned picture needs. Where it has not, the view gets a table built from the
// turned picture's counts (ljt_tables.cpp).
#include <cstring>

#include "engine/ljt_bit_reader.h"
#include "engine/ljt_huffman_optimize.h"
#include "engine/ljt_internal.h"

namespace ljt_detail {

namespace {

// The symbol the bit-serial decoder finds at the start of the
// LJT_FAST_BITS-bit window x, and its length; length 0 when the code is
// longer than the window. Follows that decoder's rules exactly, so that both
// agree on every bit pattern, odd tables included.
int CodeInWindow(const LjtHuffTable* t, uint32_t x, int* sym) {
    const uint32_t look = x >> (LJT_FAST_BITS - 8);
    if (t->lookLen[look] > 0) {
        *sym = t->lookSym[look];
        return t->lookLen[look];
    }
    for (int l = 9; l <= LJT_FAST_BITS; ++l) {
        const int32_t code = static_cast<int32_t>(x >> (LJT_FAST_BITS - l));
        if (code <= t->maxcode[l] && code >= t->mincode[l]) {
            *sym = t->huffval[t->valptr[l] + code - t->mincode[l]];
            return l;
        }
    }
    return 0;
}

void BuildFastTables(LjtHuffTable* t) {
    uint32_t longTables = 0;
    for (uint32_t x = 0; x < (1u << LJT_FAST_BITS); ++x) {
        int sym = 0;
        const int len = CodeInWindow(t, x, &sym);
        if (len == 0 && longTables < LJT_LONG_PREFIXES) {
            // The longer codes that begin with x, as the bit-serial decoder
            // finds them.
            constexpr int kMore = 16 - LJT_FAST_BITS;
            static_assert(1 << kMore == sizeof t->longCodes[0] / sizeof t->longCodes[0][0]);
            for (uint32_t y = 0; y < (1u << kMore); ++y) {
                const uint64_t window = static_cast<uint64_t>(x << kMore | y) << 48;
                int l = 0;
                const int s = SlowSymbol(t, window, &l);
                t->longCodes[longTables][y] = s < 0 ? 0 : static_cast<uint16_t>(l << 8 | s);
            }
            t->fast[x] = kFastSlow | longTables++;
            continue;
        }
        if (len == 0 || (t->tableClass == 0 && sym > 15)) {
            t->fast[x] = kFastSlow | kNoLongCodes;
            continue;
        }
        const int run = t->tableClass == 0 ? 0 : sym >> 4;
        const int size = t->tableClass == 0 ? sym : sym & 15;
        int advance = run + 1;
        if (size == 0) advance = run == 15 ? 16 : kEobAdvance;
        t->fast[x] = static_cast<uint32_t>(len + size) | static_cast<uint32_t>(advance) << 8 |
                     static_cast<uint32_t>(size) << 16 | static_cast<uint32_t>(run) << 20;
    }
    // Pairs: where the window holds a whole first AC symbol and the code of
    // a second one, both at once. The code is known when the window's bits
    // decide it, padded with 0-bits or with 1-bits alike.
    constexpr uint32_t kWindow = (1u << LJT_FAST_BITS) - 1;
    for (uint32_t x = 0; x < (1u << LJT_FAST_BITS); ++x) {
        const uint32_t e = t->fast[x];
        uint32_t pair = 0;
        if (!(e & kFastSlow)) {
            pair = (e & 0xFFFF) | (e & 0xFFFF) << 16;
            const int skip = FastSkip(e);
            if (t->tableClass == 1 && FastAdvance(e) != kEobAdvance && skip < LJT_FAST_BITS) {
                const uint32_t rest = (x << skip) & kWindow;
                int sym0 = 0, sym1 = 0;
                const int len0 = CodeInWindow(t, rest, &sym0);
                const int len1 = CodeInWindow(t, rest | ((1u << skip) - 1), &sym1);
                if (len0 > 0 && len0 == len1 && sym0 == sym1 && len0 <= LJT_FAST_BITS - skip) {
                    const int run = sym0 >> 4, size = sym0 & 15;
                    int advance = run + 1;
                    if (size == 0) advance = run == 15 ? 16 : kEobAdvance;
                    pair = (e & 0xFFFF) | static_cast<uint32_t>(skip + len0 + size) << 16 |
                           static_cast<uint32_t>(FastAdvance(e) + advance) << 24;
                }
            }
        }
        t->pairs[x] = pair;
    }
    for (int sym = 0; sym < 256; ++sym) {
        const int size = sym & 15;
        t->encode[sym] = t->ehufsi[sym] < 0
                             ? 0
                             : static_cast<uint64_t>(t->ehufco[sym]) << size |
                                   static_cast<uint64_t>(t->ehufsi[sym] + size) << 32;
    }
}

}  // namespace

int DeriveHuffTable(LjtHuffTable* t) {
    for (int i = 0; i < 256; ++i) {
        t->ehufco[i] = -1;
        t->ehufsi[i] = -1;
        t->lookLen[i] = -1;
        t->lookSym[i] = 0;
    }
    // Canonical code generation. A code that no longer fits its
    // length (counts that overflow the code space) gets no code at all, so it
    // can neither be decoded nor emitted.
    int32_t code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len) {
        t->valptr[len] = k;
        t->mincode[len] = code;
        t->maxcode[len] = -1;
        for (int i = 0; i < t->bits[len]; ++i, ++k, ++code) {
            if (k >= t->symbolCount) break;
            t->huffcode[k] = static_cast<uint16_t>(code);
            if (code >= (1 << len)) continue;
            t->maxcode[len] = code;
            int sym = t->huffval[k];
            t->ehufco[sym] = code;
            t->ehufsi[sym] = static_cast<int8_t>(len);
            if (len <= 8) {
                int first = code << (8 - len);
                int n = 1 << (8 - len);
                for (int j = 0; j < n; ++j) {
                    t->lookLen[first + j] = static_cast<int8_t>(len);
                    t->lookSym[first + j] = static_cast<uint8_t>(sym);
                }
            }
        }
        code <<= 1;
        // Past 2^17 no further code can fit; keep the counter bounded.
        if (code > (1 << 17)) code = 1 << 17;
    }
    t->maxcode[17] = -1;
    BuildFastTables(t);

    t->complete = 0;
    if (t->tableClass == 0) {
        for (int s = 0; s <= 11; ++s)
            if (t->ehufsi[s] < 0) return LJT_ERR_HUFF_HOLES;
    } else {
        if (t->ehufsi[0x00] < 0 || t->ehufsi[0xF0] < 0) return LJT_ERR_HUFF_HOLES;
        for (int r = 0; r < 16; ++r)
            for (int s = 1; s <= 10; ++s)
                if (t->ehufsi[r * 16 + s] < 0) return LJT_ERR_HUFF_HOLES;
    }
    t->complete = 1;
    return LJT_OK;
}

void BuildHuffTable(LjtHuffTable* t, int tableClass, const uint64_t* counts) {
    // The builder takes 32-bit counts: halve all (keeping every symbol that
    // occurs) until the largest fits.
    uint64_t largest = 0;
    for (int i = 0; i < 256; ++i) largest = counts[i] > largest ? counts[i] : largest;
    int shift = 0;
    while ((largest >> shift) > 0xFFFFFFFFu) ++shift;
    uint32_t freq[256];
    for (int i = 0; i < 256; ++i) {
        const uint64_t f = counts[i] >> shift;
        freq[i] = static_cast<uint32_t>(counts[i] != 0 && f == 0 ? 1 : f);
    }
    std::memset(t, 0, sizeof *t);
    t->present = 1;
    t->tableClass = tableClass;
    t->symbolCount = BuildOptimalHuffTable(freq, t->bits, t->huffval);
    DeriveHuffTable(t);
}

}  // namespace ljt_detail
