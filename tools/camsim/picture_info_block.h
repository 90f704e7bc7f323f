// The picture-information block the camera writes into every picture and
// thumbnail: an APP12 segment holding an identifier, in the fixed form a
// four-character text length, and the information text with its sections
// [picture info], [camera info], [diag info], [user] and [end].
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lmr::camsim {

enum class InfoForm {
    kFixed,     // text length field, 255-byte user area marked "ATS", file-info area
    kVariable,  // no length field, user area of its own length
};

struct PictureInfoFields {
    int32_t lTimeDate = 0;  // seconds since 1970
    int32_t lShutter = 125;
    int16_t nFlash = 0;
    int32_t lResolution = 2;
    int16_t nProtect = 0;
    int16_t nContTake = 0;
    int32_t lWidth = 0;  // ImageSize; 0 x 0 leaves the key out
    int32_t lHeight = 0;
    int16_t nColorMode = 0;
    std::string sFNumber = "2.8";
    std::string sZoom = "1.0";
    int16_t nMacro = 0;
    int16_t nLightS = 0;
    std::string sExpBias = "0.0";
    std::string sType = "QA64";
    std::string sSerial = "00000000";
    std::string sVersion = "1.20";
    std::string sID;
    uint32_t nPicLen = 0;    // bytes from the first DQT to the end of EOI
    uint32_t nThmLen = 0;    // bytes of the embedded thumbnail after its SOI, to its segment's end
    std::string sUserItems;  // e.g. "ROTATE=90;"; empty for a picture as taken
};

// The identifier text written before the information text.
extern const char kInfoIdentifier[];

// The whole segment, marker first.
std::vector<uint8_t> BuildInfoSegment(const PictureInfoFields& fields, InfoForm form);

// Sets the one-digit value of "Protect=" inside the first APP12 block of a
// JPEG image (or of a bare segment); false when there is none to patch.
bool PatchProtect(std::vector<uint8_t>& image, bool on);

}  // namespace lmr::camsim
