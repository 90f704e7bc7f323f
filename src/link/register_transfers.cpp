// The register transfers: 32-bit registers, actions, short data blocks,
// pairs, variable-length reads into a buffer or a sink, and the upload stream.
#include <cstring>
#include <string>

#include "io/transfer_adapters.h"
#include "link/camera.h"
#include "link/link_buffers.h"
#include "link/serial_port.h"
#include "platform/trace.h"

namespace {

// Moves register values, data blocks and streams between host and camera in checksummed packets,
// with writecamresponse carrying the requests. The first payload byte of a command selects the
// operation: 0x00 writes a 32-bit value, 0x01 reads one, 0x02 runs an action, 0x03 writes data or
// opens an upload, 0x04 reads a variable-length object. Reads acknowledge a good packet with 0x06
// and ask for a damaged one again, up to six in a row. The two static buffers are shared by the
// transfers, so one must end before the next begins.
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
    // SendCameraSetVarLen has already placed its payload at packet + 4, so nothing needs to be
    // copied in that case.
    if (packet + 4 != payload) std::memmove(packet + 4, payload, length);
    // The sum covers the payload and leaves out the four header bytes. The 6 added to the length
    // are those four and the two bytes of the sum.
    PutLe16(packet + 4 + length, LinkChecksum(packet + 4, length));
    return length + 6;
}

unsigned CCamera::CommandPacket(unsigned char start, const unsigned char* payload,
                                unsigned length) {
    return FrameCommand(g_PacketBuffer, start, payload, length);
}

bool CCamera::ReadExact(unsigned char* buffer, unsigned length) {
    // An empty data packet asks for zero bytes here. Going to the port for them could end as a
    // failed read, and a valid packet would count as damaged.
    if (length == 0) return true;
    unsigned got = 0;
    // A short read is a failure, and the bytes it took are gone from the line; callers therefore
    // have the data sent again and do not try to continue.
    return m_ops.ReadPort(buffer, static_cast<int>(length), &got) && got == length;
}

bool CCamera::SendCameraSetLong(int reg, long value) {
    if (WakeCamera(false) != 0) return false;
    unsigned char payload[6] = {0x00, static_cast<unsigned char>(reg)};
    // The low byte goes first: 600 (0x258) for register 23 makes the payload 00 17 58 02 00 00,
    // with the sum 0x71.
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
    // Set when the camera has accepted the action, and left alone when it has not. A wake-up
    // clears the flag again.
    bCommandPending = true;
    return true;
}

bool CCamera::SendCameraSetVarLen(int reg, const void* data, int length) {
    // Without data bytes the packet would announce an upload stream.
    if (length < 1 || length > kMaxVarLenWrite || data == nullptr) return false;
    WakeCamera(false);
    // The payload is put together where the packet needs it, operation byte and register directly
    // ahead of the data, which saves a second copy. data must not point into this buffer.
    g_PacketBuffer[4] = 0x03;
    g_PacketBuffer[5] = static_cast<unsigned char>(reg);
    std::memcpy(g_PacketBuffer + 6, data, static_cast<size_t>(length));
    // The longest write, 2040 data bytes, makes a payload of 2042 and a packet of 2048 bytes, half
    // of the buffer.
    const unsigned size =
        CommandPacket(kPacketCommand, g_PacketBuffer + 4, static_cast<unsigned>(length) + 2);
    unsigned written = 0;
    return writecamresponse(g_PacketBuffer, size, &written, 0) == kByteAck;
}

