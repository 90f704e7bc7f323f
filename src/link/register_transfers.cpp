// The register transfers: 32-bit registers, actions, short data blocks,
// pairs, variable-length reads into a buffer or a sink, and the upload stream.
#include <cstring>

#include "io/transfer_adapters.h"
#include "link/camera.h"
#include "link/link_buffers.h"
#include "link/serial_port.h"
#include "platform/trace.h"

namespace {

constexpr int kMaxErrors = 6;
constexpr int kFirstChunk = 128;
constexpr int kNextChunk = 2016;

}  // namespace

// Frames a command packet around payload: escape, start byte, length,
// payload, checksum. Returns the packet's length.
static unsigned FrameCommand(unsigned char* packet, unsigned char start,
                             const unsigned char* payload, unsigned length) {
    packet[0] = kPacketEscape;
    packet[1] = start;
    PutLe16(packet + 2, length);
    if (packet + 4 != payload) std::memmove(packet + 4, payload, length);
    PutLe16(packet + 4 + length, LinkChecksum(packet + 4, length));
    return length + 6;
}

unsigned CCamera::CommandPacket(unsigned char start, const unsigned char* payload,
                                unsigned length) {
    return FrameCommand(g_PacketBuffer, start, payload, length);
}

bool CCamera::ReadExact(unsigned char* buffer, unsigned length) {
    if (length == 0) return true;
    unsigned got = 0;
    return m_ops.ReadPort(buffer, static_cast<int>(length), &got) && got == length;
}

bool CCamera::SendCameraSetLong(int reg, long value) {
    if (WakeCamera(false) != 0) return false;
    unsigned char payload[6] = {0x00, static_cast<unsigned char>(reg)};
    PutLe32(payload + 2, value);
    unsigned char packet[12];
    FrameCommand(packet, kPacketCommand, payload, 6);
    unsigned written = 0;
    if (writecamresponse(packet, 12, &written, 0) == kByteAck) return true;
    Trace("SendCameraSetLong failed\n");
    return false;
}

bool CCamera::SendCameraAction(int action, int argument) {
    if (WakeCamera(false) != 0) return false;
    const unsigned char payload[3] = {0x02, static_cast<unsigned char>(action),
                                      static_cast<unsigned char>(argument)};
    unsigned char packet[9];
    FrameCommand(packet, kPacketCommand, payload, 3);
    unsigned written = 0;
    if (writecamresponse(packet, 9, &written, 0) != kByteAck) return false;
    bCommandPending = true;
    return true;
}

bool CCamera::SendCameraSetVarLen(int reg, const void* data, int length) {
    // Without data bytes the packet would announce an upload stream.
    if (length < 1 || length > kMaxVarLenWrite || data == nullptr) return false;
    WakeCamera(false);
    g_PacketBuffer[4] = 0x03;
    g_PacketBuffer[5] = static_cast<unsigned char>(reg);
    std::memcpy(g_PacketBuffer + 6, data, static_cast<size_t>(length));
    const unsigned size =
        CommandPacket(kPacketCommand, g_PacketBuffer + 4, static_cast<unsigned>(length) + 2);
    unsigned written = 0;
    return writecamresponse(g_PacketBuffer, size, &written, 0) == kByteAck;
}

bool CCamera::SendCameraSetLongPair(int reg, long first, long second, int extraWaits) {
    WakeCamera(false);
    unsigned char payload[10] = {0x03, static_cast<unsigned char>(reg)};
    PutLe32(payload + 2, first);
    PutLe32(payload + 6, second);
    unsigned char packet[16];
    FrameCommand(packet, kPacketCommand, payload, 10);
    unsigned written = 0;
    return writecamresponse(packet, 16, &written, extraWaits) == kByteAck;
}

