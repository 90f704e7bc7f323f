// Decimal numbers in the picture-information text.
#pragma once
#include <cstdint>

// Decimal text by the usual rules (leading blanks, an optional sign, digits
// up to the first other character), kept within 32 bits. Nothing at or
// after end is read.
int32_t DecimalValue(const unsigned char* p, const unsigned char* end);

inline int32_t DecimalValue(const char* p, const char* end) {
    return DecimalValue(reinterpret_cast<const unsigned char*>(p),
                        reinterpret_cast<const unsigned char*>(end));
}
