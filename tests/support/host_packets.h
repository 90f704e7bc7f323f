// The packets a host sends, built byte by byte from the protocol's layout
// (never from the library's code), for tests that check what went over the
// wire.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host_packets {

using Bytes = std::vector<uint8_t>;

inline std::string Hex(const Bytes& bytes) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        s += buf;
    }
    return s;
}

// The parts are copied into a vector sized once: gcc 12 misreads an insert
// into a freshly built short vector as out of bounds.
inline Bytes Joined(const Bytes& head, const Bytes& tail) {
    Bytes out(head.size() + tail.size());
    std::copy(head.begin(), head.end(), out.begin());
    std::copy(tail.begin(), tail.end(), out.begin() + static_cast<std::ptrdiff_t>(head.size()));
    return out;
}
// 1B, kind, payload length, payload, 16-bit sum of the payload; little-endian.
inline Bytes Packet(uint8_t kind, const Bytes& payload) {
    unsigned sum = 0;
    for (uint8_t b : payload) sum += b;
    const Bytes head = {0x1B, kind, static_cast<uint8_t>(payload.size()),
                        static_cast<uint8_t>(payload.size() >> 8)};
    return Joined(Joined(head, payload),
                  {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8)});
}
inline Bytes Le32(int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 24)};
}
inline Bytes WriteLong(uint8_t reg, int32_t value) {
    return Packet(0x43, Joined({0x00, reg}, Le32(value)));
}
inline Bytes ReadLong(uint8_t reg) {
    return Packet(0x43, {0x01, reg});
}
inline Bytes Action(uint8_t action, uint8_t argument) {
    return Packet(0x43, {0x02, action, argument});
}
// A data write: the register, then the data (empty: an upload stream follows).
inline Bytes WriteData(uint8_t reg, const Bytes& data = {}) {
    return Packet(0x43, Joined({0x03, reg}, data));
}
inline Bytes ReadObject(uint8_t reg) {
    return Packet(0x43, {0x04, reg});
}
// Line-speed codes: 9600 1, 19200 2, 38400 3, 57600 4, 115200 5, 230400 6.
inline Bytes LineSpeed(uint8_t code) {
    return Packet(0x53, {0x00, 0x11, code, 0x00, 0x00, 0x00});
}
inline Bytes EndOfConnection() {
    return LineSpeed(0);
}

}  // namespace host_packets
