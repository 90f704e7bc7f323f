#include "rotate/thumbnail_rotation.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "io/mem_input_stream.h"
#include "engine/ljt_engine.h"
#include "rotate/context_pair.h"
#include "rotate/picture_survey.h"
#include "rotate/rotate_file.h"
#include "rotate/rotate_status.h"

using lmr::Fault;
using lmr::Status;

namespace {

// Offsets from the segment's marker.
constexpr unsigned kJfifDensity = 12;  // two 16-bit fields
constexpr unsigned kJfifSize = 16;     // w, h
constexpr unsigned kJfifPixels = 18;
constexpr unsigned kJfxxCode = 9;
constexpr unsigned kJfxxData = 10;
constexpr unsigned kPaletteBytes = 768;

void Exchange(uint8_t* a, uint8_t* b, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

bool WriteAll(COutputStream* output, const uint8_t* data, unsigned count) {
    return count == 0 || output->WriteItems(data, 1, count) == count;
}

// A segment shorter than the thumbnail it declares; `form`: JFIF or JFXX.
Status ShortSegment(const char* form) {
    return Status::Fail(Fault::Corrupt,
                        std::string("the ") + form + " segment is shorter than its thumbnail");
}

// A thumbnail that cannot be turned, with the engine's reason where it has one.
Status CannotTurn(const char* form, const std::string& why = {}) {
    return Status::Fail(Fault::Unsupported, std::string("the ") + form +
                                                " thumbnail cannot be turned" +
                                                (why.empty() ? "" : " (" + why + ")"));
}

// Writes the turned JPEG thumbnail of a JFXX segment in place of the old one.
Status RotateJpegThumbnail_i(const uint8_t* segment, unsigned length, const CRotation& turn,
                             COutputStream* output, int32_t* thumbLen) {
    const int32_t lenPos = output->Tell() + 2;
    if (lenPos < 2 || !WriteAll(output, segment, kJfxxData)) return CannotTurn("JFXX");
    // The camera writes the segment at a fixed length: keep it, so that the
    // picture's byte layout stays as the camera made it.
    const bool fixedLength =
        length == kFixedThumbnailSegment || length >= kFixedThumbnailSegmentFrom;

    int32_t counted = 0;
    bool ok;
    std::string why;  // the engine's reason for a failure
    {
        ContextPair contexts;
        ok = contexts.Allocated_b();
        if (ok) {
            CMemInputStream stream(segment + kJfxxData, length - 8);
            int result =
                ljt_open(contexts.source.get(), &stream, stream.Tell(), nullptr, 4, nullptr);
            if (result == LJT_OK)
                result = ljt_transform(contexts.source.get(), turn.Opcode(), contexts.view.get());
            ok = result == LJT_OK;
            if (!ok) why = ljt_failure(result, contexts.source.get()).reason();
            if (ok) {
                const LjtContext* view = contexts.view.get();
                ljt_enable_edge_fix(contexts.view.get());
                output->PutByte(0xFF);
                output->PutByte(0xD8);
                counted = -output->Tell();
                ljt_write_dqt(view, output);
                ljt_write_sof(view, output);
                ljt_write_dht(view, output);
                ljt_write_dri(view, output);
                if (!fixedLength) {
                    result = ljt_write_scan(view, output, nullptr, 4, nullptr);
                } else {
                    LjtRateState rate;
                    ljt_rate_init(&rate);
                    const int32_t scanPos = output->Tell();
                    const int64_t segmentEnd = static_cast<int64_t>(lenPos) + length;
                    result = ljt_write_scan_rc(view, output, nullptr, 4, nullptr, 0, &rate);
                    // Two bytes of EOI are still to come.
                    while (result == LJT_OK && output->Tell() + 2 > segmentEnd) {
                        const int32_t excess =
                            static_cast<int32_t>(output->Tell() + 2 - segmentEnd);
                        if (output->StreamSeek(scanPos, STREAM_SEEK_SET) != 0) {
                            ok = false;
                            break;
                        }
                        result =
                            ljt_write_scan_rc(view, output, nullptr, 4, nullptr, excess, &rate);
                    }
                }
                if (result != LJT_OK) {
                    ok = false;
                    why = ljt_failure(result).reason();
                }
                ljt_write_eoi(view, output);
            }
        }
    }
    if (!ok) {
        *thumbLen = 0;
        return CannotTurn("JFXX", why);
    }

    const int64_t newLength = static_cast<int64_t>(output->Tell()) - lenPos;
    if (fixedLength && newLength <= length) {
        for (int64_t i = newLength; i < length; ++i) output->PutByte(0xFF);
    } else {
        // A segment cannot grow past what its length field holds.
        if (newLength > 0xFFFF) {
            *thumbLen = 0;
            return CannotTurn("JFXX", "it would not fit its segment");
        }
        const int32_t end = output->Tell();
        if (output->StreamSeek(lenPos, STREAM_SEEK_SET) != 0) return CannotTurn("JFXX");
        output->PutByte(static_cast<uint8_t>(newLength >> 8));
        output->PutByte(static_cast<uint8_t>(newLength));
        if (output->StreamSeek(end, STREAM_SEEK_SET) != 0) return CannotTurn("JFXX");
    }
    *thumbLen = counted + output->Tell();
    return Status::Ok();
}

// The turn of a rotation code 1 to 3.
std::optional<CRotation> TurnOfCode(int code) {
    // The code counts counter-clockwise quarter turns: 1 is 90, 2 is 180 and 3 is 270 degrees, a
    // clockwise quarter.
    if (code < 1 || code > 3) return std::nullopt;
    return CRotation::FromDegrees(code * 90);
}

}  // namespace

bool TransformPixels_b(uint8_t* data, unsigned available, unsigned w, unsigned h,
                       const CRotation& turn, unsigned pixelBytes) {
    if (data == nullptr) return false;
    const uint64_t bytes = static_cast<uint64_t>(w) * h * pixelBytes;
    if ((available & 0xFFFFu) < bytes) return false;
    if (bytes == 0) return true;
    std::unique_ptr<uint8_t[]> turned(new (std::nothrow) uint8_t[bytes]);
    if (!turned) return false;
    const int op = turn.Opcode();
    const unsigned outWidth = turn.SwapsAxes_b() ? h : w;
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            const unsigned rx = w - 1 - x, ry = h - 1 - y;
            unsigned dx, dy;
            switch (op) {
                case LJT_OP_FLIP_H:
                    dx = rx, dy = y;
                    break;
                case LJT_OP_FLIP_V:
                    dx = x, dy = ry;
                    break;
                case LJT_OP_ROT_180:
                    dx = rx, dy = ry;
                    break;
                case LJT_OP_TRANSPOSE:
                    dx = y, dy = x;
                    break;
                case LJT_OP_ROT_90_CW:
                    dx = ry, dy = x;
                    break;
                case LJT_OP_ROT_90_CCW:
                    dx = y, dy = rx;
                    break;
                case LJT_OP_TRANSVERSE:
                    dx = ry, dy = rx;
                    break;
                default:
                    dx = x, dy = y;
                    break;
            }
            std::memcpy(&turned[(static_cast<size_t>(dy) * outWidth + dx) * pixelBytes],
                        &data[(static_cast<size_t>(y) * w + x) * pixelBytes], pixelBytes);
        }
    }
    std::memcpy(data, turned.get(), static_cast<size_t>(bytes));
    return true;
}

