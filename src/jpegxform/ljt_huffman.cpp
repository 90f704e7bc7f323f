// Huffman table derivation and the completeness test.
//
// The input's tables are reused to encode the output, where transposed or
// re-quantised blocks need symbols the input may never have used; a table that
// lacks any of them is refused when its DHT segment is read.
#include "jpegxform/ljt_internal.h"

namespace ljt_detail {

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

    if (t->tableClass == 0) {
        for (int s = 0; s <= 11; ++s)
            if (t->ehufsi[s] < 0) return LJT_ERR_HUFF_HOLES;
    } else {
        if (t->ehufsi[0x00] < 0 || t->ehufsi[0xF0] < 0) return LJT_ERR_HUFF_HOLES;
        for (int r = 0; r < 16; ++r)
            for (int s = 1; s <= 10; ++s)
                if (t->ehufsi[r * 16 + s] < 0) return LJT_ERR_HUFF_HOLES;
    }
    return LJT_OK;
}

}  // namespace ljt_detail
