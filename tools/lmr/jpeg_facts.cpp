/*
 * Walks the segments of a JPEG file from its start to the picture data and picks out the frame
 * header and the first EXIF, XMP and IPTC block. ReadJpegFacts drives the walk: the byte source
 * feeds the segment reader, each segment's body is loaded whole, and its marker and opening bytes
 * choose the parser that fills one part of the result. The three metadata parsers share one result
 * type and leave a field empty or 0 when the block does not give it. Dates come out in one ISO
 * form, which LocalTimeOf can turn into a time.
 */
#include "jpeg_facts.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#if defined(LMR_HAVE_LIBEXIF)
#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>
#endif

#include "jpeg/segment_reader.h"
#include "text.h"

namespace lmr_cli {

namespace {

using Bytes = std::vector<unsigned char>;
using namespace lmr::jpeg;

// The file's bytes for the library's segment reader; past the end every
// byte is 0, and Ended_b says that the end was reached.
class CFileBytes final : public CByteSource {
  public:
    explicit CFileBytes(std::istream& in) : in_(in) {}
    uint8_t Byte() override {
        const int c = in_.get();
        // get() gives a data byte of 0xFF as 255 and the end as EOF, so the two cannot be mixed
        // up.
        if (c != EOF) return static_cast<uint8_t>(c);
        ended_ = true;
        return 0;
    }
    size_t Read(uint8_t* target, size_t count) override {
        in_.read(reinterpret_cast<char*>(target), static_cast<std::streamsize>(count));
        const size_t got = static_cast<size_t>(in_.gcount());
        // A short read still hands over the bytes it got; the caller has to compare the count.
        if (got < count) ended_ = true;
        return got;
    }
    bool Skip_b(size_t count) override {
        in_.ignore(static_cast<std::streamsize>(count));
        if (static_cast<size_t>(in_.gcount()) == count) return true;
        ended_ = true;
        return false;
    }
    // A 0 from Byte may be real data, so this has to be asked after a read before its value is
    // used.
    bool Ended_b() const { return ended_; }

