/*
 * Writes the picture-information segment and later changes one digit in it. BuildInfoSegment()
 * appends all parts to one vector and fills in the lengths afterwards, once the sizes are known.
 * PatchProtect() finds a finished segment, in a JPEG stream or on its own, and overwrites the
 * Protect digit in place. Both rely on the same line layout, so a change to Line() must be matched
 * in the search key of PatchProtect().
 */
#include "camsim/picture_info_block.h"

#include <cstdio>
#include <cstring>

namespace lmr::camsim {

const char kInfoIdentifier[] = "LMRINFO";

namespace {

void Put(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// The line break comes before the key, so a value is ended by the break of whatever follows it.
// PatchProtect() depends on this on both sides of the digit.
std::string Line(const char* key, const std::string& value) {
    return std::string("\r\n") + key + "=" + value;
}

std::string Num(long value) {
    return std::to_string(value);
}

// Pads with spaces on the left: 1234 in width 7 becomes "   1234". The text keeps its size for any
// value that fits the width; a longer one is not cut.
std::string Padded(unsigned value, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%*u", width, value);
    return buf;
}

}  // namespace

std::vector<uint8_t> BuildInfoSegment(const PictureInfoFields& f, InfoForm form) {
    std::vector<uint8_t> seg = {0xFF, 0xEC, 0x00, 0x00};
    Put(seg, kInfoIdentifier);
    seg.push_back(0x00);
    size_t textLenPos = 0;
    if (form == InfoForm::kFixed) {
        // Kept as an index, not a pointer, because the vector may move as it grows.
        textLenPos = seg.size();
        Put(seg, "    ");
    }
    std::string text = "\r\n[picture info]";
    text += Line("TimeDate", Num(f.lTimeDate));
    text += Line("Shutter", Num(f.lShutter));
    text += Line("Flash", Num(f.nFlash));
    text += Line("Resolution", Num(f.lResolution));
    text += Line("Protect", Num(f.nProtect));
    text += Line("ContTake", Num(f.nContTake));
    if (f.lWidth > 0 && f.lHeight > 0)
        text += Line("ImageSize", Num(f.lWidth) + "-" + Num(f.lHeight));
    text += Line("ColorMode", Num(f.nColorMode));
    text += Line("FNumber", f.sFNumber);
    text += Line("Zoom", f.sZoom);
    text += Line("Macro", Num(f.nMacro));
    text += Line("LightS", Num(f.nLightS));
    text += Line("ExpBias", f.sExpBias);
    text += "\r\n[camera info]";
    text += Line("Type", f.sType);
    text += Line("Serial#", f.sSerial);
    text += Line("Version", f.sVersion);
    text += Line("ID", f.sID);
    text += "\r\n[diag info]";
    text += Line("PicLen", Padded(f.nPicLen, 7));
    text += Line("ThmLen", Padded(f.nThmLen, 5));
    text += Line("P#", "1");
    text += Line("Q", "85");
    text += Line("QF", "1");
    text += Line("R", Num(f.lResolution));
    text += Line("B", "0");
    text += Line("s0", "0");
    text += Line("T0", "0");
    text += "\r\n[user]";
    Put(seg, text);

    // The limit keeps the items inside the 255-byte area of the fixed form and their size inside
    // the single length byte of the variable form.
    std::string items = f.sUserItems.substr(0, 250);
    if (form == InfoForm::kFixed) {
        // The fixed form always takes 256 bytes here, a used/unused flag and the area. The
        // variable form writes "ROTATE=90;" as the byte 10 and ten characters.
        seg.push_back(items.empty() ? 0x00 : 0xFF);
        std::vector<uint8_t> area(255, 0x00);
        std::memcpy(area.data(), items.data(), items.size());
        std::memcpy(area.data() + 127, "ATS", 3);
        seg.insert(seg.end(), area.begin(), area.end());
    } else {
        seg.push_back(static_cast<uint8_t>(items.size()));
        Put(seg, items);
    }
    Put(seg, "\r\n[end]\r\n");
    seg.push_back(0x00);
    if (form == InfoForm::kFixed) {
        // V counts the bytes after the field up to the text's NUL, less two.
        unsigned v = static_cast<unsigned>(seg.size() - (textLenPos + 4) - 2);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%4u", v);
        // Copies four characters without snprintf's NUL, which would overwrite the first byte of
        // the text. The field starts at 12, so with 618 bytes so far V is 618 - 16 - 2 = 600,
        // written as " 600".
        std::memcpy(&seg[textLenPos], buf, 4);
        Put(seg, "[file info]");
        seg.push_back(0x00);
        seg.push_back(0x00);
    }
    // A JPEG segment length counts its own two bytes but not the marker, high byte first: 700
    // bytes give 698, stored as 02 BA.
    size_t length = seg.size() - 2;
    seg[2] = static_cast<uint8_t>(length >> 8);
    seg[3] = static_cast<uint8_t>(length & 0xFF);
    return seg;
}

bool PatchProtect(std::vector<uint8_t>& image, bool on) {
    // Find the first APP12 segment: in a JPEG stream after SOI, or a bare one.
    size_t pos = 0, end = 0;
    if (image.size() >= 4 && image[0] == 0xFF && image[1] == 0xEC) {
        end = image.size();
    } else {
        if (image.size() < 4 || image[0] != 0xFF || image[1] != 0xD8) return false;
        pos = 2;
        // Stops at start of scan (0xDA), since the coded data after it is not made of segments. A
        // length excludes the marker, so a length of 16 moves pos by 18.
        while (pos + 4 <= image.size() && image[pos] == 0xFF && image[pos + 1] != 0xDA) {
            size_t len = (static_cast<size_t>(image[pos + 2]) << 8) | image[pos + 3];
            if (image[pos + 1] == 0xEC) {
                end = pos + 2 + len;
                break;
            }
            pos += 2 + len;
        }
        if (end == 0 || end > image.size()) return false;
    }
    static const char kKey[] = "\r\nProtect=";
    const size_t keyLen = sizeof kKey - 1;
    for (size_t i = pos; i + keyLen + 2 <= end; ++i) {
        if (std::memcmp(&image[i], kKey, keyLen) == 0) {
            uint8_t& digit = image[i + keyLen];
            // Only a single digit followed by a line break is changed; "Protect=10" is refused and
            // left as it is.
            if ((digit != '0' && digit != '1') || image[i + keyLen + 1] != '\r') return false;
            digit = on ? '1' : '0';
            return true;
        }
    }
    return false;
}

}  // namespace lmr::camsim
