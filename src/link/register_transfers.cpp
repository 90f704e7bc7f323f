// The register transfers: 32-bit registers, actions, short data blocks,
// pairs, and the one variable-length read, into a buffer or a sink.
#include <cstring>
#include <string>

#include "io/data_streams.h"
#include "link/camera_link.h"
#include "link/link_buffers.h"
#include "link/packets.h"
#include "link/port_gone.h"
#include "link/registers.h"
#include "link/serial_port.h"
#include "link/waits.h"
#include "platform/trace.h"

using namespace lmr::link;

namespace {

constexpr int kMaxErrors = 6;
// A command packet with a payload of opcode and register only.
constexpr unsigned kRequestSize = 8;

std::string RegisterText(int reg) {
    return "register " + std::to_string(reg);
}

// A command the camera did not take: silence, or another answer than 0x06.
lmr::Status NotAcknowledged(unsigned char answer, std::string what) {
    if (answer == 0 && IsPortGone()) return PortGone();
    if (answer == 0)
        return lmr::Status::Fail(lmr::Fault::NoAnswer, "the camera did not answer",
                                 std::move(what));
    return lmr::Status::Fail(lmr::Fault::Refused,
                             "the camera answered " + ByteText(answer) + " instead of 0x06",
                             std::move(what));
}

}  // namespace

// Where the data packets of one variable-length read go.
class CObjectTarget {
  public:
    virtual ~CObjectTarget() = default;
    // Where a packet of length data bytes is read to; null when they cannot
    // be taken (the packet then counts as damaged and is asked for again).
    virtual unsigned char* Room(unsigned length) = 0;
    // The data of a packet whose checksum is right.
    virtual lmr::Status Take(const unsigned char* data, unsigned length) = 0;
    // An empty data packet ends the object whatever its start byte says,
    // without its checksum being looked at.
    bool bEmptyEnds = false;
};

namespace {

// A caller's buffer: packets are read straight into it while they fit.
class CBufferTarget : public CObjectTarget {
  public:
    CBufferTarget(unsigned char* buffer, int capacity) : pOut(buffer), nCapacity(capacity) {
        bEmptyEnds = true;
    }
    unsigned char* Room(unsigned length) override {
        return length <= static_cast<unsigned>(nCapacity - nReceived) ? pOut + nReceived : nullptr;
    }
    lmr::Status Take(const unsigned char*, unsigned length) override {
        nReceived += static_cast<int>(length);
        return lmr::Status::Ok();
    }
    int Received() const { return nReceived; }

  private:
    unsigned char* pOut;
    int nCapacity;
    int nReceived = 0;
};

// A text register: what fits is kept, the rest of a text that is longer than
// the register's size is read and dropped, so that an over-long text costs
// its end, not the whole read.
class CTextTarget : public CObjectTarget {
  public:
    CTextTarget(char* text, int size) : pText(text), nSize(size) { bEmptyEnds = true; }
    unsigned char* Room(unsigned length) override {
        return length <= kLinkBufferSize ? g_PacketBuffer : nullptr;
    }
    lmr::Status Take(const unsigned char* data, unsigned length) override {
        const unsigned room = static_cast<unsigned>(nSize - nReceived);
        const unsigned kept = length < room ? length : room;
        std::memcpy(pText + nReceived, data, kept);
        nReceived += static_cast<int>(kept);
        if (kept < length) bCut = true;
        return lmr::Status::Ok();
    }
    bool Cut() const { return bCut; }

  private:
    char* pText;
    int nSize;
    int nReceived = 0;
    bool bCut = false;
};

// A sink: packets are read into the packet buffer and handed on.
class CSinkTarget : public CObjectTarget {
  public:
    explicit CSinkTarget(CDataSink& sink) : rSink(sink) {}
    unsigned char* Room(unsigned length) override {
        return length <= kLinkBufferSize ? g_PacketBuffer : nullptr;
    }
    lmr::Status Take(const unsigned char* data, unsigned length) override {
        return rSink.Write(data, static_cast<int>(length));
    }

  private:
    CDataSink& rSink;
};

}  // namespace

