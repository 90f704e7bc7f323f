#include "pictinfo/camera_image_info.h"

#include <cstring>
#include <iterator>

#include "io/data_streams.h"
#include "jpeg/segment_reader.h"
#include "pictinfo/camera_types.h"
#include "pictinfo/decimal_text.h"

using namespace lmr::jpeg;

namespace {

// Key numbers with an action of their own.
enum : int {
    // Each number is the position of a name in kKeyNames, so inserting or moving a name there
    // means renumbering here.
    kKeyPictureInfo = 0,
    kKeyTimeDate = 1,
    kKeyShutter = 2,
    kKeyFlash = 3,
    kKeyResolution = 4,
    kKeyProtect = 5,
    kKeyImageSize = 7,
    kKeyColorMode = 8,
    kKeyMacro = 11,
    kKeyCameraInfo = 14,
    kKeyType = 15,
    kKeyID = 18,
    kKeyDiagInfo = 19,
    kKeyLastSkipped = 28,
    kKeyUser = 29,
    kKeyEnd = 30,
    kKeyFileInfo = 31,
    // Lies below the key range, so no branch in ParseCommon_i takes it and the rest of the section
    // is skipped.
    kKeyUnknown = -1,
};

// Order matters twice: the position is the key number, and LookupKey takes the first name that
// fits an abbreviated key.
constexpr const char* kKeyNames[] = {
    "picture info", "TimeDate",  "Shutter", "Flash",     "Resolution", "Protect",   "ContTake",
    "ImageSize",    "ColorMode", "FNumber", "Zoom",      "Macro",      "LightS",    "ExpBias",
    "camera info",  "Type",      "Serial#", "Version",   "ID",         "diag info", "PicLen",
    "ThmLen",       "P#",        "Q",       "QF",        "R",          "B",         "s0",
    "T0",           "user",      "end",     "file info",
};
constexpr int kKeyCount = sizeof kKeyNames / sizeof kKeyNames[0];
static_assert(kKeyCount == 32);

struct KeyEntry {
    const char* szName;
    size_t nLength;
    int nNumber;
};

// Shared by all instances: built by the first, freed by the last.
KeyEntry* g_pKeyTable = nullptr;
// Live instances; the step from 0 to 1 builds the table and the step back to 0 frees it.
int g_nInstances = 0;

int LookupKey(const char* key, size_t length) {
    // An empty key would compare equal to the first name, so it is turned away here along with a
    // missing table.
    if (g_pKeyTable == nullptr || length == 0) return kKeyUnknown;
    for (int i = 0; i < kKeyCount; ++i) {
        const KeyEntry& entry = g_pKeyTable[i];
        // A key matches when it is the beginning of a name, case included: "Reso" finds
        // Resolution, and "T" finds TimeDate rather than Type because TimeDate comes first. A key
        // longer than the name does not match it.
        if (length <= entry.nLength && std::memcmp(entry.szName, key, length) == 0)
            return entry.nNumber;
    }
    return kKeyUnknown;
}

// Also the limit on the camera text: of a longer segment only the first 2176 bytes are parsed.
constexpr int kWorkBuffer = 2176;
// Read into the same work buffer, so it must not exceed kWorkBuffer.
constexpr int kThumbnailLookahead = 640;

const char* Find(const char* from, const char* end, char c) {
    if (from >= end) return nullptr;
    return static_cast<const char*>(std::memchr(from, c, static_cast<size_t>(end - from)));
}

// A text value cut to the field, always terminated.
void CopyText(char* field, size_t size, const char* p, const char* end) {
    // Needs size of at least 1, or size - 1 wraps around. Ten characters into a field of 8 become
    // 7 characters and a zero.
    size_t n = static_cast<size_t>(end - p);
    if (n > size - 1) n = size - 1;
    std::memcpy(field, p, n);
    std::memset(field + n, 0, size - n);
}

int ReadFully(CDataSource* source, unsigned char* buffer, int count) {
    int total = 0;
    while (total < count) {
        int got = 0;
        if (!source->Read(buffer + total, count - total, &got).ok() || got <= 0) break;
        total += got;
    }
    return total;
}

// A data source's bytes for the segment reader; once the data has ended or
// a read has failed, every further byte is 0.
class CDataSourceBytes final : public lmr::jpeg::CByteSource {
  public:
    explicit CDataSourceBytes(CDataSource* source) : m_pSource(source) {}

