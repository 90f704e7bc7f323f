/*
 * Turns a byte source into JPEG marker segments, one step per call. The calls share only the
 * source's position, so a length must be read right after its marker, and the body read or skipped
 * right after that length.
 */
#include "jpeg/segment_reader.h"

#include <algorithm>
#include <limits>

namespace lmr::jpeg {

size_t CStreamByteSource::Read(uint8_t* target, size_t count) {
    size_t total = 0;
    // The streams count in unsigned items.
    while (total < count) {
        const size_t piece = std::min<size_t>(count - total, std::numeric_limits<unsigned>::max());
        const unsigned got = input_->ReadItems(target + total, 1, static_cast<unsigned>(piece));
        total += got;
        if (got != piece) break;
    }
    return total;
}

bool CStreamByteSource::Skip_b(size_t count) {
    // The seek offset is a signed 32-bit value; a larger count could turn negative and move
    // backwards.
    if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    return input_->StreamSeek(static_cast<int32_t>(count), STREAM_SEEK_CUR) == 0;
}

bool CSegmentReader::ReadStart_b() {
    return source_->Byte() == M_FILL && source_->Byte() == M_SOI;
}

JpegMarker CSegmentReader::NextMarker(unsigned maxFill) {
    JpegMarker marker;
    marker.code = source_->Byte();
    if (marker.code != M_FILL) return marker;
    marker.bFound = true;
    for (;;) {
        marker.code = source_->Byte();
        // With maxFill 1, the bytes FF FF FF give code 0xFF and nFill 1. Ended data reads as 0,
        // which also leaves the loop.
        if (marker.code != M_FILL || marker.nFill == maxFill) return marker;
        ++marker.nFill;
    }
}

unsigned CSegmentReader::ReadLength() {
    // Read in its own statement because the operands of | have no fixed evaluation order.
    const unsigned high = source_->Byte();
    return (high << 8) | source_->Byte();
}

SegmentRead CSegmentReader::ReadBody(uint8_t code, unsigned length, std::vector<uint8_t>* segment) {
    if (length < 2) return SegmentRead::kBadLength;
    // The length counts its own two bytes but not the marker: 16 gives 18 bytes, 14 of them body.
    segment->resize(length + 2);
    (*segment)[0] = M_FILL;
    (*segment)[1] = code;
    (*segment)[2] = static_cast<uint8_t>(length >> 8);
    (*segment)[3] = static_cast<uint8_t>(length);
    if (length > 2 && source_->Read(&(*segment)[4], length - 2) != length - 2)
        return SegmentRead::kShort;
    return SegmentRead::kOk;
}

bool CSegmentReader::SkipBody_b(unsigned length) {
    return length >= 2 && source_->Skip_b(length - 2);
}

}  // namespace lmr::jpeg