bool CCameraLink::ReadExact(unsigned char* buffer, unsigned length) {
    if (length == 0) return true;
    unsigned got = 0;
    return m_ops.ReadPort(buffer, static_cast<int>(length), &got) && got == length;
}

unsigned char CCameraLink::SendRequest(unsigned char opcode, int reg) {
    const unsigned char payload[2] = {opcode, static_cast<unsigned char>(reg)};
    unsigned char request[kRequestSize];
    BuildPacket(request, kPacketCommand, payload, 2);
    unsigned written = 0;
    return writecamresponse(request, kRequestSize, &written, 0);
}

lmr::Status CCameraLink::SendCameraSetLong(int reg, long value) {
    LMR_TRY(WakeCamera(false));
    unsigned char payload[6] = {kOpSetLong, static_cast<unsigned char>(reg)};
    PutLe32(payload + 2, value);
    unsigned char packet[12];
    const unsigned size = BuildPacket(packet, kPacketCommand, payload, 6);
    unsigned written = 0;
    const unsigned char answer = writecamresponse(packet, size, &written, 0);
    if (answer == kByteAck) return lmr::Status::Ok();
    Trace("SendCameraSetLong failed\n");
    return NotAcknowledged(answer, RegisterText(reg));
}

lmr::Status CCameraLink::SendCameraAction(int action, int argument) {
    LMR_TRY(WakeCamera(false));
    const unsigned char payload[3] = {kOpAction, static_cast<unsigned char>(action),
                                      static_cast<unsigned char>(argument)};
    unsigned char packet[9];
    const unsigned size = BuildPacket(packet, kPacketCommand, payload, 3);
    unsigned written = 0;
    const unsigned char answer = writecamresponse(packet, size, &written, 0);
    if (answer != kByteAck) return NotAcknowledged(answer, "action " + std::to_string(action));
    bCommandPending = true;
    return lmr::Status::Ok();
}

lmr::Status CCameraLink::SendCameraSetVarLen(int reg, const void* data, int length) {
    // Without data bytes the packet would announce an upload stream.
    if (length < 1 || length > kMaxVarLenWrite || data == nullptr)
        return lmr::Status::Fail(lmr::Fault::BadArgument,
                                 "a data block of " + std::to_string(length) + " bytes (1 to " +
                                     std::to_string(kMaxVarLenWrite) + ")",
                                 RegisterText(reg));
    static_cast<void>(WakeCamera(false));
    g_PacketBuffer[4] = kOpSetData;
    g_PacketBuffer[5] = static_cast<unsigned char>(reg);
    std::memcpy(g_PacketBuffer + 6, data, static_cast<size_t>(length));
    const unsigned size = BuildPacket(g_PacketBuffer, kPacketCommand, g_PacketBuffer + 4,
                                      static_cast<unsigned>(length) + 2);
    unsigned written = 0;
    const unsigned char answer = writecamresponse(g_PacketBuffer, size, &written, 0);
    if (answer == kByteAck) return lmr::Status::Ok();
    return NotAcknowledged(answer, RegisterText(reg));
}

lmr::Status CCameraLink::SendCameraSetLongPair(int reg, long first, long second, int extraWaits) {
    static_cast<void>(WakeCamera(false));
    unsigned char payload[10] = {kOpSetData, static_cast<unsigned char>(reg)};
    PutLe32(payload + 2, first);
    PutLe32(payload + 6, second);
    unsigned char packet[16];
    const unsigned size = BuildPacket(packet, kPacketCommand, payload, 10);
    unsigned written = 0;
    const unsigned char answer = writecamresponse(packet, size, &written, extraWaits);
    if (answer == kByteAck) return lmr::Status::Ok();
    return NotAcknowledged(answer, RegisterText(reg));
}

