#include "pictinfo/picture_info_block.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "pictinfo/camera_image_info.h"
#include "pictinfo/decimal_text.h"

namespace {

constexpr unsigned char kMarkerPrefix = 0xFF;
constexpr unsigned char kMarkerApp12 = 0xEC;
constexpr unsigned char kPadding = 0xFF;
constexpr unsigned kSegmentHeader = 4;  // marker and length
constexpr unsigned kMaxSegmentLength = 0xFFFF;
constexpr unsigned kFixedUserArea = 255;
constexpr size_t kMaxRewriteNumber = 30;

constexpr char kPictureInfoHead[] = "\r\n[picture info]";
constexpr char kImageSizeKey[] = "ImageSize=";
constexpr char kDiagLine[] = "[diag info]\r\n";
constexpr char kUserName[] = "[user]";
constexpr char kLengthLines[] = "PicLen=       \r\nThmLen=     \r\n[user]";
constexpr char kEndLines[] = "\r\n[end]\r\n";  // written with its NUL
constexpr char kFileInfo[] = "[file info]";    // written with a count of 0

template <size_t N>
constexpr size_t Len(const char (&)[N]) {
    return N - 1;
}

static_assert(Len(kPictureInfoHead) == 16);
static_assert(Len(kLengthLines) == 36);

// Appends to the output buffer, never past its capacity; a write that does
// not fit makes the whole rewrite fail.
class CBlockWriter {
  public:
    CBlockWriter(unsigned char* buffer, unsigned capacity)
        : m_pBuffer(buffer), m_nCapacity(capacity) {}

    bool Put(const void* data, size_t count) {
        if (count > m_nCapacity - m_nPos) return m_bOk = false;
        std::memcpy(m_pBuffer + m_nPos, data, count);
        m_nPos += count;
        return true;
    }
    bool PutText(const char* text) { return Put(text, std::strlen(text)); }
    bool PutByte(unsigned char value) { return Put(&value, 1); }
    bool Fill(unsigned char value, size_t count) {
        if (count > m_nCapacity - m_nPos) return m_bOk = false;
        std::memset(m_pBuffer + m_nPos, value, count);
        m_nPos += count;
        return true;
    }
    size_t Pos() const { return m_nPos; }
    unsigned char* At(size_t pos) { return m_pBuffer + pos; }
    bool Ok() const { return m_bOk; }

