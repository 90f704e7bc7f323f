// The walk over the input's marker segments that writes the turned picture in
// the input's segment order: application and comment segments are copied, the
// APP0 thumbnails turned, the picture-information block rewritten, each table
// group written once from the engine's view at the place of its first
// segment, and everything from the first scan on replaced by the new scan.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ljt_engine.h"
#include "jpeg/segment_reader.h"
#include "rotate/exif_block.h"
#include "rotate/rotate_file.h"
#include "rotate/rotate_status.h"
#include "rotate/thumbnail_rotation.h"
#include "rotate/xmp_block.h"
#include "platform/trace.h"
#include "pictinfo/picture_info_block.h"

using lmr::Fault;
using lmr::Status;

namespace {

using namespace lmr::jpeg;

constexpr int kProgressStep = 4;
// Room the picture-information rewrite gets beyond the input segment.
constexpr unsigned kRewriteRoom = 511;

// A picture-information block as written, kept for the final fill-in.
struct RewrittenBlock {
    // Where the block's marker stands in the output. FillIn seeks back to it and writes the block
    // again, which is why the bytes are kept whole in segment.
    int32_t position = -1;
    std::vector<uint8_t> segment;
    int picLenPos = 0, thmLenPos = 0, textLenPos = 0, textLenValue = 0;
};

// Decides only whether the marker is traced; Run ends the copying in the same way for one that is
// not listed. 0xC4 is left out of the ranges because DHT has its own case.
bool IsReportedUnsupported(uint8_t marker) {
    return marker == 0x01 || (marker >= 0xC2 && marker <= 0xC3) ||
           (marker >= 0xC5 && marker <= M_RST7) || marker == 0xDC ||
           (marker >= 0xDE && marker <= 0xDF) || marker == 0xF0 || marker == 0xFD;
}

Status ShortSegment() {
    return Status::Fail(Fault::Truncated, "the file ends inside a marker segment");
}
Status WriteFailed() {
    return Status::Fail(Fault::Os, "the turned picture cannot be written");
}
Status BadLength() {
    return Status::Fail(Fault::Corrupt, "a marker segment has a length below 2");
}

// APP0, APP1 and APP12 have handlers of their own.
bool IsCopiedSegment(uint8_t marker) {
    return IsApplicationMarker(marker) || marker == M_COM;
}

class CSegmentWalk {
  public:
    CSegmentWalk(const LjtContext* view, CInputStream* input, COutputStream* output,
                 const WalkPlan& plan, CProgressBase* progress)
        : view_(view),
          in_(input),
          out_(output),
          plan_(plan),
          progress_(progress),
          source_(input),
          reader_(&source_) {}

    Status Run();

  private:
    // Reads the length and body of the segment whose marker was just read into
    // segment_ (marker, length and body, length + 2 bytes).
    Status ReadSegment(uint8_t marker);
    bool Write_b(const uint8_t* data, size_t count) {
        return count == 0 || out_->WriteItems(data, 1, static_cast<unsigned>(count)) == count;
    }
    Status Application0();
    Status Application1();
    Status PictureInfo();
    void WriteQuantTables_v();
    Status WriteRemainingAndScan();
    Status WriteScanAndEnd();
    Status CopyTrailer();
    void NoteEnd_v() {
        if (picLen_ != 0) picLen_ += out_->Tell();
    }
    Status FillIn();

    const LjtContext* view_;
    CInputStream* in_;
    COutputStream* out_;
    WalkPlan plan_;
    CProgressBase* progress_;
    CStreamByteSource source_;
    CSegmentReader reader_;