bool RotateRgbPixels_b(uint8_t* data, unsigned available, unsigned w, unsigned h, int code) {
    const std::optional<CRotation> turn = TurnOfCode(code);
    return turn && TransformPixels_b(data, available, w, h, *turn, 3);
}

bool RotateIndexedPixels_b(uint8_t* data, unsigned available, unsigned w, unsigned h, int code) {
    const std::optional<CRotation> turn = TurnOfCode(code);
    return turn && TransformPixels_b(data, available, w, h, *turn, 1);
}

Status RotateJfifThumbnail_i(uint8_t* segment, unsigned length, const CRotation& turn,
                             COutputStream* output) {
    // Without its size bytes the segment cannot even say how large its thumbnail is.
    if (length < kJfifSize) return ShortSegment("JFIF");
    const unsigned w = segment[kJfifSize];
    const unsigned h = segment[kJfifSize + 1];
    if (length < 3 * w * h + 16) return ShortSegment("JFIF");
    if (turn.SwapsAxes_b()) {
        Exchange(&segment[kJfifDensity], &segment[kJfifDensity + 2], 2);
        Exchange(&segment[kJfifSize], &segment[kJfifSize + 1], 1);
    }
    if (w != 0 && h != 0 && !TransformPixels_b(&segment[kJfifPixels], length - 16, w, h, turn, 3))
        return CannotTurn("JFIF");
    return WriteAll(output, segment, length + 2) ? Status::Ok() : CannotTurn("JFIF");
}

bool JfxxExtensionKnown_b(const uint8_t* segment, unsigned length) {
    if (length < kJfxxCode - 1) return true;
    const uint8_t extension = segment[kJfxxCode];
    return extension == JFXX_JPEG || extension == JFXX_PALETTE || extension == JFXX_RGB;
}

bool JfxxThumbnailDecodes_b(const uint8_t* segment, unsigned length, std::string* why) {
    if (length <= kJfxxData || segment[kJfxxCode] != JFXX_JPEG) return true;
    ContextPair contexts;
    if (!contexts.source) return true;  // the turn itself will say so
    CMemInputStream input(segment + kJfxxData, length - 8);
    const int result = ljt_open(contexts.source.get(), &input, 0, nullptr, 4, nullptr);
    if (result == LJT_OK || result == LJT_ERR_NOMEM) return true;
    *why = ljt_failure(result, contexts.source.get()).reason();
    return false;
}

Status RotateJfxxThumbnail_i(uint8_t* segment, unsigned length, const CRotation& turn,
                             COutputStream* output, int32_t* thumbLen) {
    // The extension code is the first byte after "JFXX" and its NUL.
    if (length < kJfxxCode - 1) return ShortSegment("JFXX");
    const uint8_t extension = segment[kJfxxCode];
    if (extension == JFXX_JPEG)
        return RotateJpegThumbnail_i(segment, length, turn, output, thumbLen);
    if (extension != JFXX_PALETTE && extension != JFXX_RGB) return CannotTurn("JFXX");

    if (length < kJfxxData) return ShortSegment("JFXX");  // no room for w and h
    const unsigned w = segment[kJfxxData];
    const unsigned h = segment[kJfxxData + 1];
    const bool palette = extension == JFXX_PALETTE;
    const unsigned header = palette ? 10 + kPaletteBytes : 10;  // L before the pixels
    const unsigned pixelBytes = palette ? 1 : 3;
    if (length < pixelBytes * w * h + header) return ShortSegment("JFXX");
    if (turn.SwapsAxes_b()) Exchange(&segment[kJfxxData], &segment[kJfxxData + 1], 1);
    uint8_t* pixels = &segment[header + 2];
    const bool turned = TransformPixels_b(pixels, length - header, w, h, turn, pixelBytes);
    if (!turned) return CannotTurn("JFXX");
    return WriteAll(output, segment, length + 2) ? Status::Ok() : CannotTurn("JFXX");
}