bool CCamera::SendCameraGetLong(int reg, long* value) {
    WakeCamera(false);
    const unsigned char payload[2] = {0x01, static_cast<unsigned char>(reg)};
    unsigned char request[8];
    FrameCommand(request, kPacketCommand, payload, 2);
    unsigned written = 0;
    unsigned char answer = writecamresponse(request, 8, &written, 0);
    for (int attempts = 0;;) {
        if (answer != kByteEtx) {
            Trace("SendCameraGetLong: bad response from camera\n");
            return false;
        }
        unsigned char* h = g_HeaderBuffer;
        if (ReadExact(h, 3) && GetLe16(h + 1) == 4 && ReadExact(h + 3, 4)) {
            if (value != nullptr) *value = GetLe32(h + 3);
            if (ReadExact(h + 7, 2)) {
                if (GetLe16(h + 7) == LinkChecksum(h + 3, 4)) {
                    SendCameraByte(kByteAck);
                    return true;
                }
                SendCameraByte(kByteNak);
            }
        }
        Trace("SendCameraGetLong:transmission error\n");
        BusyWait(300);
        m_ops.PurgePort();
        if (++attempts >= kMaxErrors) {
            Trace("SendCameraGetLong failed\n");
            return false;
        }
        answer = writecamresponse(request, 8, &written, 0);
    }
}

bool CCamera::CancelVarLen() {
    // Sent as a packet so that it is repeated while the camera stays silent.
    const unsigned char cancel = kByteCancel;
    unsigned written = 0;
    if (writecamresponse(&cancel, 1, &written, 0) == kByteAck) return true;
    Trace("SendCameraGetVarLen: can't cancel!!!\n");
    return false;
}

bool CCamera::SendCameraGetVarLen(int reg, void* buffer, int capacity, int* received) {
    int dummy = 0;
    if (received == nullptr) received = &dummy;
    *received = 0;
    if (capacity < 0 || (buffer == nullptr && capacity > 0)) return false;
    auto* out = static_cast<unsigned char*>(buffer);
    WakeCamera(false);
    const unsigned char payload[2] = {0x04, static_cast<unsigned char>(reg)};
    unsigned char request[8];
    FrameCommand(request, kPacketCommand, payload, 2);
    unsigned written = 0;
    unsigned char b = writecamresponse(request, 8, &written, 0);
    for (int errors = 0;;) {
        if (b == kByteAck) return true;
        if (b != kByteStx && b != kByteEtx) {
            Trace("SendCameraGetVarLen: help! what am I doing here?\n");
            SendCameraByte(kByteCancel);
            return false;
        }
        unsigned char* h = g_HeaderBuffer;
        if (ReadExact(h, 3)) {
            const unsigned length = GetLe16(h + 1);
            if (length == 0) {
                // An empty packet ends the object; take its checksum off the line
                // and acknowledge it, as every data packet is.
                ReadExact(h + 3, 2);
                SendCameraByte(kByteAck);
                return true;
            }
            if (length <= static_cast<unsigned>(capacity - *received) &&
                ReadExact(out + *received, length) && ReadExact(h + 3, 2) &&
                GetLe16(h + 3) == LinkChecksum(out + *received, length)) {
                *received += static_cast<int>(length);
                SendCameraByte(kByteAck);
                if (b == kByteEtx) return true;
                errors = 0;
                if (!GetCameraResponse_b_b(&b)) return false;
                continue;
            }
        }
        Trace("SendCameraGetVarLen:woop woop!!!\n");
        BusyWait(500);
        m_ops.PurgePort();
        if (++errors >= kMaxErrors) {
            CancelVarLen();
            return false;
        }
        SendCameraByte(kByteNak);
        if (!GetCameraResponse_b_b(&b)) return false;
    }
}

