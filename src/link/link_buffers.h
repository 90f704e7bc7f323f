// The two static buffers of the link: outgoing packets are built in the
// packet buffer and data packets bound for a sink are read into it; data
// packet headers and checksums are read into the header buffer.
#pragma once

#include <string>

#include "link/camera_link.h"

extern unsigned char g_PacketBuffer[kLinkBufferSize];
extern unsigned char g_HeaderBuffer[kLinkBufferSize];

// Wire helpers: little-endian fields and the 16-bit byte sum.
inline unsigned short LinkChecksum(const unsigned char* data, unsigned length) {
    unsigned sum = 0;
    for (unsigned i = 0; i < length; ++i) sum += data[i];
    return static_cast<unsigned short>(sum & 0xFFFF);
}

inline void PutLe16(unsigned char* p, unsigned value) {
    p[0] = static_cast<unsigned char>(value & 0xFF);
    p[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

inline void PutLe32(unsigned char* p, long value) {
    const auto v = static_cast<unsigned long>(value);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

inline unsigned GetLe16(const unsigned char* p) {
    return static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8);
}

// A register value is 32-bit signed on the wire.
inline long GetLe32(const unsigned char* p) {
    const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<long>(static_cast<int32_t>(v));
}

// A byte as a person reads it in a cause: "0x15".
inline std::string ByteText(unsigned char b) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s = "0x";
    s += kHex[b >> 4];
    s += kHex[b & 15];
    return s;
}

// Control bytes.
enum : unsigned char {
    kByteWake = 0x00,
    kByteStx = 0x02,
    kByteEtx = 0x03,
    kByteDone = 0x05,
    kByteAck = 0x06,
    kByteResend = 0x11,
    kByteNak = 0x15,
    kByteCancel = 0x18,
    kByteAsleep = 0xFF,
    kPacketEscape = 0x1B,
    kPacketCommand = 0x43,
    kPacketLine = 0x53,
};