    uint8_t Byte() override {
        uint8_t value = 0;
        return Read(&value, 1) == 1 ? value : 0;
    }
    size_t Read(uint8_t* target, size_t count) override {
        if (m_bEnded) return 0;
        const int nGot = ReadFully(m_pSource, target, static_cast<int>(count));
        if (static_cast<size_t>(nGot) < count) m_bEnded = true;
        return static_cast<size_t>(nGot);
    }
    bool Skip_b(size_t count) override {
        uint8_t scratch[kWorkBuffer];
        while (count > 0) {
            const size_t nPiece = count < sizeof scratch ? count : sizeof scratch;
            if (Read(scratch, nPiece) != nPiece) return false;
            count -= nPiece;
        }
        return true;
    }
    bool Ended_b() const { return m_bEnded; }

  private:
    CDataSource* m_pSource;
    bool m_bEnded = false;
};

unsigned BigEndian16(const unsigned char* p) {
    return (static_cast<unsigned>(p[0]) << 8) | p[1];
}

// Exact values only: 180, -90 or 450 leave width and height as they are.
bool IsTurned(int rotation) {
    return rotation == 90 || rotation == 270;
}

}  // namespace

CCameraImageInfo::CCameraImageInfo() {
    if (g_nInstances++ == 0) {
        g_pKeyTable = new KeyEntry[kKeyCount];
        for (int i = 0; i < kKeyCount; ++i)
            g_pKeyTable[i] = KeyEntry{kKeyNames[i], std::strlen(kKeyNames[i]), i};
    }
    Clear_v();
}

CCameraImageInfo::~CCameraImageInfo() {
    if (--g_nInstances == 0) {
        delete[] g_pKeyTable;
        // Without the null the table pointer would dangle until the next first instance rebuilds
        // the table.
        g_pKeyTable = nullptr;
    }
}

void CCameraImageInfo::Clear_v() {
    lTimeDate = lShutter = lResolution = 0;
    nFlash = nMacro = nProtect = nColorMode = 0;
    std::memset(CameraType, 0, sizeof CameraType);
    std::memset(szID, 0, sizeof szID);
    lWidth = lHeight = 0;
    nThumbWidth = nThumbHeight = nXDpi = nYDpi = nRotation = 0;
}

int CCameraImageInfo::Parse_i(CDataSource* source) {
    Clear_v();
    if (source == nullptr) return 0;

    // Closed on every way out, even after a failed open.
    struct CloseOnExit {
        CDataSource* pSource;
        ~CloseOnExit() { static_cast<void>(pSource->CloseRead()); }
    } closer{source};

    unsigned char buffer[kWorkBuffer];
    if (!source->OpenRead().ok()) return 0;
    CDataSourceBytes bytes(source);
    CSegmentReader reader(&bytes);
    if (!reader.ReadStart_b()) return 0;

    for (;;) {
        // The code follows its 0xFF at once: a fill byte is not taken.
        const JpegMarker found = reader.NextMarker(0);
        const unsigned nField = reader.ReadLength();
        if (!found.bFound || bytes.Ended_b()) return 0;
        const unsigned char nMarker = found.code;
        const int nLength = static_cast<int>(nField) - 2;

        if (nMarker == M_APP12) {
            if (nLength < 1) return 0;
            const int nRead = nLength < kWorkBuffer ? nLength : kWorkBuffer;
            if (bytes.Read(buffer, static_cast<size_t>(nRead)) != static_cast<size_t>(nRead))
                return 0;
            const bool bNoDensity = nXDpi == 0 && nYDpi == 0;
            const char* text = reinterpret_cast<const char*>(buffer);
            const int nResult = ParseCommon_i(text, text + nRead);
            if (nResult == 1 && bNoDensity) {
                const int nMore = static_cast<int>(bytes.Read(buffer, kThumbnailLookahead));
                if (nMore > 0) FindFrameHeader_v(buffer, nMore);
            }
            return nResult;
        }

        const bool bSkipped = (nMarker >= M_APP0 && nMarker <= 0xEB) || nMarker == M_DQT ||
                              nMarker == M_SOF0 || nMarker == M_DHT;
        if (!bSkipped) return 0;
        if (nLength <= 0) continue;  // a length below 2 is taken as an empty segment
        int nLeft = nLength;
        if (nMarker == M_APP0) {
            const int nPiece = nLeft < kWorkBuffer ? nLeft : kWorkBuffer;
            if (bytes.Read(buffer, static_cast<size_t>(nPiece)) != static_cast<size_t>(nPiece))
                return 0;
            ExamineApp0_v(buffer, nPiece);
            nLeft -= nPiece;
        }
        if (!bytes.Skip_b(static_cast<size_t>(nLeft))) return 0;
    }
}