bool CCamera::SendCameraGetVarLenCallback(int reg, CTransferSinkBase* sink) {
    if (sink == nullptr || !sink->Begin()) return false;
    // From here every way out ends the sink exactly once.
    WakeCamera(false);
    const unsigned char payload[2] = {0x04, static_cast<unsigned char>(reg)};
    unsigned char request[8];
    FrameCommand(request, kPacketCommand, payload, 2);
    unsigned written = 0;
    unsigned char b = writecamresponse(request, 8, &written, 0);
    for (int errors = 0;;) {
        if (b == kByteAck) {
            sink->Finish();
            return true;
        }
        if (b != kByteStx && b != kByteEtx) {
            Trace("SendCameraGetVarLenCallback: help! what am I doing here?\n");
            SendCameraByte(kByteCancel);
            sink->Abort();
            return false;
        }
        unsigned char* h = g_HeaderBuffer;
        unsigned char* data = g_PacketBuffer;
        unsigned length = 0;
        if (ReadExact(h, 3) && (length = GetLe16(h + 1)) <= kLinkBufferSize &&
            ReadExact(data, length) && ReadExact(h + 3, 2) &&
            GetLe16(h + 3) == LinkChecksum(data, length)) {
            errors = 0;
            if (b == kByteEtx) {
                SendCameraByte(kByteAck);
                if (length == 0 || sink->Write(data, static_cast<int>(length))) {
                    sink->Finish();
                    return true;
                }
                SendCameraByte(kByteCancel);
                sink->Abort();
                return false;
            }
            if (length > 0 && !sink->Write(data, static_cast<int>(length))) {
                SendCameraByte(kByteCancel);
                sink->Abort();
                return false;
            }
            SendCameraByte(kByteAck);
            if (!GetCameraResponse_b_b(&b)) {
                sink->Abort();
                return false;
            }
            continue;
        }
        Trace("SendCameraGetVarLenCallback:oop oop!!!!\n");
        BusyWait(500);
        m_ops.PurgePort();
        if (++errors >= kMaxErrors) {
            sink->Abort();
            CancelVarLen();
            return false;
        }
        SendCameraByte(kByteNak);
        if (!GetCameraResponse_b_b(&b)) {
            sink->Abort();
            return false;
        }
    }
}

bool CCamera::SendCameraGetLongPair(int reg, long* first, long* second) {
    unsigned char pair[8] = {};
    int received = 0;
    if (!SendCameraGetVarLen(reg, pair, 8, &received) || received != 8) return false;
    if (first != nullptr) *first = GetLe32(pair);
    if (second != nullptr) *second = GetLe32(pair + 4);
    return true;
}

bool CCamera::SendCameraData(int reg, CTransferSourceBase* source, int inlineLength,
                             const void* inlineData, unsigned* sent) {
    unsigned dummy = 0;
    if (sent == nullptr) sent = &dummy;
    *sent = 0;
    if (source == nullptr || !source->Begin()) return false;
    if (WakeCamera(false) != 0) {
        source->End();
        return false;
    }
    unsigned written = 0;
    if (inlineLength > 0) {
        if (!SendCameraSetVarLen(reg, inlineData, inlineLength)) {
            source->End();
            return false;
        }
        *sent += static_cast<unsigned>(inlineLength);
    } else {
        const unsigned char payload[2] = {0x03, static_cast<unsigned char>(reg)};
        unsigned char request[8];
        FrameCommand(request, kPacketCommand, payload, 2);
        if (writecamresponse(request, 8, &written, 0) != kByteAck) {
            source->End();
            return false;
        }
    }
    unsigned char sequence = 0;
    for (int chunk = kFirstChunk;; chunk = kNextChunk) {
        int status = 0;
        const int count = source->Read(g_PacketBuffer + 4, chunk, &status);
        if (status == -1 || count < 0 || count > chunk) {
            source->End();
            return false;
        }
        const bool last = count == 0;
        g_PacketBuffer[0] = last ? kByteEtx : kByteStx;
        g_PacketBuffer[1] = sequence;
        PutLe16(g_PacketBuffer + 2, static_cast<unsigned>(count));
        PutLe16(g_PacketBuffer + 4 + count,
                LinkChecksum(g_PacketBuffer + 4, static_cast<unsigned>(count)));
        const unsigned char answer =
            writecamresponse(g_PacketBuffer, static_cast<unsigned>(count) + 6, &written, 0);
        *sent += written;
        sequence = static_cast<unsigned char>(sequence + 1);
        if (answer != kByteAck || last) {
            source->End();
            return answer == kByteAck;
        }
    }
}
