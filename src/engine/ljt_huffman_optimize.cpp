// Code lengths by repeated merging of the two least frequent trees, with one
// reserved symbol that keeps the all-1-bits code unused, then lengths above
// 16 folded back into the code space.
#include "engine/ljt_huffman_optimize.h"

#include <cstring>

namespace ljt_detail {

int BuildOptimalHuffTable(const uint32_t freq[256], uint8_t bits[17], uint8_t huffval[256]) {
    constexpr int kSymbols = 257;  // 256: reserved
    uint64_t f[kSymbols];
    int codesize[kSymbols];
    int others[kSymbols];
    bool any = false;
    for (int i = 0; i < 256; ++i) {
        f[i] = freq[i];
        any = any || freq[i] != 0;
    }
    if (!any) f[0] = 1;
    f[256] = 1;
    // The symbols that still head a tree (nonzero frequency), in ascending
    // order: the searches below look at these alone, in the same order.
    int live[kSymbols];
    int liveCount = 0;
    for (int i = 0; i < kSymbols; ++i) {
        codesize[i] = 0;
        others[i] = -1;
        if (f[i]) live[liveCount++] = i;
    }
    for (;;) {
        // The least frequent tree, and the next least (larger symbol on ties).
        int v1 = -1, v2 = -1;
        for (int k = 0; k < liveCount; ++k) {
            const int i = live[k];
            if (v1 < 0 || f[i] <= f[v1]) v1 = i;
        }
        int v2At = -1;
        for (int k = 0; k < liveCount; ++k) {
            const int i = live[k];
            if (i != v1 && (v2 < 0 || f[i] <= f[v2])) {
                v2 = i;
                v2At = k;
            }
        }
        if (v2 < 0) break;
        f[v1] += f[v2];
        f[v2] = 0;
        for (int k = v2At + 1; k < liveCount; ++k) live[k - 1] = live[k];
        --liveCount;
        ++codesize[v1];
        while (others[v1] >= 0) {
            v1 = others[v1];
            ++codesize[v1];
        }
        others[v1] = v2;
        ++codesize[v2];
        while (others[v2] >= 0) {
            v2 = others[v2];
            ++codesize[v2];
        }
    }
    int count[kSymbols + 1] = {};
    int deepest = 0;
    for (int i = 0; i < kSymbols; ++i) {
        if (codesize[i]) ++count[codesize[i]];
        if (codesize[i] > deepest) deepest = codesize[i];
    }
    // Fold lengths beyond 16: two codes of length i leave, one of length
    // i - 1 comes, and a code of length j < i - 1 splits into two of j + 1.
    for (int i = kSymbols; i > 16; --i) {
        while (count[i] > 0) {
            int j = i - 2;
            while (count[j] == 0) --j;
            count[i] -= 2;
            count[i - 1] += 1;
            count[j + 1] += 2;
            count[j] -= 1;
        }
    }
    // The reserved symbol gives up one of the longest codes.
    int longest = 16;
    while (longest > 0 && count[longest] == 0) --longest;
    if (longest > 0) --count[longest];
    std::memset(bits, 0, 17);
    for (int l = 1; l <= 16; ++l) bits[l] = static_cast<uint8_t>(count[l]);
    int n = 0;
    for (int l = 1; l <= deepest; ++l)
        for (int s = 0; s < 256; ++s)
            if (codesize[s] == l) huffval[n++] = static_cast<uint8_t>(s);
    return n;
}

}  // namespace ljt_detail