    bool dqtDone_ = false, sofDone_ = false, dhtDone_ = false, driDone_ = false;
    int32_t picLen_ = 0;
    // Length of the last JFXX JPEG thumbnail as RotateJpegThumbnail_i counts it; 0 when none was
    // turned.
    int32_t thumbLen_ = 0;
    std::vector<RewrittenBlock> blocks_;
    std::vector<uint8_t> segment_;
};

Status CSegmentWalk::ReadSegment(uint8_t marker) {
    switch (reader_.ReadSegment(marker, &segment_)) {
        case SegmentRead::kOk:
            return Status::Ok();
        case SegmentRead::kBadLength:
            return BadLength();
        case SegmentRead::kShort:
            break;
    }
    return ShortSegment();
}

Status CSegmentWalk::Application0() {
    LMR_TRY(ReadSegment(M_APP0));
    const unsigned length = static_cast<unsigned>(segment_.size() - 2);
    if (plan_.turn.IsIdentity())
        return Write_b(segment_.data(), segment_.size()) ? Status::Ok() : WriteFailed();
    if (length >= 7 && std::memcmp(&segment_[4], "JFIF", 5) == 0)
        return RotateJfifThumbnail_i(segment_.data(), length, plan_.turn, out_);
    if (length >= 7 && std::memcmp(&segment_[4], "JFXX", 5) == 0) {
        if (!JfxxExtensionKnown_b(segment_.data(), length)) {
            // An extension of another kind holds nothing we know how to turn:
            // carried as it is, as an undecodable thumbnail is.
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", segment_[9]);
            NoteForCaller(std::string("the JFXX segment is carried unchanged, as its extension "
                                      "code ") +
                          code + " is not one the library knows");
            return Write_b(segment_.data(), segment_.size()) ? Status::Ok() : WriteFailed();
        }
        std::string why;
        if (!JfxxThumbnailDecodes_b(segment_.data(), length, &why)) {
            // As an EXIF thumbnail that cannot be decoded: carried as it is.
            NoteForCaller("the JFXX thumbnail is carried unchanged, as it cannot be decoded (" +
                          why + ")");
            thumbLen_ = static_cast<int32_t>(length) - 10;
            return Write_b(segment_.data(), segment_.size()) ? Status::Ok() : WriteFailed();
        }
        return RotateJfxxThumbnail_i(segment_.data(), length, plan_.turn, out_, &thumbLen_);
    }
    // Another kind (CIFF, AVI1, ...) holds no thumbnail we know: it is carried
    // like any application segment.
    return Write_b(segment_.data(), segment_.size()) ? Status::Ok() : WriteFailed();
}

// Every EXIF block and every XMP block of the file follows the turn alike,
// so that none is left describing the picture as it was.
Status CSegmentWalk::Application1() {
    LMR_TRY(ReadSegment(M_APP1));
    ExifPictureSizes sizes;
    sizes.nSourceWidth = view_->source != nullptr ? view_->source->width : view_->width;
    sizes.nSourceHeight = view_->source != nullptr ? view_->source->height : view_->height;
    sizes.nWidth = view_->width;
    sizes.nHeight = view_->height;
    if (plan_.bRewriteExif && IsExifSegment_b(segment_.data(), segment_.size()))
        LMR_TRY(RewriteExifSegment(&segment_, plan_.turn, sizes));
    else if (plan_.bRewriteXmp && IsXmpSegment_b(segment_.data(), segment_.size()))
        RewriteXmpSegment(&segment_, plan_.turn, sizes);
    return Write_b(segment_.data(), segment_.size()) ? Status::Ok() : WriteFailed();
}

// APP12 holds the camera's picture-information block, but other programs
// keep blocks of their own there too; those are copied as they are. Every
// segment that is the camera's block follows the turn, so that none is
// left describing the picture as it was.
Status CSegmentWalk::PictureInfo() {
    LMR_TRY(ReadSegment(M_APP12));
    const bool bBlock = IsPictureInfoBlock_b(segment_.data());
    if (bBlock && segment_.size() - 2 > kMaxPictureInfoSegment)
        return Status::Fail(Fault::Unsupported, "the picture-information block is larger than " +
                                                    std::to_string(kMaxPictureInfoSegment) +
                                                    " bytes");
    if (plan_.turn.IsIdentity() || !bBlock)
        return Write_b(segment_.data(), segment_.size()) ? Status::Ok() : WriteFailed();
    // The block records turns only.
    const int code = plan_.turn.QuarterTurns_i();
    if (code < 0)
        return Status::Fail(Fault::Unsupported,
                            "the picture-information block cannot record a mirrored picture");

    const unsigned length = static_cast<unsigned>(segment_.size() - 2);
    RewrittenBlock block;
    block.position = out_->Tell();
    // The spare zeroed bytes let the block grow; the rewriter is told of one byte fewer than there
    // are.
    block.segment.assign(length + kRewriteRoom, 0);
    if (!RewritePictureInfo_b(segment_.data(), block.segment.data(), length + kRewriteRoom - 1,
                              code, &block.picLenPos, &block.thmLenPos, &block.textLenPos,
                              &block.textLenValue))
        return Status::Fail(Fault::Corrupt, "the picture-information block cannot be rewritten");
    // The size is taken back from the block's own length field, which leaves out the marker: 0x02
    // 0x10 is 528, so 530 bytes are written. The check below keeps resize from extending the block
    // beyond the buffer it was rewritten in.
    const size_t written = ((static_cast<size_t>(block.segment[2]) << 8) | block.segment[3]) + 2;
    if (written > block.segment.size())
        return Status::Fail(Fault::Corrupt, "the picture-information block cannot be rewritten");
    block.segment.resize(written);
    if (!Write_b(block.segment.data(), block.segment.size())) return WriteFailed();
    blocks_.push_back(std::move(block));
    return Status::Ok();
}

void CSegmentWalk::WriteQuantTables_v() {
    // Storing the start negated lets NoteEnd_v finish with one addition: tables at 700 and an end
    // at 50700 give -700 + 50700 = 50000.
    picLen_ = -out_->Tell();
    ljt_write_dqt(view_, out_);
    dqtDone_ = true;
}

Status CSegmentWalk::WriteScanAndEnd() {
    const int result = ljt_write_scan(view_, out_, progress_ != nullptr ? WriteProgress_i : nullptr,
                                      kProgressStep, progress_);
    if (result != LJT_OK) return ljt_failure(result);
    ljt_write_eoi(view_, out_);
    NoteEnd_v();
    return CopyTrailer();
}

// Bytes after the picture's end (trailers that other programs keep there,
// with tags of their own) go to the new file as they are.
Status CSegmentWalk::CopyTrailer() {
    if (view_->imageEnd <= 0) return Status::Ok();
    if (in_->StreamSeek(view_->imageEnd, STREAM_SEEK_SET) != 0)
        return Status::Fail(Fault::Os, "the file cannot be read again");
    uint8_t chunk[16384];
    for (;;) {
        const unsigned got = in_->ReadItems(chunk, 1, sizeof chunk);
        if (got > sizeof chunk || !Write_b(chunk, got)) return WriteFailed();
        if (got < sizeof chunk) break;
    }
    if (in_->ReadFailed()) return Status::Fail(Fault::Os, "the file cannot be read again");
    return Status::Ok();
}

// Called at a marker that ends the copying. The groups not yet met are written here, because a
// scan can only be decoded with its tables and frame header before it; none of the input's
// remaining segments is copied.
Status CSegmentWalk::WriteRemainingAndScan() {
    if (!dqtDone_) WriteQuantTables_v();
    if (!sofDone_) ljt_write_sof(view_, out_);
    if (!dhtDone_) ljt_write_dht(view_, out_);
    if (!driDone_) ljt_write_dri(view_, out_);
    sofDone_ = dhtDone_ = driDone_ = true;
    return WriteScanAndEnd();
}

// Second visit to the rewritten blocks: one that precedes the picture was written before the
// picture's length was known. The block keeps its size, so writing it again in place touches
// nothing after it.
Status CSegmentWalk::FillIn() {
    const int32_t end = out_->Tell();
    for (RewrittenBlock& block : blocks_) {
        if (block.position <= 0) continue;
        FillPictureInfoLengths_v(block.segment.data(), block.textLenPos, block.textLenValue,
                                 block.picLenPos, picLen_, block.thmLenPos, thumbLen_);
        if (out_->StreamSeek(block.position, STREAM_SEEK_SET) != 0 ||
            !Write_b(block.segment.data(), block.segment.size()))
            return WriteFailed();
    }
    // Leave the stream at the end of the picture.
    if (!blocks_.empty() && out_->StreamSeek(end, STREAM_SEEK_SET) != 0) return WriteFailed();
    return Status::Ok();
}

Status CSegmentWalk::Run() {
    if (in_->StreamSeek(0, STREAM_SEEK_SET) != 0)
        return Status::Fail(Fault::Os, "the file cannot be read from its start");
    if (!reader_.ReadStart_b()) return Status::Fail(Fault::Corrupt, "not a JPEG file");
    out_->PutByte(0xFF);
    out_->PutByte(M_SOI);

    Status result;
    bool complete = false;
    while (result && !complete) {
        const JpegMarker found = reader_.NextMarker();
        if (!found.bFound) {
            result = Status::Fail(Fault::Corrupt, "a marker is missing between segments");
            break;
        }
        const uint8_t marker = found.code;

        switch (marker) {
            case M_APP0:
                result = Application0();
                break;
            case M_APP1:
                result = Application1();
                break;
            case M_APP12:
                result = PictureInfo();
                break;
            case M_SOF0:
            case M_SOF1:
                if (!sofDone_) ljt_write_sof(view_, out_);
                sofDone_ = true;
                if (!reader_.SkipSegment_b()) result = BadLength();
                break;
            case M_DHT:
                if (!dhtDone_) ljt_write_dht(view_, out_);
                dhtDone_ = true;
                if (!reader_.SkipSegment_b()) result = BadLength();
                break;
            case M_DQT:
                if (!dqtDone_) WriteQuantTables_v();
                if (!reader_.SkipSegment_b()) result = BadLength();
                break;
            case M_DRI:
                if (!driDone_) ljt_write_dri(view_, out_);
                driDone_ = true;
                if (!reader_.SkipSegment_b()) result = BadLength();
                break;
            case M_SOS:
                result = WriteScanAndEnd();
                complete = true;
                break;
            case M_EOI:
                ljt_write_eoi(view_, out_);
                NoteEnd_v();
                complete = true;
                break;
            default:
                if (IsCopiedSegment(marker)) {
                    result = ReadSegment(marker);
                    if (result && !Write_b(segment_.data(), segment_.size()))
                        result = WriteFailed();
                    break;
                }
                if (IsReportedUnsupported(marker))
                    Trace("Unsupported or invalid JPEG Marker = %xd\n", marker);
                result = WriteRemainingAndScan();
                complete = true;
                break;
        }
    }
    if (result && complete) result = FillIn();
    return result;
}

}  // namespace

bool SkipSegment_b(CInputStream* input) {
    CStreamByteSource source(input);
    return CSegmentReader(&source).SkipSegment_b();
}

// A failure leaves in output whatever was written before it, so the caller must discard that
// output.
Status WriteTransformedJpeg(const LjtContext* view, CInputStream* input, COutputStream* output,
                            const WalkPlan& plan, CProgressBase* progress) {
    if (view == nullptr || input == nullptr || output == nullptr)
        return Status::Fail(Fault::Internal, "no stream to turn");
    CSegmentWalk walk(view, input, output, plan, progress);
    Status result = walk.Run();
    Trace("Process Result = %d\n", result.ok() ? 0 : -1);
    return result;
}