  private:
    unsigned char* m_pBuffer;
    size_t m_nCapacity;
    size_t m_nPos = 0;
    bool m_bOk = true;
};

bool StartsWith(const unsigned char* p, const unsigned char* end, const char* text) {
    size_t n = std::strlen(text);
    return static_cast<size_t>(end - p) >= n && std::memcmp(p, text, n) == 0;
}

// The first line (the bytes after a CR LF pair) in [from, end) that begins
// with text; null when there is none.
const unsigned char* FindLine(const unsigned char* from, const unsigned char* end,
                              const char* text) {
    for (const unsigned char* p = from; end - p >= 2; ++p) {
        if (p[0] == '\r' && p[1] == '\n' && StartsWith(p + 2, end, text)) return p + 2;
    }
    return nullptr;
}

// Where the parts of a block's head lie: the end of the identifier (after
// its NUL) and the information text, which begins with the picture-info
// line. pText is null when the segment does not begin as a block does.
struct BlockHead {
    const unsigned char* pIdEnd = nullptr;
    const unsigned char* pText = nullptr;
    bool bFixed = false;
};

BlockHead ReadBlockHead(const unsigned char* segment, const unsigned char* pEnd) {
    BlockHead head;
    const unsigned char* p = segment + kSegmentHeader;
    if (p >= pEnd) return head;
    const void* nul = std::memchr(p, 0, static_cast<size_t>(pEnd - p));
    if (nul == nullptr) return head;
    p = static_cast<const unsigned char*>(nul) + 1;
    // The text length field is there unless the text follows at once.
    if (p >= pEnd || *p == '[') return head;
    const bool bFixed = *p != '\r';
    if (bFixed) {
        if (pEnd - p < kTextLenFieldWidth) return head;
        p += kTextLenFieldWidth;
    }
    if (!StartsWith(p, pEnd, kPictureInfoHead)) return head;
    head.pIdEnd = static_cast<const unsigned char*>(nul) + 1;
    head.pText = p;
    head.bFixed = bFixed;
    return head;
}

// A number inside the rewrite: the text before the next comma, semicolon,
// minus sign or CR, at most 30 characters, no NUL, ending at delimiter.
// On success *next is the byte after the delimiter.
bool ReadRewriteNumber(const unsigned char* p, const unsigned char* end, char delimiter,
                       int32_t* value, const unsigned char** next) {
    for (size_t k = 0; k <= kMaxRewriteNumber && p + k < end; ++k) {
        unsigned char c = p[k];
        if (c == ',' || c == ';' || c == '-' || c == '\r') {
            if (c != static_cast<unsigned char>(delimiter)) return false;
            *value = DecimalValue(p, p + k);
            *next = p + k + 1;
            return true;
        }
        if (c == '\0') return false;
    }
    return false;
}

struct UserItems {
    bool bOffset = false, bImage = false, bRotate = false;
    int32_t x = -1, y = -1, w = -1, h = -1, rotate = -1;
};

// The OFFSET, IMAGE and ROTATE items of the user data [p, end). Each name
// counts at its first occurrence only; an item whose numbers cannot be read
// ends the reading, keeping what was read before it.
UserItems ReadUserItems(const unsigned char* p, const unsigned char* end) {
    UserItems items;
    while (p < end && *p != '\0') {
        const unsigned char* next = nullptr;
        if (!items.bOffset && StartsWith(p, end, "OFFSET=")) {
            int32_t x, y;
            if (!ReadRewriteNumber(p + 7, end, ',', &x, &next) ||
                !ReadRewriteNumber(next, end, ';', &y, &next))
                break;
            items.x = x, items.y = y, items.bOffset = true;
        } else if (!items.bImage && StartsWith(p, end, "IMAGE=")) {
            int32_t w, h;
            if (!ReadRewriteNumber(p + 6, end, ',', &w, &next) ||
                !ReadRewriteNumber(next, end, ';', &h, &next))
                break;
            items.w = w, items.h = h, items.bImage = true;
        } else if (!items.bRotate && StartsWith(p, end, "ROTATE=")) {
            int32_t r;
            if (!ReadRewriteNumber(p + 7, end, ';', &r, &next)) break;
            items.rotate = r, items.bRotate = true;
        } else {
            const void* semicolon = std::memchr(p, ';', static_cast<size_t>(end - p));
            if (semicolon == nullptr) break;
            next = static_cast<const unsigned char*>(semicolon) + 1;
        }
        p = next;
    }
    return items;
}

void PutDecimalField(unsigned char* field, int width, int64_t value) {
    char text[24];
    int n = value < 0
                ? -1
                : std::snprintf(text, sizeof text, "%*lld", width, static_cast<long long>(value));
    if (n != width) {
        std::memset(field, ' ', static_cast<size_t>(width));  // no room: never a cut-off count
        return;
    }
    std::memcpy(field, text, static_cast<size_t>(width));
}

}  // namespace

