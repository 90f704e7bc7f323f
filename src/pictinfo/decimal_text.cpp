/*
 * Scans the text once from the front, skipping blanks, then sign, then digits; text without digits
 * gives 0.
 */
#include "pictinfo/decimal_text.h"

int32_t DecimalValue(const unsigned char* p, const unsigned char* end) {
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    bool bNegative = false;
    if (p < end && (*p == '+' || *p == '-')) bNegative = *p++ == '-';
    int64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Capping at 2147483648 after each digit keeps long runs from overflowing, yet lets
        // negation reach INT32_MIN.
        if (value > INT64_C(0x80000000)) value = INT64_C(0x80000000);
    }
    if (bNegative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}