  private:
    std::istream& in_;
    bool ended_ = false;
};

// Two bytes, high one first: 0x0C 0x00 gives 3072. A word that would run past the end reads as 0.
unsigned Word(const Bytes& b, size_t at) {
    return at + 1 < b.size() ? (b[at] << 8u) | b[at + 1] : 0;
}

// The range is not checked here: callers must make sure that from <= to <= b.size().
std::string Text(const Bytes& b, size_t from, size_t to) {
    return std::string(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// The length is passed in because the prefixes contain NUL bytes, at which strlen would stop.
bool StartsWith(const Bytes& body, const char* prefix, size_t n) {
    return body.size() >= n && std::memcmp(body.data(), prefix, n) == 0;
}

// "2010:01:01 09:00:00" (EXIF) or "20100101" + "090000" (IPTC) as ISO 8601.
std::string IsoFromExif(const std::string& d) {
    // Only the EXIF form with its colons is rewritten; other text comes back unchanged. ReadIptc
    // puts its own dates together.
    if (d.size() < 19 || d[4] != ':' || d[7] != ':') return d;
    return d.substr(0, 4) + "-" + d.substr(5, 2) + "-" + d.substr(8, 2) + "T" + d.substr(11, 8);
}

#if defined(LMR_HAVE_LIBEXIF)
std::string ExifText(ExifData* data, ExifIfd ifd, ExifTag tag) {
    ExifEntry* e = exif_content_get_entry(data->ifd[ifd], tag);
    if (e == nullptr) return std::string();
    // The value is cut to fit this buffer, its closing NUL included. Blanks at the end are then
    // dropped, so a field of nothing but blanks counts as empty.
    char value[256] = {};
    exif_entry_get_value(e, value, sizeof value);
    std::string s = value;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

int ExifNumber(ExifData* data, ExifIfd ifd, ExifTag tag) {
    ExifEntry* e = exif_content_get_entry(data->ifd[ifd], tag);
    // 0 stands for a missing, empty or otherwise typed entry. The size checks below keep the read
    // inside the entry's data, and the byte order is the one the block itself declares.
    if (e == nullptr || e->components < 1) return 0;
    const ExifByteOrder order = exif_data_get_byte_order(data);
    if (e->format == EXIF_FORMAT_SHORT && e->size >= 2) return exif_get_short(e->data, order);
    if (e->format == EXIF_FORMAT_LONG && e->size >= 4)
        return static_cast<int>(exif_get_long(e->data, order));
    return 0;
}
#endif

void ReadExif(const Bytes& body, MetadataBasics& out) {
#if defined(LMR_HAVE_LIBEXIF)
    // The body goes in with its "Exif\0\0" prefix, which libexif expects. The object belongs to
    // this function until the unref at the end.
    ExifData* data = exif_data_new_from_data(body.data(), static_cast<unsigned>(body.size()));
    if (data == nullptr) return;
    out.bPresent = true;
    std::string date = ExifText(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL);
    // The time the picture was taken comes first; the file's change time only fills in when that
    // is missing.
    if (date.empty()) date = ExifText(data, EXIF_IFD_0, EXIF_TAG_DATE_TIME);
    out.date = IsoFromExif(date);
    out.make = ExifText(data, EXIF_IFD_0, EXIF_TAG_MAKE);
    out.model = ExifText(data, EXIF_IFD_0, EXIF_TAG_MODEL);
    out.nOrientation = ExifNumber(data, EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    out.nWidth = ExifNumber(data, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION);
    out.nHeight = ExifNumber(data, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION);
    exif_data_unref(data);
#else
    (void)body;
    (void)out;
#endif
}

// One property of an XMP packet, as an attribute (tiff:Make="X") or an
// element (<tiff:Make>X</tiff:Make>, the first rdf:li of a list).
std::string XmpValue(const std::string& xml, const std::string& name) {
    // The attribute form is tried first. For tiff:Make the search text is tiff:Make=", and the
    // value starts 9 + 2 characters after the match; the element form also adds 2, for its angle
    // brackets.
    size_t at = xml.find(name + "=\"");
    if (at != std::string::npos) {
        at += name.size() + 2;
        const size_t end = xml.find('"', at);
        return end == std::string::npos ? std::string() : xml.substr(at, end - at);
    }
    at = xml.find("<" + name + ">");
    if (at == std::string::npos) return std::string();
    at += name.size() + 2;
    const size_t end = xml.find("</" + name + ">", at);
    if (end == std::string::npos) return std::string();
    std::string value = xml.substr(at, end - at);
    // A list keeps its text inside items that may have attributes, so the value starts after the
    // item's own '>': <rdf:li xml:lang="x-default">Lake</rdf:li> gives Lake. An item without its
    // end gives an empty value.
    const size_t li = value.find("<rdf:li");
    if (li != std::string::npos) {
        const size_t open = value.find('>', li), close = value.find("</rdf:li>", li);
        value = open != std::string::npos && close != std::string::npos && close > open
                    ? value.substr(open + 1, close - open - 1)
                    : std::string();
    }
    while (!value.empty() && (value.front() == ' ' || value.front() == '\n')) value.erase(0, 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\n')) value.pop_back();
    return value;
}

void ReadXmp(const std::string& xml, MetadataBasics& out) {
    out.bPresent = true;
    out.date = XmpValue(xml, "exif:DateTimeOriginal");
    if (out.date.empty()) out.date = XmpValue(xml, "xmp:CreateDate");
    out.make = XmpValue(xml, "tiff:Make");
    out.model = XmpValue(xml, "tiff:Model");
    // atoi makes 0 of an empty text, which is the value for "not given".
    out.nOrientation = std::atoi(XmpValue(xml, "tiff:Orientation").c_str());
    out.nWidth = std::atoi(XmpValue(xml, "exif:PixelXDimension").c_str());
    out.nHeight = std::atoi(XmpValue(xml, "exif:PixelYDimension").c_str());
    out.creator = XmpValue(xml, "dc:creator");
    out.title = XmpValue(xml, "dc:title");
}

// The IPTC records of a Photoshop image-resource block (resource 0x0404).
void ReadIptc(const Bytes& body, MetadataBasics& out) {
    size_t at = 14;  // "Photoshop 3.0\0"
    while (at + 12 <= body.size() && std::memcmp(&body[at], "8BIM", 4) == 0) {
        const unsigned id = Word(body, at + 4);
        // The name is a length byte and its characters, padded to an even total. An empty name has
        // length 0, so 1 becomes 2, the size field starts at at + 8 and the data at at + 12.
        size_t name = body[at + 6] + 1u;
        if (name % 2) ++name;
        const size_t sizeAt = at + 6 + name;
        if (sizeAt + 4 > body.size()) return;
        const size_t size = (static_cast<size_t>(body[sizeAt]) << 24) | (body[sizeAt + 1] << 16) |
                            (body[sizeAt + 2] << 8) | body[sizeAt + 3];
        const size_t data = sizeAt + 4;
        // A block that claims more than the segment holds ends the search; the reads below rely on
        // this check.
        if (data + size > body.size()) return;
        if (id == 0x0404) {
            out.bPresent = true;
            std::string date, time;
            // Each record is 0x1C, record number, dataset number, a two-byte length and the value.
            // A date of 8 characters therefore moves p on by 5 + 8 = 13.
            for (size_t p = data; p + 5 <= data + size && body[p] == 0x1C;) {
                const unsigned record = body[p + 1], dataset = body[p + 2];
                const size_t n = Word(body, p + 3);
                if (p + 5 + n > data + size) break;
                const std::string value = Text(body, p + 5, p + 5 + n);
                if (record == 2 && dataset == 55) date = value;
                if (record == 2 && dataset == 60) time = value;
                // The creator may be given several times; the first one that is not empty is kept,
                // while a repeated title replaces the one before.
                if (record == 2 && dataset == 80 && out.creator.empty()) out.creator = value;
                if (record == 2 && dataset == 5) out.title = value;
                p += 5 + n;
            }
            // "20100101" with "090000+0100" becomes 2010-01-01T09:00:00: the zone is dropped. A
            // date of another length leaves the field empty, and the time alone is not used.
            if (date.size() == 8) {
                out.date = date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
                if (time.size() >= 6)
                    out.date +=
                        "T" + time.substr(0, 2) + ":" + time.substr(2, 2) + ":" + time.substr(4, 2);
            }
            return;
        }
        // Data of odd length is followed by a padding byte: 5 bytes of data take up 6.
        at = data + size + (size % 2);
    }
}

// Called only for markers that passed IsFrameMarker, so the default covers the remaining frame
// types.
const char* Coding(unsigned marker) {
    switch (marker) {
        case 0xC0:
            return "baseline";
        case 0xC1:
            return "extended sequential";
        case 0xC2:
            return "progressive";
        case 0xC3:
            return "lossless";
        case 0xC9:
            return "arithmetic-coded sequential";
        case 0xCA:
            return "arithmetic-coded progressive";
        default:
            return "hierarchical or lossless";
    }
}

}  // namespace

bool ReadJpegFacts(const std::string& path, JpegFacts& out, std::string& why) {
    // Besides clearing old results, this resets the zero width and the bPresent flags by which the
    // loop below knows what it has already found.
    out = JpegFacts{};
#if !defined(LMR_HAVE_LIBEXIF)
    out.bExifRead = false;
#endif
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = OsErrorText(errno);
        return false;
    }
    // The segments before the picture data are all that is read.
    CFileBytes bytes(in);
    CSegmentReader reader(&bytes);
    if (!reader.ReadStart_b()) {
        why = "not a JPEG file";
        return false;
    }
    for (;;) {
        // A byte that is not 0xFF is taken as a marker's code all the same: a
        // look at the file, not a check of it.
        const unsigned marker = reader.NextMarker().code;
        // The end of the file only stops the walk: a cut-off file still succeeds when its frame
        // header came before the cut.
        if (bytes.Ended_b()) break;
        if (marker == M_EOI || marker == M_SOS) break;
        // These markers stand alone. Reading a length after one would take the bytes of whatever
        // follows for it.
        if (marker == M_TEM || IsRestartMarker(static_cast<uint8_t>(marker))) continue;
        const size_t length = reader.ReadLength();
        // The length counts its own two bytes. A value below 2 would make length - 2 wrap around
        // to a huge size.
        if (bytes.Ended_b() || length < 2) break;
        Bytes body(length - 2);
        if (bytes.Read(body.data(), body.size()) != body.size()) break;
        // The body is precision, height, width, component count: 08 0C 00 10 00 03 gives height
        // 3072, width 4096 and 3 components. Six bytes are needed to reach the count.
        if (IsFrameMarker(static_cast<uint8_t>(marker)) && body.size() >= 6 && out.nWidth == 0) {
            out.nHeight = static_cast<int>(Word(body, 1));
            out.nWidth = static_cast<int>(Word(body, 3));
            out.nComponents = body[5];
            out.coding = Coding(marker);
        } else if (marker == 0xE1 && StartsWith(body, "Exif\0\0", 6) && !out.exif.bPresent) {
            // EXIF and XMP share marker 0xE1, so the opening bytes tell them apart. Later blocks
            // of a kind already present are passed over.
            ReadExif(body, out.exif);
        } else if (marker == 0xE1 && StartsWith(body, "http://ns.adobe.com/xap/1.0/\0", 29) &&
                   !out.xmp.bPresent) {
            ReadXmp(Text(body, 29, body.size()), out.xmp);
        } else if (marker == 0xED && StartsWith(body, "Photoshop 3.0\0", 14) &&
                   !out.iptc.bPresent) {
            ReadIptc(body, out.iptc);
        }
    }
    // A frame header whose width is 0 has still set the coding, and so does not count as missing.
    if (out.nWidth == 0 && out.coding.empty()) {
        why = "a JPEG file without a frame header";
        return false;
    }
    return true;
}

std::string OrientationText(int orientation) {
    // The empty first entry lets the orientation serve as the index. Numbers outside 1..8 never
    // reach the table and are given as bare digits.
    static const char* const kMeaning[] = {
        "",
        "upright",
        "shown mirrored left to right",
        "shown turned 180 degrees",
        "shown mirrored top to bottom",
        "shown mirrored about the diagonal",
        "shown turned 90 degrees clockwise",
        "shown mirrored about the other diagonal",
        "shown turned 90 degrees counter-clockwise",
    };
    if (orientation < 1 || orientation > 8) return std::to_string(orientation);
    return std::to_string(orientation) + " (" + kMeaning[orientation] + ")";
}

bool LocalTimeOf(const std::string& d, long long& when) {
    std::tm tm{};
    if (d.size() < 10 ||
        std::sscanf(d.c_str(), "%4d-%2d-%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday) != 3)
        return false;
    // Without a full time after the 'T' the hours, minutes and seconds stay 0, so a bare date
    // means local midnight.
    if (d.size() >= 19 && d[10] == 'T')
        std::sscanf(d.c_str() + 11, "%2d:%2d:%2d", &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
    // tm counts years from 1900 and months from 0: 2010-01 becomes 110 and 0. With tm_isdst at -1
    // mktime works out for itself whether summer time applied.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    // mktime would carry a month 13 over into the next year instead of failing, so such values are
    // refused before it.
    if (tm.tm_year < 0 || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1) return false;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return false;
    when = static_cast<long long>(t);
    return true;
}

}  // namespace lmr_cli
