// The one walk over the marker segments of a JPEG stream (ITU-T T.81, B.1):
// a marker is 0xFF, any number of fill bytes 0xFF, then its code; the
// standalone markers carry nothing after the code, every other one a
// two-byte big-endian length L (itself included) and L - 2 bytes of body.
// The reader says what it found and never decides: each walk over a picture
// keeps its own rules for the segments it meets, the malformed ones
// included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/byte_streams.h"

namespace lmr::jpeg {

// Marker codes, the byte after 0xFF.
enum : uint8_t {
    M_TEM = 0x01,
    M_SOF0 = 0xC0,
    M_SOF1 = 0xC1,
    M_DHT = 0xC4,
    M_JPG = 0xC8,
    M_DAC = 0xCC,
    M_RST0 = 0xD0,
    M_RST7 = 0xD7,
    M_SOI = 0xD8,
    M_EOI = 0xD9,
    M_SOS = 0xDA,
    M_DQT = 0xDB,
    M_DRI = 0xDD,
    M_APP0 = 0xE0,
    M_APP1 = 0xE1,
    M_APP12 = 0xEC,
    M_APP15 = 0xEF,
    M_COM = 0xFE,
    M_FILL = 0xFF,
};

constexpr bool IsRestartMarker(uint8_t code) {
    return code >= M_RST0 && code <= M_RST7;
}
// TEM, RST0..RST7, SOI and EOI: no length follows the code.
constexpr bool IsStandaloneMarker(uint8_t code) {
    return code == M_TEM || (code >= M_RST0 && code <= M_EOI);
}
// A frame header, SOF0 to SOF15: the codes 0xC0 to 0xCF but DHT, JPG and
// DAC, which share the range.
constexpr bool IsFrameMarker(uint8_t code) {
    return code >= M_SOF0 && code <= 0xCF && code != M_DHT && code != M_JPG && code != M_DAC;
}
// APP0 to APP15.
constexpr bool IsApplicationMarker(uint8_t code) {
    return code >= M_APP0 && code <= M_APP15;
}

// Where a walk reads its bytes from.
class CByteSource {
  public:
    virtual ~CByteSource() = default;
    // The next byte; 0 once the data has ended or cannot be read, as the
    // byte streams give it.
    virtual uint8_t Byte() = 0;
    // Copies up to count bytes to target; the number delivered.
    virtual size_t Read(uint8_t* target, size_t count) = 0;
    // Passes over count bytes; false when that cannot be done.
    virtual bool Skip_b(size_t count) = 0;
};

// The bytes of an input stream from its current position; the stream's own
// position follows every read, so a caller may read from it in between.
class CStreamByteSource final : public CByteSource {
  public:
    explicit CStreamByteSource(CInputStream* input) : input_(input) {}
    uint8_t Byte() override { return input_->GetByte(); }
    size_t Read(uint8_t* target, size_t count) override;
    bool Skip_b(size_t count) override;

  private:
    CInputStream* input_;
};

struct JpegMarker {
    bool bFound = false;  // a 0xFF began it
    uint8_t code = 0;     // its code; without the 0xFF, the byte read in its place
    unsigned nFill = 0;   // fill bytes passed over between the 0xFF and the code
};

enum class SegmentRead {
    kOk,
    kBadLength,  // a length below 2, which cannot hold even itself
    kShort,      // the data ends inside the body
};

class CSegmentReader {
  public:
    static constexpr unsigned kAnyFill = ~0u;

    explicit CSegmentReader(CByteSource* source) : source_(source) {}

    // The start of image, 0xFF 0xD8; no second byte is read after a wrong first.
    bool ReadStart_b();
    // The next marker. At most maxFill fill bytes are passed over: the byte
    // after them is the code, whatever it is.
    JpegMarker NextMarker(unsigned maxFill = kAnyFill);
    // The length field that follows a marker which is not standalone.
    unsigned ReadLength();
    // The body of a segment of that length, after its length field, into
    // *segment as the whole segment: the marker, the length, the body.
    SegmentRead ReadBody(uint8_t code, unsigned length, std::vector<uint8_t>* segment);
    SegmentRead ReadSegment(uint8_t code, std::vector<uint8_t>* segment) {
        return ReadBody(code, ReadLength(), segment);
    }
    // Passes over the body of a segment of that length; false for a length
    // below 2 (nothing is passed over) or when the source cannot skip.
    bool SkipBody_b(unsigned length);
    bool SkipSegment_b() { return SkipBody_b(ReadLength()); }

    CByteSource* Source() const { return source_; }

  private:
    CByteSource* source_;
};

}  // namespace lmr::jpeg