bool RewritePictureInfo_b(const unsigned char* segment, unsigned char* output, unsigned capacity,
                          int code, int* picLenPos, int* thmLenPos, int* textLenPos,
                          int* textLenValue) {
    if (segment == nullptr || output == nullptr || capacity == 0) return false;
    if (picLenPos) *picLenPos = 0;
    if (thmLenPos) *thmLenPos = 0;
    if (textLenPos) *textLenPos = 0;
    if (textLenValue) *textLenValue = 0;
    if (segment[0] != kMarkerPrefix || segment[1] != kMarkerApp12) return false;
    const unsigned nLength = (static_cast<unsigned>(segment[2]) << 8) | segment[3];
    if (nLength < 2 || capacity < nLength + kPictureInfoRewriteSlack) return false;
    if (code < 0 || code > 3) return false;

    const unsigned char* const pEnd = segment + 2 + nLength;
    CBlockWriter out(output, capacity);
    out.Put(segment, kSegmentHeader);

    const BlockHead head = ReadBlockHead(segment, pEnd);
    if (head.pText == nullptr) return false;
    // Identifier, copied with its NUL; the text length field left open.
    out.Put(segment + kSegmentHeader, static_cast<size_t>(head.pIdEnd - segment) - kSegmentHeader);
    const bool bFixed = head.bFixed;
    size_t nTextLenField = 0;
    if (bFixed) {
        nTextLenField = out.Pos();
        out.Fill(' ', kTextLenFieldWidth);
    }
    const unsigned char* p = head.pText;
    out.Put(p, Len(kPictureInfoHead));
    p += Len(kPictureInfoHead);

    const unsigned char* pImageSize = FindLine(p, pEnd, kImageSizeKey);
    const unsigned char* pDiag = FindLine(p, pEnd, kDiagLine);
    const unsigned char* pUser = FindLine(p, pEnd, kUserName);
    if (pDiag == nullptr || pUser == nullptr) return false;
    const unsigned char* const pDiagEnd = pDiag + Len(kDiagLine);
    // The old diagnostic lines run from the diag line to the user line.
    if (pUser < pDiagEnd) return false;

    int32_t nWidth = -1, nHeight = -1;
    if (pImageSize != nullptr) {
        if (pImageSize > pDiag) return false;
        const unsigned char* pValue = pImageSize + Len(kImageSizeKey);
        const unsigned char* pNext = nullptr;
        if (!ReadRewriteNumber(pValue, pEnd, '-', &nWidth, &pNext) ||
            !ReadRewriteNumber(pNext, pEnd, '\r', &nHeight, &pNext))
            return false;
        if (code == 1 || code == 3) std::swap(nWidth, nHeight);
        out.Put(p, static_cast<size_t>(pValue - p));
        char text[32];
        std::snprintf(text, sizeof text, "%d-%d", static_cast<int>(nWidth),
                      static_cast<int>(nHeight));
        out.PutText(text);
        p = pNext - 1;  // the CR that ended the old line
    }
    if (p > pDiagEnd) return false;
    out.Put(p, static_cast<size_t>(pDiagEnd - p));

    // New diagnostic lines with empty byte-count fields.
    const size_t nLengthLines = out.Pos();
    out.PutText(kLengthLines);
    if (picLenPos) *picLenPos = static_cast<int>(nLengthLines + Len("PicLen="));
    if (thmLenPos) *thmLenPos = static_cast<int>(nLengthLines + Len("PicLen=       \r\nThmLen="));

    // The input's user items.
    const unsigned char* pLengthByte = pUser + Len(kUserName);
    if (pLengthByte >= pEnd) return false;
    const unsigned char* pUserData = pLengthByte + 1;
    const size_t nUserRoom = static_cast<size_t>(pEnd - pUserData);
    const size_t nUserData = *pLengthByte < nUserRoom ? *pLengthByte : nUserRoom;
    const UserItems items = ReadUserItems(pUserData, pUserData + nUserData);

    int32_t nRotate = items.bRotate ? items.rotate : 0;
    if (nRotate != 0 && nRotate != 90 && nRotate != 180 && nRotate != 270) return false;
    nRotate = (nRotate + 90 * code) % 360;

    char szUser[192];
    int nUser = 0;
    // Without a picture size a turned rectangle has no place; it is dropped
    // rather than written wrong.
    const bool bSizeKnown = pImageSize != nullptr || code == 0;
    if (items.bOffset && items.bImage && bSizeKnown) {
        const int64_t W = nWidth, H = nHeight;
        const int64_t x = items.x, y = items.y, w = items.w, h = items.h;
        int64_t r[4];
        switch (code) {
            case 1:
                r[0] = W - h - y, r[1] = x, r[2] = h, r[3] = w;
                break;
            case 2:
                r[0] = W - x - w, r[1] = H - y - h, r[2] = w, r[3] = h;
                break;
            case 3:
                r[0] = y, r[1] = H - w - x, r[2] = h, r[3] = w;
                break;
            default:
                r[0] = x, r[1] = y, r[2] = w, r[3] = h;
                break;
        }
        nUser = std::snprintf(szUser, sizeof szUser, "OFFSET=%lld,%lld;IMAGE=%lld,%lld;",
                              static_cast<long long>(r[0]), static_cast<long long>(r[1]),
                              static_cast<long long>(r[2]), static_cast<long long>(r[3]));
    }
    if (nRotate != 0)
        nUser += std::snprintf(szUser + nUser, sizeof szUser - static_cast<size_t>(nUser),
                               "ROTATE=%d;", static_cast<int>(nRotate));

    if (bFixed) {
        out.PutByte(nUser == 0 ? 0 : 0xFF);
        out.Put(szUser, static_cast<size_t>(nUser));
        out.Fill(0, kFixedUserArea - static_cast<size_t>(nUser));
    } else {
        out.PutByte(static_cast<unsigned char>(nUser));
        out.Put(szUser, static_cast<size_t>(nUser));
    }
    out.Put(kEndLines, Len(kEndLines) + 1);

    if (bFixed) {
        const int nValue = static_cast<int>(out.Pos() - (nTextLenField + kTextLenFieldWidth)) - 2;
        if (textLenPos) *textLenPos = static_cast<int>(nTextLenField);
        if (textLenValue) *textLenValue = nValue;
        if (out.Ok()) PutDecimalField(out.At(nTextLenField), kTextLenFieldWidth, nValue);
        out.PutText(kFileInfo);
        out.Fill(0, 2);
    }
    if (!out.Ok()) return false;

    const size_t n = out.Pos() - 2;
    if (n > nLength) {
        if (n > kMaxSegmentLength) return false;
        output[2] = static_cast<unsigned char>(n >> 8);
        output[3] = static_cast<unsigned char>(n);
    } else if (n < nLength) {
        if (!out.Fill(kPadding, nLength - n)) return false;
    }
    return true;
}