void CCameraImageInfo::ExamineApp0_v(const unsigned char* body, int count) {
    // Five bytes are compared so that the zero ending the identifier counts too.
    if (count >= 14 && std::memcmp(body, "JFIF", 5) == 0) {
        // Density is taken only from version 1.2 with dots per inch as the unit and no embedded
        // thumbnail. Otherwise both values stay 0, which Parse_i reads as no density.
        if (body[5] == 1 && body[6] == 2 && body[7] == 1 && body[12] == 0 && body[13] == 0) {
            nXDpi = static_cast<int16_t>(BigEndian16(body + 8));
            nYDpi = static_cast<int16_t>(BigEndian16(body + 10));
        }
    } else if (count >= 20 && std::memcmp(body, "JFXX", 5) == 0) {
        // Extension code 0x10 means a thumbnail stored as JPEG. Its FF D8 is checked here, so the
        // search starts behind it.
        if (body[5] == 0x10 && body[6] == 0xFF && body[7] == 0xD8)
            FindFrameHeader_v(body + 8, count - 8);
    }
}

// The size in the first frame header of a JPEG stream that starts at data,
// past any quantisation tables; nothing changes unless the whole header
// lies inside the range.
void CCameraImageInfo::FindFrameHeader_v(const unsigned char* data, int count) {
    long pos = 0;
    // The length includes its own two bytes but not the marker: 00 43 moves on by 69. Each step is
    // at least 2, so the loop ends, and a step past the range makes count - pos negative, which
    // fails both tests.
    while (count - pos >= 4 && data[pos] == 0xFF && data[pos + 1] == 0xDB)
        pos += 2 + static_cast<long>(BigEndian16(data + pos + 2));
    // Nine bytes reach the end of the width: marker, length, precision, then height before width.
    if (count - pos >= 9 && data[pos] == 0xFF && data[pos + 1] == 0xC0) {
        nThumbHeight = static_cast<int16_t>(BigEndian16(data + pos + 5));
        nThumbWidth = static_cast<int16_t>(BigEndian16(data + pos + 7));
    }
}

// The user area after "[user]": its length byte, the items, and for the
// fixed form 255 bytes whatever the length byte says. Returns where reading
// goes on.
const char* CCameraImageInfo::ReadUserArea(const char* lengthByte, const char* end) {
    // The caller guarantees that the length byte itself lies inside the text. The cast keeps
    // lengths above 127 from turning negative.
    size_t nArea = static_cast<unsigned char>(*lengthByte);
    const size_t nAvail = static_cast<size_t>(end - lengthByte);
    // The fixed form is known by "ATS" at offset 128 and "[end]" at offset 258 from the length
    // byte. With 255 reading resumes at offset 256, just ahead of that "[end]".
    if (nAvail >= 128 + 3 && std::memcmp(lengthByte + 128, "ATS", 3) == 0 && nAvail >= 258 + 5 &&
        std::memcmp(lengthByte + 258, "[end]", 5) == 0)
        nArea = 255;
    const char* p = lengthByte + 1;
    // The item scan stops at end, but the returned position is not clipped; ParseCommon_i fails
    // when it is at or past end.
    const char* const pAreaEnd = nArea < nAvail - 1 ? p + nArea : end;
    while (p < pAreaEnd && *p != '\0') {
        // Items are separated by semicolons and ROTATE= counts only at the start of one:
        // "A=1;ROTATE=90" gives 90 on the second round.
        if (pAreaEnd - p >= 7 && std::memcmp(p, "ROTATE=", 7) == 0) {
            nRotation = static_cast<int16_t>(DecimalValue(p + 7, pAreaEnd));
            break;
        }
        const char* semicolon = Find(p, pAreaEnd, ';');
        if (semicolon == nullptr) break;
        p = semicolon + 1;
    }
    return lengthByte + 1 + nArea;
}

