// The one place where the link lays out a packet: command and line-speed
// packets (escape, kind, length, payload, checksum) and the data packets of
// an upload stream (start byte, sequence, length, data, checksum).
#pragma once

namespace lmr::link {

// Frames length payload bytes as a packet of the given kind (kPacketCommand
// or kPacketLine) into packet, which has room for length + 6 bytes. The
// payload may already lie at packet + 4. Returns the packet's length.
unsigned BuildPacket(unsigned char* packet, unsigned char kind, const unsigned char* payload,
                     unsigned length);

// Frames the count data bytes that already lie at packet + 4 as a data
// packet of an upload stream (the last one with no data). Returns its length.
unsigned BuildDataPacket(unsigned char* packet, unsigned char sequence, unsigned count);

}  // namespace lmr::link
