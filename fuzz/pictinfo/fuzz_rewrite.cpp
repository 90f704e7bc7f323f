// The rotation rewrite and the byte-count fill-in of arbitrary APP12
// segments. The segment is the input from its first 0xFF 0xEC on, its length
// field kept within the input; the turn and the counts come from the bytes
// before it. Buffers have exactly their sizes, so a stray access is caught.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "pictinfo/picture_info_block.h"

namespace {

uint32_t Word(const uint8_t* data, size_t size, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = (value << 8) | (at + i < size ? data[at + i] : 0);
    return value;
}

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t start = 0;
    while (start + 1 < size && !(data[start] == 0xFF && data[start + 1] == 0xEC)) ++start;
    if (start + 4 > size) return 0;
    const int code = start > 0 ? data[0] % 5 : 1;  // 4 is not a turn
    // Counts of any width, negative ones included.
    const int picLen = static_cast<int>(Word(data, start, 1) >> (data[0] & 7));
    const int thmLen = static_cast<int>(Word(data, start, 5) >> ((data[0] >> 3) & 15));

    size_t nSegment = size - start;
    if (nSegment > 0xFFFF + 2) nSegment = 0xFFFF + 2;
    auto segment = std::make_unique<uint8_t[]>(nSegment);
    std::memcpy(segment.get(), data + start, nSegment);
    size_t nLength = (segment[2] << 8) | segment[3];
    if (nLength + 2 > nSegment) {
        nLength = nSegment - 2;
        segment[2] = static_cast<uint8_t>(nLength >> 8);
        segment[3] = static_cast<uint8_t>(nLength);
    }

    const unsigned capacity = static_cast<unsigned>(nLength) + kPictureInfoRewriteSlack;
    auto output = std::make_unique<uint8_t[]>(capacity);
    int picLenPos, thmLenPos, textLenPos, textLenValue;
    if (!RewritePictureInfo_b(segment.get(), output.get(), capacity, code, &picLenPos, &thmLenPos,
                              &textLenPos, &textLenValue))
        return 0;

    // The rewritten segment never shrinks and fits its buffer; its fields lie in it.
    const size_t nOut = 2 + ((output[2] << 8) | output[3]);
    Check(output[0] == 0xFF && output[1] == 0xEC);
    Check(nOut >= nLength + 2 && nOut <= capacity);
    Check(picLenPos > 0 && picLenPos + kPicLenFieldWidth <= static_cast<int>(nOut));
    Check(thmLenPos > picLenPos && thmLenPos + kThmLenFieldWidth <= static_cast<int>(nOut));

    auto filled = std::make_unique<uint8_t[]>(nOut);
    std::memcpy(filled.get(), output.get(), nOut);
    FillPictureInfoLengths_v(filled.get(), textLenPos, textLenValue, picLenPos, picLen, thmLenPos,
                             thmLen);
    Check(std::memcmp(filled.get(), output.get(), 4) == 0);  // same length
    Check(std::memcmp(filled.get() + picLenPos - 7, "PicLen=", 7) == 0);
    // A count is written whole or not at all.
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%d", picLen);
    const uint8_t* field = filled.get() + picLenPos;
    if (picLen >= 0 && std::memcmp(field, digits, static_cast<size_t>(n)) == 0)
        Check(field[n] == '\r');
    else
        Check(std::memcmp(field, "       \r", 8) == 0);
    return 0;
}
