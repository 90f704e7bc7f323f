// Huffman tables computed from symbol statistics: the shortest code of at
// most 16 bits per symbol, no code of all 1-bits.
#pragma once

#include <cstdint>

namespace ljt_detail {

// freq: count of each of the 256 symbols. Fills bits[1..16] (bits[0] = 0)
// and huffval with the symbols that occur, by code length; returns their
// number. A table with no symbol at all gets one code for symbol 0.
int BuildOptimalHuffTable(const uint32_t freq[256], uint8_t bits[17], uint8_t huffval[256]);

}  // namespace ljt_detail
