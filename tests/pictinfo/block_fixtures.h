// Small picture-information blocks and JPEG-like streams built byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pictinfo_test {

using Bytes = std::vector<uint8_t>;

struct BlockLayout {
    bool bFixed = false;  // with the text length field and the 255-byte user area
    bool bAts = true;     // fixed form: "ATS" at offset 127 of the user data
    std::string identifier = "LMRINFO";
    std::string pictureLines =
        "TimeDate=946684800\r\nShutter=125\r\nFlash=1\r\nResolution=2\r\nProtect=0\r\n"
        "ContTake=0\r\nImageSize=640-480\r\nColorMode=1\r\nFNumber=F2.8\r\nZoom=1.0\r\n"
        "Macro=0\r\nLightS=0\r\nExpBias=0.0\r\n";
    std::string cameraLines = "Type=QA64\r\nSerial#=000123\r\nVersion=1.02\r\nID=ABC\r\n";
    std::string diagLines = "PicLen=1234567\r\nThmLen=12345\r\nP#=1\r\nQ=2\r\n";
    std::string userItems;  // NAME=value; items
    size_t nPadding = 0;    // 0xFF bytes at the end
};

inline void Put16(Bytes& b, size_t value) {
    b.push_back(static_cast<uint8_t>(value >> 8));
    b.push_back(static_cast<uint8_t>(value));
}

// A whole APP12 segment, marker first.
inline Bytes MakeSegment(const BlockLayout& s) {
    Bytes b = {0xFF, 0xEC, 0, 0};
    b.insert(b.end(), s.identifier.begin(), s.identifier.end());
    b.push_back(0);
    const size_t nField = b.size();
    if (s.bFixed) b.insert(b.end(), 4, ' ');
    std::string text = "\r\n[picture info]\r\n" + s.pictureLines + "[camera info]\r\n" +
                       s.cameraLines + "[diag info]\r\n" + s.diagLines + "[user]";
    b.insert(b.end(), text.begin(), text.end());
    if (s.bFixed) {
        std::string area(255, '\0');
        area.replace(0, s.userItems.size(), s.userItems);
        if (s.bAts) area.replace(127, 3, "ATS");
        b.push_back(s.userItems.empty() ? 0 : 0xFF);
        b.insert(b.end(), area.begin(), area.end());
    } else {
        b.push_back(static_cast<uint8_t>(s.userItems.size()));
        b.insert(b.end(), s.userItems.begin(), s.userItems.end());
    }
    const std::string end = "\r\n[end]\r\n";
    b.insert(b.end(), end.begin(), end.end());
    b.push_back(0);
    if (s.bFixed) {
        const std::string value = std::to_string(b.size() - (nField + 4) - 2);
        std::string field = std::string(4 - value.size(), ' ') + value;
        std::copy(field.begin(), field.end(), b.begin() + static_cast<long>(nField));
    }
    b.insert(b.end(), s.nPadding, 0xFF);
    b[2] = static_cast<uint8_t>((b.size() - 2) >> 8);
    b[3] = static_cast<uint8_t>(b.size() - 2);
    return b;
}

// A JFIF APP0 segment: version 1.02, density in dots per inch, no thumbnail.
inline Bytes MakeJfif(unsigned xDpi, unsigned yDpi) {
    Bytes b = {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 2, 1};
    Put16(b, xDpi);
    Put16(b, yDpi);
    b.push_back(0);
    b.push_back(0);
    return b;
}

// A quantisation table segment followed by a baseline frame header.
inline Bytes MakeTablesAndFrame(unsigned width, unsigned height) {
    Bytes b = {0xFF, 0xDB, 0, 67, 0};
    b.insert(b.end(), 64, 1);
    b.insert(b.end(), {0xFF, 0xC0, 0, 11, 8});
    Put16(b, height);
    Put16(b, width);
    b.insert(b.end(), {1, 1, 0x11, 0});
    return b;
}

// A JFXX APP0 segment holding a JPEG-coded thumbnail of the given size.
inline Bytes MakeJfxx(unsigned width, unsigned height) {
    Bytes body = {'J', 'F', 'X', 'X', 0, 0x10, 0xFF, 0xD8};
    Bytes frame = MakeTablesAndFrame(width, height);
    body.insert(body.end(), frame.begin(), frame.end());
    body.insert(body.end(), {0xFF, 0xD9});
    Bytes b = {0xFF, 0xE0};
    Put16(b, body.size() + 2);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// SOI, the given segments in order, and the end of the picture.
inline Bytes MakeJpeg(std::initializer_list<Bytes> segments) {
    Bytes b = {0xFF, 0xD8};
    for (const Bytes& s : segments) b.insert(b.end(), s.begin(), s.end());
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

inline std::string AsText(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

}  // namespace pictinfo_test