// Returns 1 only at [end]; text that runs out earlier gives 0 and skips DoCalculations_v. It does
// not clear the fields, since density and thumbnail size from APP0 are already in them.
int CCameraImageInfo::ParseCommon_i(const char* text, const char* end) {
    if (text == nullptr || end == nullptr || end <= text) return 0;
    // kSection searches for the next '['. kFirstKey takes the line after a section header as a
    // key, while kNextKey also skips blank lines and accepts a new '['.
    enum class State { kSection, kFirstKey, kNextKey } state = State::kSection;
    const char* p = text;

    for (;;) {
        // Read the next name or key: [key, keyEnd), the value from p.
        const char* key = nullptr;
        const char* keyEnd = nullptr;
        bool bName = false;
        if (state == State::kNextKey || state == State::kFirstKey) {
            const char* cr = Find(p, end, '\r');
            if (cr == nullptr || end - cr < 2) return 0;
            // Steps over the CR and the one character after it, normally the LF.
            p = cr + 2;
            if (state == State::kNextKey) {
                while (p < end && (*p == '\r' || *p == '\n' || *p == '\0')) ++p;
                if (p >= end) return 0;
                bName = *p == '[';
            }
        } else {
            p = Find(p, end, '[');
            if (p == nullptr) return 0;
            bName = true;
        }
        if (bName) ++p;
        if (p >= end) return 0;
        key = p;
        // Searching from the second character gives a name at least one character. The search for
        // '=' does not stop at a line end, so a line without one merges with the next into an
        // unknown key.
        keyEnd = Find(key + 1, end, bName ? ']' : '=');
        if (keyEnd == nullptr) return 0;
        p = keyEnd + 1;

        const int nKey = LookupKey(key, static_cast<size_t>(keyEnd - key));
        // Has to come before the range test below, because camera info is number 14 and lies
        // inside that range.
        if (nKey == kKeyPictureInfo || nKey == kKeyCameraInfo) {
            state = State::kFirstKey;
            continue;
        }
        if (nKey >= kKeyTimeDate && nKey <= kKeyID) {
            // A value runs to its CR, which must lie inside the text.
            const char* valueEnd = Find(p, end, '\r');
            if (valueEnd == nullptr) return 0;
            switch (nKey) {
                case kKeyTimeDate:
                    lTimeDate = DecimalValue(p, valueEnd);
                    break;
                case kKeyShutter:
                    lShutter = DecimalValue(p, valueEnd);
                    break;
                case kKeyResolution:
                    lResolution = DecimalValue(p, valueEnd);
                    break;
                case kKeyFlash:
                    nFlash = static_cast<int16_t>(DecimalValue(p, valueEnd));
                    break;
                case kKeyProtect:
                    nProtect = static_cast<int16_t>(DecimalValue(p, valueEnd));
                    break;
                case kKeyColorMode:
                    nColorMode = static_cast<int16_t>(DecimalValue(p, valueEnd));
                    break;
                case kKeyMacro:
                    nMacro = static_cast<int16_t>(DecimalValue(p, valueEnd));
                    break;
                case kKeyType:
                    CopyText(CameraType, sizeof CameraType, p, valueEnd);
                    break;
                case kKeyID:
                    CopyText(szID, sizeof szID, p, valueEnd);
                    break;
                case kKeyImageSize: {
                    // Each number from a text of at most 63 characters.
                    const char* minus = Find(p, valueEnd, '-');
                    // "1280-960" gives width 1280 and height 960. Without a '-' both stay as they
                    // were and DoCalculations_v can fill them.
                    if (minus != nullptr) {
                        const char* h = minus + 1;
                        lWidth = DecimalValue(p, minus - p > 63 ? p + 63 : minus);
                        lHeight = DecimalValue(h, valueEnd - h > 63 ? h + 63 : valueEnd);
                    }
                    break;
                }
                default:
                    break;  // recognised, not kept
            }
            // p still stands at the value, so the next round finds the same CR again. Keys that
            // are recognised but not kept also come here; otherwise they would end the section.
            state = State::kNextKey;
            continue;
        }
        if (nKey == kKeyUser) {
            if (p >= end) return 0;
            p = ReadUserArea(p, end);
            if (p >= end) return 0;
            state = State::kSection;
            continue;
        }
        if (nKey == kKeyEnd) {
            // Waits until here because type, resolution, size and rotation come from different
            // sections.
            DoCalculations_v();
            return 1;
        }
        if (nKey == kKeyFileInfo) {
            if (end - p < 2) return 0;
            // The two length bytes do not count themselves: 00 10 skips 18 bytes. Jumping over the
            // area keeps a '[' byte inside it from being taken for a section.
            const size_t nSkip = 2 + BigEndian16(reinterpret_cast<const unsigned char*>(p));
            if (static_cast<size_t>(end - p) < nSkip) return 0;
            p += nSkip;
        }
        // diag info and its keys, the file-info area, and unknown keys: the
        // rest of the section is skipped.
        state = State::kSection;
    }
}

