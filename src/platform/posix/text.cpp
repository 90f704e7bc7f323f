// wsprintfA and lstrlenA with their Win32 behaviour.
#include <string.h>

#include "platform/win32.h"

namespace {

// The Win32 limit: a 1024-byte buffer, terminating zero included.
constexpr int kMaxOutput = 1023;

// Characters past the limit are dropped without an error. n_ stops at 1023, so Finish still has
// index 1023 for the terminator, and the result counts only what was stored.
class Output {
  public:
    explicit Output(char* out) : p_(out) {}
    void Put(char c) {
        if (n_ < kMaxOutput) p_[n_++] = c;
    }
    void Repeat(char c, int count) {
        for (int i = 0; i < count; ++i) Put(c);
    }
    void Put(const char* s, int len) {
        for (int i = 0; i < len; ++i) Put(s[i]);
    }
    int Finish() {
        p_[n_] = '\0';
        return n_;
    }

  private:
    char* p_;
    int n_ = 0;
};

// nPrecision -1 means none was given. That differs from 0, which prints no digits for the value 0.
struct Spec {
    bool bLeft = false;
    bool bZero = false;
    bool bAlternate = false;
    int nWidth = 0;
    int nPrecision = -1;
};

// The order is spaces, prefix, zeros, body, spaces. Precision is applied here only to numbers; for
// text the caller has already cut the body.
void PutField(Output& out, const Spec& spec, const char* prefix, const char* body, int bodyLen,
              bool numeric) {
    const int prefixLen = static_cast<int>(strlen(prefix));
    int zeros = 0;
    if (numeric && spec.nPrecision > bodyLen) zeros = spec.nPrecision - bodyLen;
    int len = prefixLen + zeros + bodyLen;
    int pad = spec.nWidth > len ? spec.nWidth - len : 0;
    // Zero padding turns the spaces into zeros after the sign: %05d of -42 has length 3 and pad 2,
    // giving -0042. A precision or left alignment switches it off, so %06.4d of 42 gives two
    // spaces and 0042.
    if (numeric && spec.bZero && !spec.bLeft && spec.nPrecision < 0) {
        zeros += pad;
        pad = 0;
    }
    if (!spec.bLeft) out.Repeat(' ', pad);
    out.Put(prefix, prefixLen);
    out.Repeat('0', zeros);
    out.Put(body, bodyLen);
    if (spec.bLeft) out.Repeat(' ', pad);
}

// Writes backwards from end, without a terminator, and returns the length, so the text starts at
// end - length. The do loop yields one digit even for 0.
int Digits(char* end, uint32_t value, unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = end;
    do {
        *--p = digits[value % base];
        value /= base;
    } while (value != 0);
    return static_cast<int>(end - p);
}

// A '*' takes its value from the arguments and may be negative. Without digits the result is 0, so
// "%.d" means precision 0.
int ReadCount(const char*& f, va_list& args) {
    if (*f == '*') {
        ++f;
        return va_arg(args, int);
    }
    int v = 0;
    while (*f >= '0' && *f <= '9') {
        // Stops growing at six digits, at most 999999, so v cannot overflow; further digits are
        // skipped.
        if (v < 100000) v = v * 10 + (*f - '0');
        ++f;
    }
    return v;
}

}  // namespace

extern "C" {

int wvsprintfA(LPSTR out, LPCSTR format, va_list argsIn) {
    if (out == nullptr) return 0;
    Output o(out);
    if (format == nullptr) return o.Finish();
    va_list args;
    // ReadCount needs a va_list reference, and a va_list parameter may have decayed to a pointer,
    // so a local copy is used.
    va_copy(args, argsIn);
    for (const char* f = format; *f != '\0';) {
        if (*f != '%') {
            o.Put(*f++);
            continue;
        }
        ++f;
        Spec spec;
        for (;; ++f) {
            if (*f == '-')
                spec.bLeft = true;
            else if (*f == '0')
                spec.bZero = true;
            else if (*f == '#')
                spec.bAlternate = true;
            else
                break;
        }
        spec.nWidth = ReadCount(f, args);
        // Only '*' can give a negative width: -8 means left aligned in 8 columns.
        if (spec.nWidth < 0) {
            spec.bLeft = true;
            spec.nWidth = -spec.nWidth;
        }
        if (*f == '.') {
            ++f;
            spec.nPrecision = ReadCount(f, args);
            if (spec.nPrecision < 0) spec.nPrecision = -1;
        }
        bool isShort = false;
        if (*f == 'l') {
            ++f;  // 32 bits, which an int already is
        } else if (*f == 'h') {
            isShort = true;
            ++f;
        }
        const char type = *f;
        // A format that ends inside a specification stops here and prints nothing for it.
        if (type == '\0') break;
        ++f;
        // Enough for the longest 32-bit number, which has ten digits.
        char buffer[16];
        char* end = buffer + sizeof buffer;
        switch (type) {
            case 'd':
            case 'i': {
                int32_t v = va_arg(args, int32_t);
                // Keeps the low 16 bits with their sign: 65535 prints as -1.
                if (isShort) v = static_cast<int16_t>(v);
                // Negating as unsigned avoids signed overflow for the lowest value, which gives
                // 2147483648.
                const uint32_t magnitude =
                    v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
                int len = Digits(end, magnitude, 10, false);
                if (spec.nPrecision == 0 && v == 0) len = 0;
                PutField(o, spec, v < 0 ? "-" : "", end - len, len, true);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                uint32_t v = va_arg(args, uint32_t);
                if (isShort) v = static_cast<uint16_t>(v);
                const unsigned base = type == 'u' ? 10 : 16;
                int len = Digits(end, v, base, type == 'X');
                if (spec.nPrecision == 0 && v == 0) len = 0;
                const char* prefix = "";
                // Added for the value 0 too, so %#x of 0 prints 0x0.
                if (spec.bAlternate && base == 16) prefix = type == 'X' ? "0X" : "0x";
                PutField(o, spec, prefix, end - len, len, true);
                break;
            }
            case 'c':
            case 'C': {
                const char c = static_cast<char>(va_arg(args, int));
                PutField(o, spec, "", &c, 1, false);
                break;
            }
            case 's':
            case 'S': {
                const char* s = va_arg(args, const char*);
                // The replacement text obeys the precision as well: %.3s prints (nu.
                if (s == nullptr) s = "(null)";
                int len = 0;
                while (s[len] != '\0' && (spec.nPrecision < 0 || len < spec.nPrecision)) ++len;
                PutField(o, spec, "", s, len, false);
                break;
            }
            default:
                // '%%' and anything unknown print the character itself.
                o.Put(type);
                break;
        }
    }
    va_end(args);
    return o.Finish();
}

int wsprintfA(LPSTR out, LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    const int n = wvsprintfA(out, format, args);
    va_end(args);
    return n;
}

int lstrlenA(LPCSTR text) {
    return text == nullptr ? 0 : static_cast<int>(strlen(text));
}

}  // extern "C"
