#include "rotate/picture_survey.h"

#include <vector>

#include "jpeg/segment_reader.h"
#include "rotate/exif_block.h"
#include "rotate/xmp_block.h"

using namespace lmr::jpeg;

PictureSurvey SurveyPicture(CInputStream* input) {
    PictureSurvey survey;
    if (input == nullptr || input->StreamSeek(0, STREAM_SEEK_SET) != 0) return survey;
    CStreamByteSource source(input);
    CSegmentReader reader(&source);
    if (!reader.ReadStart_b()) return survey;
    survey.bJpeg = true;
    std::vector<uint8_t> segment;
    // A bounded walk: a damaged file must not keep it going.
    for (int count = 0; count < 1000; ++count) {
        const JpegMarker found = reader.NextMarker(63);
        if (!found.bFound) return survey;
        const uint8_t marker = found.code;
        survey.bScan = marker == M_SOS;
        if (marker == M_EOI || marker == M_SOS || marker == M_FILL) return survey;
        if (marker == M_TEM || IsRestartMarker(marker)) continue;
        const unsigned length = reader.ReadLength();
        if (length < 2) return survey;
        if (IsFrameMarker(marker) && survey.nFrameMarker == 0 && length >= 8) {
            survey.nFrameMarker = marker;
            survey.nPrecision = input->GetByte();
            input->GetByte();  // height and width
            input->GetByte();
            input->GetByte();
            input->GetByte();
            survey.nComponents = input->GetByte();
            if (input->StreamSeek(static_cast<int32_t>(length) - 8, STREAM_SEEK_CUR) != 0)
                return survey;
            continue;
        }
        if (marker == M_APP1) {
            if (reader.ReadBody(marker, length, &segment) != SegmentRead::kOk) return survey;
            if (!survey.bExif && IsExifSegment_b(segment.data(), segment.size())) {
                survey.bExif = true;
                survey.nOrientation = ExifOrientation_i(segment.data(), segment.size());
            } else if (IsXmpSegment_b(segment.data(), segment.size())) {
                if (!survey.bExif && !survey.bXmp)
                    survey.nOrientation = XmpOrientation_i(segment.data(), segment.size());
                survey.bXmp = true;
            }
            continue;
        }
        if (!reader.SkipBody_b(length)) return survey;
    }
    return survey;
}
