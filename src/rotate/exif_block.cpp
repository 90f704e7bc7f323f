#include "rotate/exif_block.h"

#include <cstring>
#include <string>
#include <utility>

#include "engine/ljt_engine.h"
#include "io/mem_input_stream.h"
#include "rotate/context_pair.h"
#include "rotate/picture_survey.h"
#include "rotate/rotate_status.h"

using lmr::Fault;
using lmr::Status;

namespace {

// Offsets from the segment's marker.
constexpr size_t kTiffStart = 10;  // after FF E1, the length and "Exif\0\0"
// The 16-bit length field counts itself but not the two marker bytes, so a segment spans at most
// 65537 bytes.
constexpr size_t kMaxSegment = 0xFFFF + 2;

enum : uint16_t {
    TAG_ORIENTATION = 0x0112,
    TAG_EXIF_IFD = 0x8769,
    TAG_THUMBNAIL_OFFSET = 0x0201,
    TAG_THUMBNAIL_LENGTH = 0x0202,
    TAG_PIXEL_X = 0xA002,
    TAG_PIXEL_Y = 0xA003,
};
enum : uint16_t { TYPE_SHORT = 3, TYPE_LONG = 4 };

// The TIFF structure inside the segment, read and written in its byte order.
class CTiff {
  public:
    CTiff(uint8_t* data, size_t size) : p_(data), n_(size) {}

    bool Open_b() {
        if (n_ < 8) return false;
        if (p_[0] == 'I' && p_[1] == 'I')
            big_ = false;
        else if (p_[0] == 'M' && p_[1] == 'M')
            big_ = true;
        else
            return false;
        return U16(2) == 42;
    }
    uint32_t FirstIfd() const { return U32(4); }

    // The directory at offset holds whole entries inside the block.
    bool IfdFits_b(uint32_t ifd) const {
        // The first test makes the entry count readable before the second uses it. The sums are
        // 64-bit so that an offset near 2^32 cannot wrap. Three entries at offset 8 need 8 + 2 +
        // 36 + 4 = 50 bytes, the last four being the link that NextIfd reads.
        if (ifd < 8 || static_cast<uint64_t>(ifd) + 2 > n_) return false;
        return static_cast<uint64_t>(ifd) + 2 + 12u * U16(ifd) + 4 <= n_;
    }
    uint32_t NextIfd(uint32_t ifd) const { return U32(ifd + 2 + 12u * U16(ifd)); }
    // Offset of the entry of tag in the directory, 0 when it has none.
    uint32_t Find(uint32_t ifd, uint16_t tag) const {
        // Of duplicate tags the first wins. 0 can mean "none" because IfdFits_b refuses
        // directories below offset 8.
        const unsigned count = U16(ifd);
        for (unsigned i = 0; i < count; ++i) {
            const uint32_t entry = ifd + 2 + 12u * i;
            if (U16(entry) == tag) return entry;
        }
        return 0;
    }
    // A single SHORT or LONG value held in the entry itself.
    bool Value_b(uint32_t entry, uint32_t* value) const {
        // Accepting entry 0 here lets callers pass Find's result straight in. On false, *value
        // keeps what it held.
        if (entry == 0 || U32(entry + 4) != 1) return false;
        const uint16_t type = U16(entry + 2);
        if (type == TYPE_SHORT) {
            *value = U16(entry + 8);
            return true;
        }
        if (type == TYPE_LONG) {
            *value = U32(entry + 8);
            return true;
        }
        return false;
    }
    // Expects an entry that Value_b accepted. The stored type is kept, and for a SHORT the other
    // two bytes of the value field stay untouched.
    void SetValue_v(uint32_t entry, uint32_t value) {
        if (U16(entry + 2) == TYPE_SHORT)
            Put16(entry + 8, static_cast<uint16_t>(value));
        else
            Put32(entry + 8, value);
    }