bool CCamera::SendCameraSetLongPair(int reg, long first, long second, int extraWaits) {
    WakeCamera(false);
    // A pair travels as a data write of eight bytes, not as two register writes, so both values
    // reach the camera in one packet: 10 bytes of payload, 16 in all.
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
        // A register read is answered with a single packet that starts with 0x03. writecamresponse
        // has already taken that byte off the line, so reading continues with the packet's second
        // byte.
        if (answer != kByteEtx) {
            Trace("SendCameraGetLong: bad response from camera\n");
            return false;
        }
        unsigned char* h = g_HeaderBuffer;
        // h[0] is the packet's second byte and is not checked; the length follows at h + 1 and has
        // to be 4, the size of a register value.
        if (ReadExact(h, 3) && GetLe16(h + 1) == 4 && ReadExact(h + 3, 4)) {
            // Written before the checksum has been compared, so *value may change although the
            // call returns false. Callers have to go by the result; GetChecked shields its own
            // caller with a local variable.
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
        // The pause comes before the purge so that the rest of a damaged packet can arrive and be
        // dropped with it. What is left over would otherwise be read as the answer to the repeated
        // request.
        BusyWait(300);
        m_ops.PurgePort();
        if (++attempts >= kMaxErrors) {
            Trace("SendCameraGetLong failed\n");
            return false;
        }
        // The whole request is sent again, unlike in the variable-length reads, which ask for the
        // damaged packet alone.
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

// Collects an object packet by packet: 0x02 starts a packet with more to follow, 0x03 the last
// one. On failure *received still tells how many good bytes are in buffer, which ReadItem57 makes
// use of.
bool CCamera::SendCameraGetVarLen(int reg, void* buffer, int capacity, int* received) {
    int dummy = 0;
    if (received == nullptr) received = &dummy;
    *received = 0;
    // A null buffer is allowed with a capacity of 0, and then just an empty object can be read.
    if (capacity < 0 || (buffer == nullptr && capacity > 0)) return false;
    auto* out = static_cast<unsigned char*>(buffer);
    WakeCamera(false);
    const unsigned char payload[2] = {0x04, static_cast<unsigned char>(reg)};
    unsigned char request[8];
    FrameCommand(request, kPacketCommand, payload, 2);
    unsigned written = 0;
    unsigned char b = writecamresponse(request, 8, &written, 0);
    for (int errors = 0;;) {
        // An acknowledgement in place of a packet means that there is no more data; what has been
        // received so far is the whole object, possibly nothing.
        if (b == kByteAck) return true;
        if (b != kByteStx && b != kByteEtx) {
            Trace("SendCameraGetVarLen: help! what am I doing here?\n");
            CancelTransfer_v();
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
            // The length is compared with the free space before the data is read, so nothing is
            // written past capacity: with 8 bytes of room and 6 received, a packet of 4 is
            // refused. received moves on after the checksum matched, so a repeated packet
            // overwrites the damaged bytes.
            if (length <= static_cast<unsigned>(capacity - *received) &&
                ReadExact(out + *received, length) && ReadExact(h + 3, 2) &&
                GetLe16(h + 3) == LinkChecksum(out + *received, length)) {
                *received += static_cast<int>(length);
                SendCameraByte(kByteAck);
                if (b == kByteEtx) return true;
                // The limit is for errors in a row; a long object may have more than six in total.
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
        // Sent after the purge, so that the repeated packet is not thrown away with the remains of
        // the damaged one.
        SendCameraByte(kByteNak);
        if (!GetCameraResponse_b_b(&b)) return false;
    }
}

bool CCamera::SendCameraGetVarLenCallback(int reg, CTransferSinkBase* sink) {
    return ReadObject(reg, sink, nullptr).ok();
}

void CCamera::CancelTransfer_v() {
    SendCameraByte(kByteCancel);
    // The camera acknowledges the cancel, after the rest of a packet it had
    // begun: take everything up to that 0x06 off the line, so that the next
    // command does not read it as its own answer. A quiet line ends the wait.
    for (unsigned taken = 0; taken < 2 * kLinkBufferSize + 16; ++taken) {
        unsigned char b = 0;
        unsigned got = 0;
        if (!m_ops.ReadPort(&b, 1, &got) || got != 1) break;
        int waiting = 0;
        // 0x06 can also occur as a data byte, so it is taken for the acknowledgement when nothing
        // is waiting behind it.
        if (b == kByteAck && (!m_ops.GetInputCount(&waiting) || waiting < 1)) break;
    }
    m_ops.PurgePort();
}

namespace {

std::string ByteText(unsigned char b) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s = "0x";
    s += kHex[b >> 4];
    s += kHex[b & 15];
    return s;
}

}  // namespace

lmr::Status CCamera::ReadObject(int reg, CTransferSinkBase* sink, LinkReport* report) {
    LinkReport ignored;
    if (report == nullptr) report = &ignored;
    *report = LinkReport();
    // The caller names the object; the register adds nothing for a person.
    const std::string where;
    if (sink == nullptr) return lmr::Status::Fail(lmr::Fault::BadArgument, "no data sink", where);
    // A sink that fails to open gets neither Finish nor Abort, so Begin has to clean up after its
    // own failure.
    if (!sink->Begin())
        return lmr::Status::Fail(lmr::Fault::Refused, "the data sink could not be opened", where);
    // From here every way out ends the sink exactly once.
    auto abort = [&](lmr::Status failure) {
        sink->Abort();
        return failure;
    };
    WakeCamera(false);
    const unsigned char payload[2] = {0x04, static_cast<unsigned char>(reg)};
    unsigned char request[8];
    FrameCommand(request, kPacketCommand, payload, 2);
    unsigned written = 0;
    unsigned char b = writecamresponse(request, 8, &written, 0);
    unsigned long received = 0;
    const auto stopped = [&]() {
        return lmr::Status::Fail(
            lmr::Fault::NoAnswer,
            "the camera stopped sending after " + std::to_string(received) + " bytes", where);
    };
    for (int errors = 0;;) {
        if (b == kByteAck) {
            // A failed Finish is not followed by Abort; the call to Finish is the one ending the
            // sink gets.
            if (!sink->Finish())
                return lmr::Status::Fail(lmr::Fault::Refused, "the data sink could not be closed",
                                         where);
            return lmr::Status::Ok();
        }
        if (b != kByteStx && b != kByteEtx) {
            Trace("SendCameraGetVarLenCallback: help! what am I doing here?\n");
            CancelTransfer_v();
            // 0 comes from writecamresponse after it has given up. It is reported as a missing
            // answer, any other unexpected byte as a protocol fault that names the byte.
            if (b == 0 && received == 0)
                return abort(
                    lmr::Status::Fail(lmr::Fault::NoAnswer, "the camera did not answer", where));
            return abort(lmr::Status::Fail(
                lmr::Fault::Protocol, "the camera answered " + ByteText(b) + " instead of data",
                where));
        }
        unsigned char* h = g_HeaderBuffer;
        unsigned char* data = g_PacketBuffer;
        unsigned length = 0;
        // The packet is read whole into the shared buffer and checked before the sink gets any of
        // it, so data that fails the sum does not reach the sink. The length test comes before the
        // read because the buffer holds 4096 bytes.
        if (ReadExact(h, 3) && (length = GetLe16(h + 1)) <= kLinkBufferSize &&
            ReadExact(data, length) && ReadExact(h + 3, 2) &&
            GetLe16(h + 3) == LinkChecksum(data, length)) {
            errors = 0;
            ++report->nPackets;
            received += length;
            if (b == kByteEtx) {
                // The last packet is acknowledged before it is stored: no further data follows,
                // and the camera need not wait for a slow Write or Finish.
                SendCameraByte(kByteAck);
                if (length > 0 && !sink->Write(data, static_cast<int>(length))) {
                    CancelTransfer_v();
                    return abort(
                        lmr::Status::Fail(lmr::Fault::Refused, "storing the data failed", where));
                }
                if (!sink->Finish())
                    return lmr::Status::Fail(lmr::Fault::Refused,
                                             "the data sink could not be closed", where);
                return lmr::Status::Ok();
            }
            // Here storing comes before the acknowledgement, because that byte makes the camera
            // send the next packet. If the write fails, the transfer is cancelled before more data
            // is asked for.
            if (length > 0 && !sink->Write(data, static_cast<int>(length))) {
                CancelTransfer_v();
                return abort(
                    lmr::Status::Fail(lmr::Fault::Refused, "storing the data failed", where));
            }
            SendCameraByte(kByteAck);
            if (!GetCameraResponse_b_b(&b)) return abort(stopped());
            continue;
        }
        Trace("SendCameraGetVarLenCallback:oop oop!!!!\n");
        // Counts arrivals, not packets: one that is damaged twice and then good adds 2 here and 1
        // to nPackets.
        ++report->nDamaged;
        BusyWait(500);
        m_ops.PurgePort();
        if (++errors >= kMaxErrors) {
            sink->Abort();
            CancelVarLen();
            return lmr::Status::Fail(
                lmr::Fault::Corrupt,
                "six damaged data packets in a row after " + std::to_string(received) + " bytes",
                where);
        }
        SendCameraByte(kByteNak);
        // A silent line ends the read at once, without using up the remaining tries, and the
        // message gives the bytes received up to then.
        if (!GetCameraResponse_b_b(&b)) return abort(stopped());
    }
}

bool CCamera::SendCameraGetLongPair(int reg, long* first, long* second) {
    unsigned char pair[8] = {};
    int received = 0;
    // Exactly two values have to arrive. A longer object does not fit the eight bytes and fails in
    // the read, a shorter one fails here, and the outputs stay unchanged in both cases.
    if (!SendCameraGetVarLen(reg, pair, 8, &received) || received != 8) return false;
    if (first != nullptr) *first = GetLe32(pair);
    if (second != nullptr) *second = GetLe32(pair + 4);
    return true;
}

bool CCamera::SendCameraData(int reg, CTransferSourceBase* source, int inlineLength,
                             const void* inlineData, unsigned* sent) {
    return SendData(reg, source, inlineLength, inlineData, sent).ok();
}

// One data packet of an upload stream: the exchange, except when the camera
// stays silent. A camera that is still there answers a whole data packet,
// with 0x15 when it lost bytes of it; silence after two sends means it has
// gone. Repeating a 2016-byte packet six times at the slow paces, as for a
// command, would cost over twenty seconds (byte by byte with two-millisecond
// pauses, a send alone takes four). So a vanished camera fails the stream
// within two sends of the packet at the line's speed, two read time-outs of
// half a second and the 55 ms pause; a port that refuses the write fails it
// at once.
unsigned char CCamera::ExchangeDataPacket(const unsigned char* packet, unsigned length,
                                          unsigned* written) {
    constexpr int kSilentSends = 2;
    const int len = static_cast<int>(length);
    if (!m_ops.WritePort(packet, len, written, nPace)) return 0;
    if (bUploading && length > 128) {
        nPace = -1;
        BusyWait(48);
    }
    for (int repetitions = 0, silent = 0;;) {
        unsigned char answer = 0;
        const bool got = GetCameraResponse_b_b(&answer);
        if (got && answer != kByteAsleep && answer != kByteResend && answer != kByteNak)
            return answer;
        // silent is not reset by an answer in between, so two silent reads in the whole exchange
        // end it, not just two in a row.
        if (!got && ++silent >= kSilentSends) break;
        // The wake-up builds its line packet in a buffer of its own, so the data in g_PacketBuffer
        // is still intact for the repeat below.
        if (got && answer == kByteAsleep && WakeCamera(true) != 0) return 0;
        // Six repeats are allowed after the first send, and the answer to the sixth is still read
        // before the count ends the loop.
        if (++repetitions > 6) break;
        if (!m_ops.WritePort(packet, len, written, nPace)) return 0;
        BusyWait(55);
    }
    nPace = -1;
    Trace("writecamresponse Out\n");
    return 0;
}

lmr::Status CCamera::SendData(int reg, CTransferSourceBase* source, int inlineLength,
                              const void* inlineData, unsigned* sent) {
    unsigned dummy = 0;
    if (sent == nullptr) sent = &dummy;
    *sent = 0;
    const std::string where;
    if (source == nullptr)
        return lmr::Status::Fail(lmr::Fault::BadArgument, "no data source", where);
    if (!source->Begin())
        return lmr::Status::Fail(lmr::Fault::Refused, "the picture could not be read", where);
    // Once Begin has succeeded, each return goes through here, so the source is ended exactly
    // once.
    auto end = [&](lmr::Status result) {
        source->End();
        return result;
    };
    const int awake = WakeCamera(false);
    if (awake != 0)
        return end(lmr::Status::Fail(
            lmr::Fault::NoAnswer,
            "the camera could not be woken (step " + std::to_string(-awake) + ")", where));
    unsigned written = 0;
    // With inline data the opening packet carries the header itself, so no separate request is
    // needed. Without it, a 0x03 command with no data bytes announces the stream.
    if (inlineLength > 0) {
        if (!SendCameraSetVarLen(reg, inlineData, inlineLength))
            return end(lmr::Status::Fail(lmr::Fault::Refused,
                                         "the camera did not accept the stream's header", where));
        *sent += static_cast<unsigned>(inlineLength);
    } else {
        const unsigned char payload[2] = {0x03, static_cast<unsigned char>(reg)};
        unsigned char request[8];
        FrameCommand(request, kPacketCommand, payload, 2);
        const unsigned char answer = writecamresponse(request, 8, &written, 0);
        if (answer != kByteAck)
            return end(
                answer == 0
                    ? lmr::Status::Fail(lmr::Fault::NoAnswer,
                                        "the camera did not answer the upload request", where)
                    : lmr::Status::Fail(lmr::Fault::Refused,
                                        "the camera refused the upload (" + ByteText(answer) + ")",
                                        where));
    }
    unsigned char sequence = 0;
    unsigned long streamed = 0;
    // The first chunk is 128 bytes and later ones 2016. A source of 5000 bytes that fills each
    // request goes out as 128, 2016, 2016 and 840 bytes, followed by an empty packet.
    for (int chunk = kFirstChunk;; chunk = kNextChunk) {
        int status = 0;
        // Read directly behind the space for the four header bytes, so the data need not be moved
        // to frame it.
        const int count = source->Read(g_PacketBuffer + 4, chunk, &status);
        // A count outside 0 to chunk is treated like a stop by the source, before it is used as a
        // length or as an offset for the checksum.
        if (status == -1 || count < 0 || count > chunk)
            return end(lmr::Status::Fail(lmr::Fault::Cancelled, "the upload was stopped", where));
        // The source shows its end by a count of 0, so the end is known one read after the last
        // data. It is sent as an empty 0x03 packet, which also needs its acknowledgement before
        // the upload counts as done.
        const bool last = count == 0;
        g_PacketBuffer[0] = last ? kByteEtx : kByteStx;
        g_PacketBuffer[1] = sequence;
        PutLe16(g_PacketBuffer + 2, static_cast<unsigned>(count));
        PutLe16(g_PacketBuffer + 4 + count,
                LinkChecksum(g_PacketBuffer + 4, static_cast<unsigned>(count)));
        const unsigned char answer =
            ExchangeDataPacket(g_PacketBuffer, static_cast<unsigned>(count) + 6, &written);
        *sent += written;
        // Wraps from 255 to 0. Repeats inside ExchangeDataPacket send the unchanged buffer and so
        // keep the packet's number.
        sequence = static_cast<unsigned char>(sequence + 1);
        if (answer == 0)
            return end(lmr::Status::Fail(
                lmr::Fault::NoAnswer,
                "the camera stopped answering after " + std::to_string(streamed) + " bytes",
                where));
        if (answer != kByteAck)
            return end(lmr::Status::Fail(lmr::Fault::Refused,
                                         "the camera refused the data after " +
                                             std::to_string(streamed) + " bytes (" +
                                             ByteText(answer) + ")",
                                         where));
        // Counts acknowledged data bytes without framing, for the messages above, while *sent adds
        // up what was written to the port, headers and sums included.
        streamed += static_cast<unsigned long>(count);
        if (last) return end(lmr::Status::Ok());
    }
}