// Sizes are for the unturned picture. A pair not listed writes 0 to both outputs and returns
// false; either pointer may be null.
bool LookupImageSize(int type, int resolution, int32_t* width, int32_t* height) {
    int32_t w = 0, h = 0;
    auto set = [&](int32_t ww, int32_t hh) { w = ww, h = hh; };
    switch (type) {
        case LMR_CAMTYPE_FUPLOAD:
        case LMR_CAMTYPE_QA64:
        case LMR_CAMTYPE_QA70:
            if (resolution == 1)
                set(640, 480);
            else if (resolution == 2 || resolution == 3)
                set(1280, 960);
            else if (resolution == 34)
                set(1600, 1200);
            break;
        case LMR_CAMTYPE_QA48:
            if (resolution == 1)
                set(640, 480);
            else if (resolution == 2 || resolution == 3)
                set(1024, 768);
            break;
        case LMR_CAMTYPE_QA31:
            if (resolution == 1)
                set(320, 240);
            else if (resolution == 2 || resolution == 3)
                set(640, 480);
            break;
        case LMR_CAMTYPE_QA9:
        case LMR_CAMTYPE_QA27:
            // Resolution 3 has no entry for these two types, unlike the other types here.
            if (resolution == 1)
                set(320, 240);
            else if (resolution == 2)
                set(640, 480);
            break;
        case LMR_CAMTYPE_QA57:
            if (resolution == 1)
                set(512, 384);
            else if (resolution == 2 || resolution == 3)
                set(1024, 768);
            break;
        default:
            break;
    }
    if (width) *width = w;
    if (height) *height = h;
    return w != 0 && h != 0;
}