    uint16_t U16(size_t at) const {
        return big_ ? static_cast<uint16_t>(p_[at] << 8 | p_[at + 1])
                    : static_cast<uint16_t>(p_[at + 1] << 8 | p_[at]);
    }
    uint32_t U32(size_t at) const {
        // Widened before shifting: a byte of 0x80 or more shifted left by 24 would not fit a
        // signed int.
        const uint32_t a = p_[at], b = p_[at + 1], c = p_[at + 2], d = p_[at + 3];
        return big_ ? (a << 24 | b << 16 | c << 8 | d) : (d << 24 | c << 16 | b << 8 | a);
    }
    void Put16(size_t at, uint16_t v) {
        p_[at + (big_ ? 0 : 1)] = static_cast<uint8_t>(v >> 8);
        p_[at + (big_ ? 1 : 0)] = static_cast<uint8_t>(v);
    }
    void Put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p_[at + (big_ ? i : 3 - i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }

  private:
    uint8_t* p_;
    size_t n_;
    bool big_ = false;
};

// An output stream into a growing byte vector.
class CByteVectorStream : public COutputStream {
  public:
    int StreamSeek(int32_t offset, int origin) override {
        // A seek past the end is allowed and allocates nothing; the next write grows the vector
        // and fills the gap with zeros. The limit of 16 segments applies to seeks, not to writes.
        const int64_t target = origin == STREAM_SEEK_SET ? offset
                               : origin == STREAM_SEEK_CUR
                                   ? static_cast<int64_t>(pos_) + offset
                                   : static_cast<int64_t>(data.size()) + offset;
        if (target < 0 || target > static_cast<int64_t>(kMaxSegment) * 16) return -1;
        pos_ = static_cast<size_t>(target);
        return 0;
    }
    int32_t Tell() override { return static_cast<int32_t>(pos_); }
    unsigned char PutByte(unsigned char byte) override {
        if (pos_ >= data.size()) data.resize(pos_ + 1);
        data[pos_++] = byte;
        return byte;
    }
    unsigned WriteItems(const void* from, unsigned size, unsigned count) override {
        const size_t n = static_cast<size_t>(size) * count;
        if (n == 0 || from == nullptr) return 0;
        if (pos_ + n > data.size()) data.resize(pos_ + n);
        std::memcpy(&data[pos_], from, n);
        pos_ += n;
        return count;
    }
    std::vector<uint8_t> data;