lmr::Status CCameraLink::SendCameraGetLong(int reg, long* value) {
    static_cast<void>(WakeCamera(false));
    unsigned char answer = SendRequest(kOpGetLong, reg);
    for (int attempts = 0;;) {
        if (answer != kByteEtx) {
            Trace("SendCameraGetLong: bad response from camera\n");
            return answer == 0 ? NotAcknowledged(answer, RegisterText(reg))
                               : lmr::Status::Fail(lmr::Fault::Protocol,
                                                   "the camera answered " + ByteText(answer) +
                                                       " instead of a value",
                                                   RegisterText(reg));
        }
        unsigned char* h = g_HeaderBuffer;
        if (ReadExact(h, 3) && GetLe16(h + 1) == 4 && ReadExact(h + 3, 4)) {
            if (value != nullptr) *value = GetLe32(h + 3);
            if (ReadExact(h + 7, 2)) {
                if (GetLe16(h + 7) == LinkChecksum(h + 3, 4)) {
                    ++m_history.nPackets;
                    SendCameraByte(kByteAck);
                    return lmr::Status::Ok();
                }
                SendCameraByte(kByteNak);
            }
        }
        if (IsPortGone()) return PortGone();
        ++m_history.nDamaged;
        Trace("SendCameraGetLong:transmission error\n");
        BusyWait(kWaitDamagedValue);
        m_ops.PurgePort();
        if (++attempts >= kMaxErrors) {
            Trace("SendCameraGetLong failed\n");
            return lmr::Status::Fail(lmr::Fault::Corrupt, "six damaged values in a row",
                                     RegisterText(reg));
        }
        answer = SendRequest(kOpGetLong, reg);
    }
}

bool CCameraLink::CancelVarLen() {
    // Sent as a packet so that it is repeated while the camera stays silent.
    const unsigned char cancel = kByteCancel;
    unsigned written = 0;
    if (writecamresponse(&cancel, 1, &written, 0) == kByteAck) return true;
    Trace("SendCameraGetVarLen: can't cancel!!!\n");
    return false;
}

void CCameraLink::CancelTransfer_v() {
    SendCameraByte(kByteCancel);
    // The camera acknowledges the cancel, after the rest of a packet it had
    // begun: take everything up to that 0x06 off the line, so that the next
    // command does not read it as its own answer. A quiet line ends the wait.
    for (unsigned taken = 0; taken < 2 * kLinkBufferSize + 16; ++taken) {
        unsigned char b = 0;
        unsigned got = 0;
        if (!m_ops.ReadPort(&b, 1, &got) || got != 1) break;
        int waiting = 0;
        if (b == kByteAck && (!m_ops.GetInputCount(&waiting) || waiting < 1)) break;
    }
    m_ops.PurgePort();
}

// The variable-length read: the request, then data packets, each
// acknowledged, until the camera marks the last one (0x03) or answers the
// request with a bare acknowledgement (no data). A damaged packet is asked
// for again (0x15) after a pause and a purge; six in a row cancel the read.
lmr::Status CCameraLink::ReceiveObject(int reg, CObjectTarget& target, LinkReport* report) {
    const std::string where = RegisterText(reg);
    static_cast<void>(WakeCamera(false));
    unsigned char b = SendRequest(kOpGetData, reg);
    unsigned long received = 0;
    // The camera fell silent in the middle of the object: at a speed above
    // 19200 that is how a reset shows; woken, the camera is ready for a
    // fresh read at once.
    const auto reset = [&]() {
        return lmr::Status::Fail(lmr::Fault::NoAnswer,
                                 "the camera reset after " + std::to_string(received) + " bytes",
                                 where);
    };
    const auto stopped = [&]() {
        if (IsPortGone()) return PortGone();
        if (lBaudRate != 19200 && RecoverFromReset()) return reset();
        return lmr::Status::Fail(
            lmr::Fault::NoAnswer,
            "the camera stopped sending after " + std::to_string(received) + " bytes", where);
    };
    for (int errors = 0;;) {
        if (b == kByteAck) return lmr::Status::Ok();
        if (b == kByteAsleep && received > 0 && RecoverFromReset()) return reset();
        if (b != kByteStx && b != kByteEtx) {
            Trace("SendCameraGetVarLen: help! what am I doing here?\n");
            CancelTransfer_v();
            if (b == 0 && IsPortGone()) return PortGone();
            if (b == 0 && received == 0)
                return lmr::Status::Fail(lmr::Fault::NoAnswer, "the camera did not answer", where);
            return lmr::Status::Fail(lmr::Fault::Protocol,
                                     "the camera answered " + ByteText(b) + " instead of data",
                                     where);
        }
        unsigned char* h = g_HeaderBuffer;
        if (ReadExact(h, 3)) {
            const unsigned length = GetLe16(h + 1);
            if (length == 0 && target.bEmptyEnds) {
                ReadExact(h + 3, 2);
                SendCameraByte(kByteAck);
                ++report->nPackets;
                ++m_history.nPackets;
                return lmr::Status::Ok();
            }
            unsigned char* data = target.Room(length);
            if (data != nullptr && ReadExact(data, length) && ReadExact(h + 3, 2) &&
                GetLe16(h + 3) == LinkChecksum(data, length)) {
                errors = 0;
                ++report->nPackets;
                ++m_history.nPackets;
                received += length;
                // The last packet is acknowledged before its data is taken,
                // the others only once it is.
                const bool last = b == kByteEtx;
                if (last) SendCameraByte(kByteAck);
                if (length > 0) {
                    lmr::Status taken = target.Take(data, length);
                    if (!taken.ok()) {
                        CancelTransfer_v();
                        return std::move(taken).At(where);
                    }
                }
                if (last) return lmr::Status::Ok();
                SendCameraByte(kByteAck);
                if (!GetCameraResponse_b_b(&b)) return stopped();
                continue;
            }
        }
        if (IsPortGone()) return PortGone();
        Trace("SendCameraGetVarLen: damaged data packet\n");
        ++report->nDamaged;
        ++m_history.nDamaged;
        BusyWait(kWaitDamagedData);
        m_ops.PurgePort();
        if (++errors >= kMaxErrors) {
            CancelVarLen();
            return lmr::Status::Fail(
                lmr::Fault::Corrupt,
                "six damaged data packets in a row after " + std::to_string(received) + " bytes",
                where);
        }
        SendCameraByte(kByteNak);
        if (!GetCameraResponse_b_b(&b)) return stopped();
    }
}

