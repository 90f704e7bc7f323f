#include "rotate/xmp_block.h"

#include <cctype>
#include <cstring>
#include <string>
#include <utility>

namespace {

constexpr char kXmpName[] = "http://ns.adobe.com/xap/1.0/";
constexpr size_t kPacketStart = 4 + sizeof kXmpName;  // marker, length, name and its NUL
constexpr size_t kMaxSegment = 0xFFFF + 2;

struct Span {
    size_t at = 0, length = 0;  // of the digits, in the packet
    bool found() const { return length > 0; }
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The digits of the first value of `name` in the packet: name="6" (or with
// single quotes, or spaces around the =), or <name>6</name>.
Span FindValue(const std::string& packet, const char* name) {
    const size_t n = std::strlen(name);
    for (size_t at = packet.find(name); at != std::string::npos; at = packet.find(name, at + 1)) {
        // A whole name: not the tail of a longer one.
        if (at > 0 &&
            (std::isalnum(static_cast<unsigned char>(packet[at - 1])) || packet[at - 1] == ':'))
            continue;
        size_t p = at + n;
        const bool element = at > 0 && packet[at - 1] == '<';
        if (element) {
            if (p >= packet.size() || packet[p] != '>') continue;
            ++p;
            while (p < packet.size() && IsSpace(packet[p])) ++p;
        } else {
            while (p < packet.size() && IsSpace(packet[p])) ++p;
            if (p >= packet.size() || packet[p] != '=') continue;
            ++p;
            while (p < packet.size() && IsSpace(packet[p])) ++p;
            if (p >= packet.size() || (packet[p] != '"' && packet[p] != '\'')) continue;
            ++p;
        }
        Span span;
        span.at = p;
        while (p < packet.size() && IsDigit(packet[p]) && p - span.at < 9) ++p;
        span.length = p - span.at;
        if (span.found()) return span;
    }
    return {};
}

uint32_t ValueOf(const std::string& packet, const Span& span) {
    return static_cast<uint32_t>(std::stoul(packet.substr(span.at, span.length)));
}

// Replaces the digits of span by value; the difference in length goes to
// *grown. Spans after it move.
void SetValue(std::string* packet, Span* span, uint32_t value, long* grown) {
    const std::string digits = std::to_string(value);
    packet->replace(span->at, span->length, digits);
    *grown += static_cast<long>(digits.size()) - static_cast<long>(span->length);
    span->length = digits.size();
}

std::string PacketOf(const uint8_t* segment, size_t size) {
    return std::string(reinterpret_cast<const char*>(segment) + kPacketStart, size - kPacketStart);
}

}  // namespace

bool IsXmpSegment_b(const uint8_t* segment, size_t size) {
    return segment != nullptr && size > kPacketStart && segment[0] == 0xFF && segment[1] == 0xE1 &&
           std::memcmp(segment + 4, kXmpName, sizeof kXmpName) == 0;
}

int XmpOrientation_i(const uint8_t* segment, size_t size) {
    if (!IsXmpSegment_b(segment, size)) return 0;
    const std::string packet = PacketOf(segment, size);
    const Span span = FindValue(packet, "tiff:Orientation");
    return span.found() ? static_cast<int>(ValueOf(packet, span)) : 0;
}

void RewriteXmpSegment(std::vector<uint8_t>* segment, const CRotation& turn,
                       const ExifPictureSizes& sizes) {
    if (!IsXmpSegment_b(segment->data(), segment->size())) return;
    std::string packet = PacketOf(segment->data(), segment->size());
    long grown = 0;
    Span orientation = FindValue(packet, "tiff:Orientation");
    if (orientation.found()) SetValue(&packet, &orientation, 1, &grown);
    // Each pair of sizes follows the turn as the EXIF block's do.
    const std::pair<const char*, const char*> pairs[] = {
        {"tiff:ImageWidth", "tiff:ImageLength"}, {"exif:PixelXDimension", "exif:PixelYDimension"}};
    for (const auto& [xName, yName] : pairs) {
        Span xs = FindValue(packet, xName), ys = FindValue(packet, yName);
        if (!xs.found() || !ys.found()) continue;
        uint32_t x = ValueOf(packet, xs), y = ValueOf(packet, ys);
        sizes.Follow_v(turn, &x, &y);
        // The later one first, so that the earlier one's place holds.
        if (xs.at > ys.at) {
            SetValue(&packet, &xs, x, &grown);
            SetValue(&packet, &ys, y, &grown);
        } else {
            SetValue(&packet, &ys, y, &grown);
            SetValue(&packet, &xs, x, &grown);
        }
    }
    // The padding before the packet's end gives or takes what the numbers
    // changed, so that the block keeps its size.
    const size_t end = packet.rfind("<?xpacket end");
    if (grown != 0 && end != std::string::npos) {
        size_t pad = end;
        while (pad > 0 && IsSpace(packet[pad - 1])) --pad;
        if (grown > 0 && end - pad >= static_cast<size_t>(grown)) {
            packet.erase(end - static_cast<size_t>(grown), static_cast<size_t>(grown));
            grown = 0;
        } else if (grown < 0) {
            packet.insert(end, static_cast<size_t>(-grown), ' ');
            grown = 0;
        }
    }
    if (kPacketStart + packet.size() > kMaxSegment) return;  // the block stays as it was
    segment->resize(kPacketStart);
    segment->insert(segment->end(), packet.begin(), packet.end());
    const size_t length = segment->size() - 2;
    (*segment)[2] = static_cast<uint8_t>(length >> 8);
    (*segment)[3] = static_cast<uint8_t>(length);
}