  private:
    size_t pos_ = 0;
};

// The thumbnail mapped by turn, as a whole JPEG stream; with a budget, fitted
// into that many bytes by dropping high-frequency detail as needed. *readable
// is false where the failure is that the thumbnail cannot be decoded at all.
Status TurnThumbnail(const uint8_t* data, size_t length, const CRotation& turn, size_t budget,
                     std::vector<uint8_t>* turned, bool* readable) {
    *readable = false;
    ContextPair contexts;
    if (!contexts.Allocated_b()) return Status::Fail(Fault::NoMemory, "not enough memory");
    CMemInputStream input(data, static_cast<unsigned>(length));
    int result = ljt_open(contexts.source.get(), &input, 0, nullptr, 4, nullptr);
    if (result == LJT_OK)
        result = ljt_transform(contexts.source.get(), turn.Opcode(), contexts.view.get());
    if (result != LJT_OK) return ljt_failure(result, contexts.source.get());
    *readable = true;
    LjtContext* view = contexts.view.get();
    ljt_enable_edge_fix(view);

    CByteVectorStream out;
    out.PutByte(0xFF);
    out.PutByte(0xD8);
    ljt_write_dqt(view, &out);
    ljt_write_sof(view, &out);
    ljt_write_dht(view, &out);
    ljt_write_dri(view, &out);
    const int32_t scanPos = out.Tell();
    if (budget == 0) {
        result = ljt_write_scan(view, &out, nullptr, 4, nullptr);
    } else {
        LjtRateState rate;
        ljt_rate_init(&rate);
        result = ljt_write_scan_rc(view, &out, nullptr, 4, nullptr, 0, &rate);
        // Two bytes of EOI are still to come.
        while (result == LJT_OK && static_cast<size_t>(out.Tell()) + 2 > budget) {
            const int32_t excess = static_cast<int32_t>(out.Tell() + 2 - budget);
            out.data.resize(static_cast<size_t>(scanPos));
            if (out.StreamSeek(scanPos, STREAM_SEEK_SET) != 0) break;
            result = ljt_write_scan_rc(view, &out, nullptr, 4, nullptr, excess, &rate);
        }
    }
    if (result != LJT_OK) return ljt_failure(result);
    ljt_write_eoi(view, &out);
    out.data.resize(static_cast<size_t>(out.Tell()));
    *turned = std::move(out.data);
    return Status::Ok();
}

// *carried: the thumbnail cannot be decoded and is left as it is.
Status RewriteThumbnail(std::vector<uint8_t>* segment, CTiff& tiff, uint32_t ifd1,
                        const CRotation& turn, bool* carried) {
    *carried = false;
    const uint32_t offsetEntry = tiff.Find(ifd1, TAG_THUMBNAIL_OFFSET);
    const uint32_t lengthEntry = tiff.Find(ifd1, TAG_THUMBNAIL_LENGTH);
    uint32_t offset = 0, length = 0;
    if (!tiff.Value_b(offsetEntry, &offset) || !tiff.Value_b(lengthEntry, &length) || length == 0)
        return Status::Ok();  // no JPEG thumbnail
    const size_t tiffSize = segment->size() - kTiffStart;
    // A thumbnail that is not inside the block is nothing a viewer can show.
    if (offset < 8 || static_cast<uint64_t>(offset) + length > tiffSize) return Status::Ok();

    const uint8_t* thumbnail = segment->data() + kTiffStart + offset;
    std::vector<uint8_t> turned;
    bool readable = false;
    Status status = TurnThumbnail(thumbnail, length, turn, 0, &turned, &readable);
    if (!status && !readable) {
        // A stand-in, damaged or stripped thumbnail: what it shows cannot be
        // turned, and the picture is turned all the same, as viewers expect.
        NoteForCaller("the EXIF thumbnail is carried unchanged, as it cannot be decoded (" +
                      status.reason() + ")");
        *carried = true;
        return Status::Ok();
    }
    if (!status) return Status::Fail(status.fault(), "the EXIF thumbnail: " + status.reason());

    const size_t start = kTiffStart + offset;
    const bool ends = static_cast<size_t>(offset) + length == tiffSize;
    if (ends && start + turned.size() <= kMaxSegment) {
        // The thumbnail ends the block: the block follows its size.
        segment->resize(start);
        segment->insert(segment->end(), turned.begin(), turned.end());
        const size_t segmentLength = segment->size() - 2;
        (*segment)[2] = static_cast<uint8_t>(segmentLength >> 8);
        (*segment)[3] = static_cast<uint8_t>(segmentLength);
    } else {
        // Bytes follow it that may be referred to by offset: it keeps its room.
        if (turned.size() > length) {
            status = TurnThumbnail(thumbnail, length, turn, length, &turned, &readable);
            // One that cannot be made to fit is carried as it is, as one that
            // cannot be decoded is.
            if (status.ok() ? turned.size() > length : status.fault() == Fault::Unsupported) {
                NoteForCaller(
                    "the EXIF thumbnail is carried unchanged, as the turned one does not fit "
                    "its place of " +
                    std::to_string(length) + " bytes");
                *carried = true;
                return Status::Ok();
            }
            if (!status)
                return Status::Fail(status.fault(), "the EXIF thumbnail: " + status.reason());
        }
        std::memcpy(segment->data() + start, turned.data(), turned.size());
        std::memset(segment->data() + start + turned.size(), 0, length - turned.size());
    }
    // The block's bytes may have moved: find the entry again.
    CTiff moved(segment->data() + kTiffStart, segment->size() - kTiffStart);
    moved.Open_b();
    moved.SetValue_v(moved.Find(ifd1, TAG_THUMBNAIL_LENGTH), static_cast<uint32_t>(turned.size()));
    return Status::Ok();
}

}  // namespace

bool IsExifSegment_b(const uint8_t* segment, size_t size) {
    // The size test comes first so that the fixed offsets can be read. Only the first NUL is
    // compared, not the padding byte after it.
    return segment != nullptr && size >= kTiffStart && segment[0] == 0xFF && segment[1] == 0xE1 &&
           std::memcmp(segment + 4, "Exif\0", 5) == 0;
}

int ExifOrientation_i(const uint8_t* segment, size_t size) {
    if (!IsExifSegment_b(segment, size)) return 0;
    // Read only: CTiff writes nothing unless asked.
    CTiff tiff(const_cast<uint8_t*>(segment) + kTiffStart, size - kTiffStart);
    if (!tiff.Open_b()) return 0;
    const uint32_t ifd0 = tiff.FirstIfd();
    if (!tiff.IfdFits_b(ifd0)) return 0;
    const uint32_t entry = tiff.Find(ifd0, TAG_ORIENTATION);
    uint32_t value = 0;
    // A LONG orientation counts as unreadable, and a stored 0 looks the same as a missing tag.
    if (entry == 0 || tiff.U16(entry + 2) != TYPE_SHORT || !tiff.Value_b(entry, &value)) return 0;
    return static_cast<int>(value);
}

void ExifPictureSizes::Follow_v(const CRotation& turn, uint32_t* x, uint32_t* y) const {
    if (*x == static_cast<uint32_t>(nSourceWidth) && *y == static_cast<uint32_t>(nSourceHeight)) {
        *x = static_cast<uint32_t>(nWidth);
        *y = static_cast<uint32_t>(nHeight);
    } else if (turn.SwapsAxes_b()) {
        std::swap(*x, *y);
    }
}

Status RewriteExifSegment(std::vector<uint8_t>* segment, const CRotation& turn,
                          const ExifPictureSizes& sizes) {
    if (!IsExifSegment_b(segment->data(), segment->size())) return Status::Ok();
    CTiff tiff(segment->data() + kTiffStart, segment->size() - kTiffStart);
    if (!tiff.Open_b()) return Status::Ok();
    const uint32_t ifd0 = tiff.FirstIfd();
    if (!tiff.IfdFits_b(ifd0)) return Status::Ok();

    uint32_t value = 0;
    const uint32_t orientation = tiff.Find(ifd0, TAG_ORIENTATION);
    if (tiff.Value_b(orientation, &value) && tiff.U16(orientation + 2) == TYPE_SHORT)
        tiff.Put16(orientation + 8, 1);

    // The size of the picture the block describes, when it described this one.
    uint32_t exifIfd = 0;
    if (tiff.Value_b(tiff.Find(ifd0, TAG_EXIF_IFD), &exifIfd) && tiff.IfdFits_b(exifIfd)) {
        const uint32_t xEntry = tiff.Find(exifIfd, TAG_PIXEL_X);
        const uint32_t yEntry = tiff.Find(exifIfd, TAG_PIXEL_Y);
        uint32_t x = 0, y = 0;
        if (tiff.Value_b(xEntry, &x) && tiff.Value_b(yEntry, &y)) {
            sizes.Follow_v(turn, &x, &y);
            tiff.SetValue_v(xEntry, x);
            tiff.SetValue_v(yEntry, y);
        }
    }

    const uint32_t ifd1 = tiff.NextIfd(ifd0);
    if (ifd1 == 0 || !tiff.IfdFits_b(ifd1)) return Status::Ok();
    const uint32_t thumbOrientation = tiff.Find(ifd1, TAG_ORIENTATION);
    const bool thumbTurned =
        tiff.Value_b(thumbOrientation, &value) && tiff.U16(thumbOrientation + 2) == TYPE_SHORT;
    if (thumbTurned) tiff.Put16(thumbOrientation + 8, 1);
    if (turn.IsIdentity()) return Status::Ok();
    bool carried = false;
    LMR_TRY(RewriteThumbnail(segment, tiff, ifd1, turn, &carried));
    // A thumbnail carried as it is keeps what its tag said of it.
    if (carried && thumbTurned) tiff.Put16(thumbOrientation + 8, static_cast<uint16_t>(value));
    return Status::Ok();
}