lmr::Status CCameraLink::SendCameraGetVarLen(int reg, void* buffer, int capacity, int* received) {
    int dummy = 0;
    if (received == nullptr) received = &dummy;
    *received = 0;
    if (capacity < 0 || (buffer == nullptr && capacity > 0))
        return lmr::Status::Fail(lmr::Fault::BadArgument, "no buffer", RegisterText(reg));
    CBufferTarget target(static_cast<unsigned char*>(buffer), capacity);
    LinkReport report;
    lmr::Status read = ReceiveObject(reg, target, &report);
    *received = target.Received();
    return read;
}

lmr::Status CCameraLink::GetText(int reg, char* text, int size, bool* cut) {
    *cut = false;
    if (text == nullptr || size < 0)
        return lmr::Status::Fail(lmr::Fault::BadArgument, "no buffer", RegisterText(reg));
    CTextTarget target(text, size);
    LinkReport report;
    lmr::Status read = ReceiveObject(reg, target, &report);
    *cut = target.Cut();
    return read;
}

lmr::Status CCameraLink::SendCameraGetVarLenCallback(int reg, CDataSink* sink, LinkReport* report) {
    LinkReport ignored;
    if (report == nullptr) report = &ignored;
    *report = LinkReport();
    // The caller names the object; the register adds nothing for a person.
    if (sink == nullptr) return lmr::Status::Fail(lmr::Fault::BadArgument, "no data sink");
    LMR_TRY(sink->OpenWrite());
    CSinkTarget target(*sink);
    lmr::Status read = ReceiveObject(reg, target, report);
    // Every way out ends the sink exactly once, and how it closed is the
    // read's result.
    if (!read.ok()) {
        sink->AbortWrite();
        return read;
    }
    return sink->CloseWrite();
}

lmr::Status CCameraLink::SendCameraGetLongPair(int reg, long* first, long* second) {
    unsigned char pair[8] = {};
    int received = 0;
    LMR_TRY(SendCameraGetVarLen(reg, pair, 8, &received));
    if (received != 8)
        return lmr::Status::Fail(
            lmr::Fault::Protocol,
            "the camera sent " + std::to_string(received) + " bytes instead of a pair of values",
            RegisterText(reg));
    if (first != nullptr) *first = GetLe32(pair);
    if (second != nullptr) *second = GetLe32(pair + 4);
    return lmr::Status::Ok();
}
