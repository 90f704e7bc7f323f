#include "rotate/picture_survey.h"

#include <vector>

#include "rotate/exif_block.h"
#include "rotate/xmp_block.h"

PictureSurvey SurveyPicture(CInputStream* input) {
    PictureSurvey survey;
    if (input == nullptr || input->StreamSeek(0, STREAM_SEEK_SET) != 0) return survey;
    if (input->GetByte() != 0xFF || input->GetByte() != 0xD8) return survey;
    survey.bJpeg = true;
    std::vector<uint8_t> segment;
    // A bounded walk: a damaged file must not keep it going.
    for (int count = 0; count < 1000; ++count) {
        if (input->GetByte() != 0xFF) return survey;
        uint8_t marker;
        int fill = 0;
        do marker = input->GetByte();
        while (marker == 0xFF && ++fill < 64);
        survey.bScan = marker == 0xDA;
        if (marker == 0xD9 || marker == 0xDA || marker == 0xFF) return survey;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        const unsigned high = input->GetByte();
        const unsigned length = (high << 8) | input->GetByte();
        if (length < 2) return survey;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && survey.nFrameMarker == 0 && length >= 8) {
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
        if (marker == 0xE1) {
            segment.resize(length + 2);
            segment[0] = 0xFF;
            segment[1] = marker;
            segment[2] = static_cast<uint8_t>(length >> 8);
            segment[3] = static_cast<uint8_t>(length);
            if (input->ReadItems(&segment[4], 1, length - 2) != length - 2) return survey;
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
        if (input->StreamSeek(static_cast<int32_t>(length) - 2, STREAM_SEEK_CUR) != 0)
            return survey;
    }
    return survey;
}