bool IsPictureInfoBlock_b(const unsigned char* segment) {
    if (segment == nullptr || segment[0] != kMarkerPrefix || segment[1] != kMarkerApp12)
        return false;
    const unsigned nLength = (static_cast<unsigned>(segment[2]) << 8) | segment[3];
    if (nLength < 2) return false;
    const unsigned char* const pEnd = segment + 2 + nLength;
    if (ReadBlockHead(segment, pEnd).pText != nullptr) return true;
    CCameraImageInfo info;
    const char* body = reinterpret_cast<const char*>(segment + kSegmentHeader);
    return info.ParseCommon_i(body, reinterpret_cast<const char*>(pEnd)) == 1;
}

namespace {

// Writes value into the blank field of width characters at pos of the
// segment [0, size). A shorter number closes up the blanks left over: the
// rest of the segment moves toward the start and 0xFF fills its end. A
// longer one takes the room from the 0xFF padding at the segment's end, and
// where there is too little the field stays blank. Returns the change in
// length of the text after the field (negative when it shrank).
int PutByteCount(unsigned char* segment, size_t size, size_t pos, int width, int64_t value) {
    const size_t nField = static_cast<size_t>(width);
    if (pos + nField > size) return 0;
    char digits[24];
    const int nDigits =
        value < 0 ? -1
                  : std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
    if (nDigits <= 0) return 0;  // not a count: the field stays blank
    unsigned char* const pAfter = segment + pos + nField;
    const size_t nAfter = size - pos - nField;
    if (nDigits <= width) {
        const size_t g = nField - static_cast<size_t>(nDigits);
        std::memcpy(segment + pos, digits, static_cast<size_t>(nDigits));
        std::memmove(segment + pos + nDigits, pAfter, nAfter);
        std::memset(segment + size - g, kPadding, g);
        return -static_cast<int>(g);
    }
    const size_t nExtra = static_cast<size_t>(nDigits) - nField;
    size_t nPadding = 0;
    while (nPadding < nAfter && segment[size - 1 - nPadding] == kPadding) ++nPadding;
    if (nPadding < nExtra) return 0;
    std::memmove(pAfter + nExtra, pAfter, nAfter - nExtra);
    std::memcpy(segment + pos, digits, static_cast<size_t>(nDigits));
    return static_cast<int>(nExtra);
}

}  // namespace

void FillPictureInfoLengths_v(unsigned char* segment, int textLenPos, int textLenValue,
                              int picLenPos, int picLen, int thmLenPos, int thmLen) {
    if (segment == nullptr) return;
    if (segment[0] != kMarkerPrefix || segment[1] != kMarkerApp12) return;
    const size_t nSize = 2 + ((static_cast<size_t>(segment[2]) << 8) | segment[3]);

    // The thumbnail count goes in first: the blanks it frees at the end of
    // the segment are then room for a picture count longer than its field.
    // The bytes come out the same as filling the picture count first.
    int nChange = 0;
    if (thmLenPos > 0) {
        nChange +=
            PutByteCount(segment, nSize, static_cast<size_t>(thmLenPos), kThmLenFieldWidth, thmLen);
    }
    if (picLenPos > 0) {
        nChange +=
            PutByteCount(segment, nSize, static_cast<size_t>(picLenPos), kPicLenFieldWidth, picLen);
    }
    if (textLenPos > 0 && static_cast<size_t>(textLenPos) + kTextLenFieldWidth <= nSize) {
        PutDecimalField(segment + textLenPos, kTextLenFieldWidth,
                        static_cast<int64_t>(textLenValue) + nChange);
    }
}