void CCameraImageInfo::DoCalculations_v() {
    const int t = GetCameraType(CameraType);
    const int32_t R = lResolution;
    const bool bTurned = IsTurned(nRotation);
    const bool bBothSet = lWidth != 0 && lHeight != 0;
    // Checks both sides because a turned picture has them swapped. It must be used before the size
    // lookup below changes them.
    auto either = [&](int32_t v) { return bBothSet && (lWidth == v || lHeight == v); };

    // Stays -1 for other types, which keep the density found in APP0.
    int nDpi = -1;
    switch (t) {
        case LMR_CAMTYPE_QA48:
            nDpi = R == 1 ? 150 : 240;
            break;
        case LMR_CAMTYPE_QA64:
        case LMR_CAMTYPE_QA70:
            nDpi = R == 1 ? 150 : R == 34 ? 375 : 300;
            break;
        case LMR_CAMTYPE_FUPLOAD:
            // Resolution 1 wins over the size, then 1024 over 1600. Matched with the listed sizes,
            // 640/150, 1024/240, 1280/300 and 1600/375 all come to about 4.27 inches.
            nDpi = R == 1 ? 150 : either(1024) ? 240 : (R == 34 || either(1600)) ? 375 : 300;
            break;
        case LMR_CAMTYPE_QA31:
            nDpi = 144;
            break;
        case LMR_CAMTYPE_QA9:
        case LMR_CAMTYPE_QA27:
            nDpi = 150;
            break;
        case LMR_CAMTYPE_QA57:
            nDpi = R == 1 ? 150 : 240;
            break;
        default:
            break;
    }
    if (nDpi > 0) nXDpi = nYDpi = static_cast<int16_t>(nDpi);

    auto lookup = [&] {
        LookupImageSize(t, R, &lWidth, &lHeight);
        // The table knows only the unturned size: QA48 at resolution 2 and rotation 90 becomes 768
        // by 1024.
        if (bTurned) {
            const int32_t w = lWidth;
            lWidth = lHeight;
            lHeight = w;
        }
    };
    switch (t) {
        case LMR_CAMTYPE_FUPLOAD:
        case LMR_CAMTYPE_QA48:
        case LMR_CAMTYPE_QA64:
        case LMR_CAMTYPE_QA70:
        case LMR_CAMTYPE_QA31:
            // A complete size from the text is kept as it stands, without swapping; if one side is
            // missing, both are replaced.
            if (lWidth == 0 || lHeight == 0) lookup();
            break;
        case LMR_CAMTYPE_QA9:
        case LMR_CAMTYPE_QA27:
        case LMR_CAMTYPE_QA57:
            // For these types the table replaces even a size given in the text, with 0 by 0 if the
            // resolution is not listed.
            lookup();
            break;
        default:
            break;
    }

    const bool bQA70 = t == LMR_CAMTYPE_QA70;
    // Zero means no thumbnail header was found. Each side is filled separately, so a side already
    // known is kept.
    if (nThumbWidth == 0) nThumbWidth = bTurned ? (bQA70 ? 120 : 60) : (bQA70 ? 160 : 80);
    if (nThumbHeight == 0) nThumbHeight = bTurned ? (bQA70 ? 160 : 80) : (bQA70 ? 120 : 60);
}

// Returns 0 if the picture suits cameraType, -1 if its own type rules it out and -2 if only its
// size does. allowLarger matters only for QA64 and QA70 pictures checked against QA48.
int CCameraImageInfo::CheckCameraType_i(int cameraType, int allowLarger) const {
    const int p = GetCameraType(CameraType);
    struct Size {
        int32_t w, h;
    };
    auto sizeIn = [&](const Size* sizes, size_t count) {
        // Both sides must match exactly, which is why the lists hold the turned sizes as well.
        for (size_t i = 0; i < count; ++i)
            if (sizes[i].w == lWidth && sizes[i].h == lHeight) return true;
        return false;
    };
    static constexpr Size kQA48Sizes[] = {{640, 480}, {1024, 768}, {1024, 384},
                                          {480, 640}, {768, 1024}, {384, 1024}};
    static constexpr Size kQA64Sizes[] = {{640, 480},  {1024, 768}, {1024, 384}, {1280, 960},
                                          {1280, 480}, {480, 640},  {768, 1024}, {384, 1024},
                                          {960, 1280}, {480, 1280}};
    switch (cameraType) {
        case LMR_CAMTYPE_FUPLOAD:
            return -1;
        case LMR_CAMTYPE_QA48:
            if (p == LMR_CAMTYPE_QA48) return 0;
            // With allowLarger set, a QA64 picture of 1024 by 768 gives 0 and one of 1280 by 960
            // gives -2; without it both give -1.
            if (p == LMR_CAMTYPE_FUPLOAD ||
                ((p == LMR_CAMTYPE_QA64 || p == LMR_CAMTYPE_QA70) && allowLarger != 0))
                return sizeIn(kQA48Sizes, std::size(kQA48Sizes)) ? 0 : -2;
            return -1;
        case LMR_CAMTYPE_QA64:
            if (p == LMR_CAMTYPE_QA64) return 0;
            if (p == LMR_CAMTYPE_FUPLOAD || p == LMR_CAMTYPE_QA48 || p == LMR_CAMTYPE_QA70)
                return sizeIn(kQA64Sizes, std::size(kQA64Sizes)) ? 0 : -2;
            return -1;
        case LMR_CAMTYPE_QA70:
            // Size plays no part here; the picture's type alone decides.
            return (p == LMR_CAMTYPE_FUPLOAD || p == LMR_CAMTYPE_QA48 || p == LMR_CAMTYPE_QA64 ||
                    p == LMR_CAMTYPE_QA70)
                       ? 0
                       : -1;
        default:
            return p == cameraType ? 0 : -1;
    }
}
