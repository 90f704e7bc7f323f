// Host side of the wire for the camera tests: packets built byte by byte from
// the protocol tables (frame 1B 43|53 len payload checksum, data packets
// 02|03 seq len data checksum), sent and read through a port table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "link/serial_port_ops.h"

namespace wire {

using Bytes = std::vector<uint8_t>;

inline uint16_t Sum(const Bytes& b, size_t from = 0, size_t to = SIZE_MAX) {
    uint32_t s = 0;
    for (size_t i = from; i < b.size() && i < to; ++i) s += b[i];
    return static_cast<uint16_t>(s);
}

inline Bytes Frame(uint8_t kind, const Bytes& payload) {
    // Sized once and filled in place (gcc 12 misreads an insert into a
    // freshly built short vector as out of bounds).
    Bytes p(4 + payload.size() + 2);
    p[0] = 0x1B;
    p[1] = kind;
    p[2] = static_cast<uint8_t>(payload.size() & 0xFF);
    p[3] = static_cast<uint8_t>(payload.size() >> 8);
    std::copy(payload.begin(), payload.end(), p.begin() + 4);
    const uint16_t s = Sum(payload);
    p[4 + payload.size()] = static_cast<uint8_t>(s & 0xFF);
    p[5 + payload.size()] = static_cast<uint8_t>(s >> 8);
    return p;
}

inline Bytes Le32(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 24)};
}

inline Bytes WriteLong(uint8_t reg, int32_t v) {
    Bytes p = {0x00, reg};
    Bytes le = Le32(v);
    p.insert(p.end(), le.begin(), le.end());
    return Frame(0x43, p);
}
inline Bytes ReadLong(uint8_t reg) {
    return Frame(0x43, {0x01, reg});
}
inline Bytes Action(uint8_t action, uint8_t arg) {
    return Frame(0x43, {0x02, action, arg});
}
inline Bytes WriteData(uint8_t reg, const Bytes& data) {
    Bytes p = {0x03, reg};
    p.insert(p.end(), data.begin(), data.end());
    return Frame(0x43, p);
}
inline Bytes ReadObject(uint8_t reg) {
    return Frame(0x43, {0x04, reg});
}
inline Bytes LineSpeed(uint8_t code) {
    return Frame(0x53, {0x00, 0x11, code, 0, 0, 0});
}

inline Bytes DataPacket(uint8_t type, uint8_t seq, const Bytes& data) {
    Bytes p = {type, seq, static_cast<uint8_t>(data.size() & 0xFF),
               static_cast<uint8_t>(data.size() >> 8)};
    p.insert(p.end(), data.begin(), data.end());
    uint16_t s = Sum(data);
    p.push_back(static_cast<uint8_t>(s & 0xFF));
    p.push_back(static_cast<uint8_t>(s >> 8));
    return p;
}

// A host over a port table: what it writes and what it reads.
struct Host {
    const SerialPortOps& ops;

    void Send(const Bytes& b, int pace = -1) const {
        unsigned written = 0;
        ops.WritePort(b.data(), static_cast<int>(b.size()), &written, pace);
    }
    Bytes Read(int n) const {
        Bytes b(static_cast<size_t>(n));
        unsigned got = 0;
        ops.ReadPort(b.data(), n, &got);
        b.resize(got);
        return b;
    }
    int ReadByte() const {
        Bytes b = Read(1);
        return b.empty() ? -1 : b[0];
    }
    // Sends a packet and returns the one-byte answer (-1: none).
    int Exchange(const Bytes& packet) const {
        Send(packet);
        return ReadByte();
    }
    // Reads a 32-bit register through the data-packet answer; acknowledges it.
    bool GetLong(uint8_t reg, int32_t* value) const {
        Send(ReadLong(reg));
        Bytes p = Read(10);
        if (p.size() != 10 || p[0] != 0x03 || p[2] != 4 || p[3] != 0) return false;
        if (Sum(p, 4, 8) != (p[8] | (p[9] << 8))) return false;
        *value = static_cast<int32_t>(p[4] | (p[5] << 8) | (p[6] << 16) |
                                      (static_cast<uint32_t>(p[7]) << 24));
        Send({0x06});
        return true;
    }
    // A variable-length read: every packet checked and acknowledged.
    bool GetObject(uint8_t reg, Bytes* out, std::vector<size_t>* packetSizes = nullptr) const {
        out->clear();
        Send(ReadObject(reg));
        int first = ReadByte();
        if (first == 0x06) return true;
        while (first == 0x02 || first == 0x03) {
            Bytes h = Read(3);
            if (h.size() != 3) return false;
            size_t len = h[1] | (h[2] << 8);
            Bytes d = Read(static_cast<int>(len + 2));
            if (d.size() != len + 2) return false;
            if (Sum(d, 0, len) != (d[len] | (d[len + 1] << 8))) return false;
            out->insert(out->end(), d.begin(), d.begin() + static_cast<long>(len));
            if (packetSizes) packetSizes->push_back(len);
            Send({0x06});
            if (first == 0x03) return true;
            first = ReadByte();
        }
        return false;
    }
};

}  // namespace wire
