/*
 * Presents one picture record as aligned lines for people, as a JSON object for programs, or as a
 * single summary line. The lines and the JSON take the date and the exposure from the same
 * helpers, so they agree. The JSON also keeps the raw numbers beside the readable text.
 */
#include "picture_info_output.h"

#include <cstdio>
#include <cstring>

#include "file_names.h"
#include "text.h"

namespace lmr_cli {

// The size is set after the clearing, which would otherwise wipe it.
tagPICTUREINFO EmptyPictureInfo() {
    tagPICTUREINFO info;
    std::memset(&info, 0, sizeof info);
    info.nSize = LMR_PICTUREINFO_SIZE;
    return info;
}

void PrintPictureInfo(const tagPICTUREINFO& info, const std::string& indent) {
    const char* in = indent.c_str();
    std::printf("%ssize:        %d x %d pixels\n", in, info.lWidth, info.lHeight);
    std::printf("%sresolution:  %d x %d dpi\n", in, info.nXDpi, info.nYDpi);
    std::printf("%sthumbnail:   %d x %d pixels\n", in, info.nThumbWidth, info.nThumbHeight);
    std::printf("%srotation:    %d degrees\n", in, info.nRotation);
    const std::string date = CameraDate(info.lTimeDate);
    // The joined text is a temporary that lives until printf returns, so its pointer is good for
    // this call only.
    std::printf("%stime/date:   %s\n", in,
                date.empty() ? "not recorded" : (date + " (camera clock)").c_str());
    // Where ExposureText has no wording for the value, the raw number is printed instead.
    const std::string exposure = ExposureText(info.lShutter);
    std::printf("%sshutter:     %s\n", in,
                exposure.empty() ? std::to_string(info.lShutter).c_str() : exposure.c_str());
    std::printf("%sflash:       %d\n", in, info.nFlash);
    std::printf("%smacro:       %d\n", in, info.nMacro);
    std::printf("%sprotect:     %s\n", in, info.nProtect != 0 ? "yes" : "no");
    std::printf("%scolour mode: %d\n", in, info.nColorMode);
    std::printf("%sid:          %s\n", in, Shown(FieldText(info.szID, sizeof info.szID)).c_str());
}

// The keys do not depend on the values: a picture without a date still has "date", with the empty
// text from CameraDate. "protect" is the stored number, "protected" its yes or no.
void WritePictureInfoJson(JsonWriter& json, const tagPICTUREINFO& info) {
    json.BeginObject()
        .Key("width")
        .Number(info.lWidth)
        .Key("height")
        .Number(info.lHeight)
        .Key("xDpi")
        .Number(info.nXDpi)
        .Key("yDpi")
        .Number(info.nYDpi)
        .Key("thumbWidth")
        .Number(info.nThumbWidth)
        .Key("thumbHeight")
        .Number(info.nThumbHeight)
        .Key("rotation")
        .Number(info.nRotation)
        .Key("timeDate")
        .Number(info.lTimeDate)
        .Key("date")
        .String(CameraDate(info.lTimeDate))
        .Key("shutter")
        .Number(info.lShutter)
        .Key("exposure")
        .String(ExposureText(info.lShutter))
        .Key("flash")
        .Number(info.nFlash)
        .Key("macro")
        .Number(info.nMacro)
        .Key("protect")
        .Number(info.nProtect)
        .Key("protected")
        .Bool(info.nProtect != 0)
        .Key("colorMode")
        .Number(info.nColorMode)
        .Key("id")
        .String(FieldText(info.szID, sizeof info.szID))
        .EndObject();
}

std::string PictureInfoSummary(const tagPICTUREINFO& info) {
    char text[96];
    // Only the horizontal resolution is shown, and a rotation of 0 is left out. With four numbers
    // of eleven characters the text takes 63, so 96 leaves room.
    std::snprintf(
        text, sizeof text, "%d x %d, %d dpi%s", info.lWidth, info.lHeight, info.nXDpi,
        info.nRotation != 0 ? (", rotated " + std::to_string(info.nRotation)).c_str() : "");
    return text;
}

}  // namespace lmr_cli
