// The packet exchange with the camera: the packet builder, response bytes,
// sending a packet until the camera accepts it, wake-up, line-speed change,
// end of connection.
#include <cstring>
#include <string>

#include "link/camera_link.h"
#include "link/link_buffers.h"
#include "link/packets.h"
#include "link/port_gone.h"
#include "link/registers.h"
#include "link/line_trace.h"
#include "link/serial_port.h"
#include "link/waits.h"
#include "platform/serial_ports.h"
#include "platform/tick_source.h"
#include "platform/trace.h"

// One pair for the whole program, not one per CCameraLink. A packet built here must stay untouched
// until its exchange ends, because repeats are sent from the same memory.
unsigned char g_PacketBuffer[kLinkBufferSize];
unsigned char g_HeaderBuffer[kLinkBufferSize];

namespace {

// 0x00 is not in the set, so an exchange can return 0 for "no answer" without confusing it with a
// byte the camera sent.
bool IsControlByte(unsigned char b) {
    switch (b) {
        case kByteStx:
        case kByteEtx:
        case kByteDone:
        case kByteAck:
        case kByteResend:
        case kByteNak:
        case kByteCancel:
        case kByteAsleep:
            return true;
        default:
            return false;
    }
}

// The 0 for an unlisted speed is also the code that ends the connection, so a caller must reject
// it before building a packet, as SetBaudRate does.
int LineSpeedCode(long baudRate) {
    switch (baudRate) {
        case 9600:
            return 1;
        case 19200:
            return 2;
        case 38400:
            return 3;
        case 57600:
            return 4;
        case 115200:
            return 5;
        case 230400:
            return 6;
        default:
            return 0;
    }
}

// The line-speed and end-of-connection packets: the line-speed register
// written with a line-speed code (0 ends the connection).
constexpr unsigned kLinePacketSize = 12;
// The code is the low byte of a four-byte little-endian value: 115200 baud has code 5 and goes out
// as 05 00 00 00. Six payload bytes and six of framing make the 12 of kLinePacketSize.
void BuildLinePacket(unsigned char* packet, int code) {
    const unsigned char payload[6] = {
        lmr::link::kOpSetLong, lmr::link::kRegLineSpeed, static_cast<unsigned char>(code), 0, 0, 0};
    lmr::link::BuildPacket(packet, kPacketLine, payload, 6);
}

}  // namespace

namespace lmr::link {

unsigned BuildPacket(unsigned char* packet, unsigned char kind, const unsigned char* payload,
                     unsigned length) {
    packet[0] = kPacketEscape;
    packet[1] = kind;
    PutLe16(packet + 2, length);
    if (packet + 4 != payload) std::memmove(packet + 4, payload, length);
    // The sum covers the payload alone, not the escape, kind or length. With a payload of 6 it
    // lies at offsets 10 and 11, and the packet is 12 bytes long.
    PutLe16(packet + 4 + length, LinkChecksum(packet + 4, length));
    return length + 6;
}

// A count of 0 marks the end of the stream: with sequence 5 the packet is 03 05 00 00 00 00, its
// checksum being the sum of no bytes.
unsigned BuildDataPacket(unsigned char* packet, unsigned char sequence, unsigned count) {
    packet[0] = count == 0 ? kByteEtx : kByteStx;
    packet[1] = sequence;
    PutLe16(packet + 2, count);
    PutLe16(packet + 4 + count, LinkChecksum(packet + 4, count));
    return count + 6;
}

}  // namespace lmr::link

CCameraLink::CCameraLink()
    : nPortIndex(-1),
      lBaudRate(19200),
      bUploading(false),
      bCommandPending(false),
      nPace(-1),
      m_ops(lmr::link::TracedSerialPortOps()) {}

void CCameraLink::SetPortOps(const SerialPortOps& ops) {
    m_ops = ops;
}

// Reads byte by byte until a control byte arrives, skipping up to five others: 0x41 then 0x06
// gives true with 0x06. Silence or a sixth stray byte gives false, so the response counts only
// when the result is true.
bool CCameraLink::GetCameraResponse_b_b(unsigned char* response) {
    unsigned char dummy = 0;
    if (response == nullptr) response = &dummy;
    bStrayThenSilence = false;
    for (int stray = 0;;) {
        unsigned char b = 0;
        unsigned got = 0;
        if (!m_ops.ReadPort(&b, 1, &got) || got != 1) {
            Trace("GetCameraResponse_b_b error - nothing received\n");
            *response = 0;
            // Each call overwrites this flag, so writecamresponse must look at it before anything
            // else reads a response.
            bStrayThenSilence = stray > 0;
            return false;
        }
        *response = b;
        if (IsControlByte(b)) return true;
        if (++stray >= 6) return false;
    }
}

// Returns the control byte that settles the exchange, or 0 if none came. 0xFF, 0x11 and 0x15 are
// dealt with here and never reach the caller. An answer leaves nPace as it is, so later packets
// start at the pace that got through.
unsigned char CCameraLink::writecamresponse(const unsigned char* packet, unsigned length,
                                            unsigned* written, int extraWaits) {
    unsigned dummy = 0;
    if (written == nullptr) written = &dummy;
    const int len = static_cast<int>(length);
    Trace("writecamresponse In\n");
    m_ops.WritePort(packet, len, written, nPace);
    Trace("writecamresponse After\n");
    // The packet has already gone out, so the pace set here applies to its repeats. A 128-byte
    // chunk counts as well, being 134 bytes long once framed.
    if (bUploading && length > 128) {
        nPace = -1;
        BusyWait(lmr::link::kWaitUploadPacket);
    }
    int repetitions = 0;
    do {
        unsigned char answer = 0;
        const bool got = GetCameraResponse_b_b(&answer);
        if (got && answer != kByteAsleep && answer != kByteResend && answer != kByteNak)
            return answer;
        // Nothing comes from a device that is gone: no repetition either.
        if (!got && lmr::link::IsPortGone()) break;
        // The camera is awake and asks for the packet again, so it is repeated at the same pace
        // with no wake-up.
        if (got && (answer == kByteResend || answer == kByteNak)) {
            m_ops.WritePort(packet, len, written, nPace);
            BusyWait(lmr::link::kWaitResend);
            ++repetitions;
            continue;
        }
        if (extraWaits > 0) {
            // The read's own time-out is the wait.
            Trace("writecamresponse delay 500ms\n");
            // Listens again without sending. With extraWaits at 2, two silent reads pass and the
            // third leads to a repeat.
            --extraWaits;
            continue;
        }
        // A camera that reset announces it with 0xFF at 19200 baud, which a
        // faster line reads as a stray byte before the silence.
        const bool reset = !got && bStrayThenSilence && lBaudRate != 19200;
        // Repeats cycle through the paces: -1 (unpaced), 0, 1, then -1 again.
        nPace = nPace == 1 ? -1 : nPace + 1;
        // The wake-up must come before the repeat, because it brings both sides back to lBaudRate;
        // a camera that reset would not understand the packet at the faster speed.
        if (((got && answer == kByteAsleep) || reset) && !WakeCamera(true).ok()) {
            Trace("writecamresponse Out 1\n");
            return 0;
        }
        if (reset) ++m_history.nResets;
        m_ops.WritePort(packet, len, written, nPace);
        BusyWait(lmr::link::kWaitResend);
        ++repetitions;
    } while (extraWaits > 0 || repetitions < 6);
    nPace = -1;
    Trace("writecamresponse Out\n");
    return 0;
}

// Sent unpaced, and no answer is read: true means only that the port took the byte.
bool CCameraLink::SendCameraByte(unsigned char byte) {
    unsigned written = 0;
    return m_ops.WritePort(&byte, 1, &written, -1) && written == 1;
}

lmr::Status CCameraLink::WakeCamera(bool force) {
    // Cleared before each attempt, so that afterwards it tells a failure before the wake byte was
    // sent from one after it.
    bWakeReachedLine = false;
    lmr::Status woken = WakeCameraOnce(force);
    // Whatever step it failed at, a port that went away is the cause.
    if (!woken.ok() && lmr::link::IsPortGone()) return lmr::link::PortGone();
    return woken;
}

lmr::Status CCameraLink::WakeCameraOnce(bool force) {
    const auto at = [this] {
        return lmr::platform::ComPortLabel(static_cast<unsigned>(nPortIndex + 1));
    };
    const auto portRefuses = [&](long rate) {
        return lmr::Status::Fail(lmr::Fault::Refused,
                                 "the port does not take " + std::to_string(rate) + " baud", at());
    };
    if (!m_ops.IsPortOpen() || lmr::link::IsPortGone())
        return lmr::Status::Fail(lmr::Fault::NotFound, "no port is open", at());
    // Unforced, the camera is woken only if input is already waiting. A quiet line, or a count
    // that fails, is reported as Ok without touching the port.
    if (!force) {
        int waiting = 0;
        if (!m_ops.GetInputCount(&waiting) || waiting < 1) return lmr::Status::Ok();
    }
    bCommandPending = false;
    bool ok = m_ops.ConfigurePort(static_cast<int>(lBaudRate));
    BusyWait(lmr::link::kWaitLineChange);
    if (!ok) return portRefuses(lBaudRate);
    // The wake byte goes out at 19200, while lBaudRate keeps the speed to return to: at 115200 the
    // port drops to 19200 here and SetBaudRate raises both sides again.
    if (lBaudRate != 19200) {
        ok = m_ops.ConfigurePort(19200);
        BusyWait(lmr::link::kWaitLineChange);
        if (!ok) return portRefuses(19200);
    }
    // Bytes left from before would otherwise be read as the answer to the wake byte.
    m_ops.PurgePort();
    const unsigned char wake = kByteWake;
    unsigned written = 0;
    m_ops.WritePort(&wake, 1, &written, -1);
    bWakeReachedLine = true;
    m_ops.Delay(lmr::link::kWaitWakeByte);

    const uint32_t start = lmr::platform::ReadTickCount();
    bool awake = false;
    for (;;) {
        unsigned char answer = 0;
        if (GetCameraResponse_b_b(&answer)) {
            // Only 0x15 counts as awake; another control byte ends the wait as a failure.
            awake = answer == kByteNak;
            break;
        }
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 32. It is checked only after a failed read, so the wait can overrun by the length of
        // that read.
        if (static_cast<uint32_t>(lmr::platform::ReadTickCount() - start) >=
                lmr::link::kWaitWakeAnswer ||
            lmr::link::IsPortGone())
            break;
    }
    if (!awake) return lmr::Status::Fail(lmr::Fault::NoAnswer, "no camera answered", at());
    // Needed before SetBaudRate, which on finding input waiting would only store the speed and
    // report Ok without telling the camera.
    m_ops.PurgePort();
    if (!SetBaudRate(lBaudRate).ok()) {
        return lmr::Status::Fail(lmr::Fault::Refused,
                                 "the camera did not take " + std::to_string(lBaudRate) + " baud",
                                 at());
    }
    Trace("camera awakened\n");
    return lmr::Status::Ok();
}

lmr::Status CCameraLink::SetBaudRate(long baudRate) {
    const int code = LineSpeedCode(baudRate);
    const std::string rate = std::to_string(baudRate) + " baud";
    if (code == 0) return lmr::Status::Fail(lmr::Fault::BadArgument, rate + " is not a line speed");
    int waiting = 0;
    // With the port closed or input waiting, the speed is only remembered. The next wake-up that
    // runs its full course negotiates it with the camera.
    if (!m_ops.IsPortOpen() || (m_ops.GetInputCount(&waiting) && waiting > 0)) {
        lBaudRate = baudRate;
        return lmr::Status::Ok();
    }
    lBaudRate = baudRate;
    // Built apart from the packet buffer: a wake-up inside an exchange lands
    // here and must not overwrite the packet that exchange repeats.
    unsigned char packet[kLinePacketSize];
    BuildLinePacket(packet, code);
    unsigned written = 0;
    // Written directly and not through writecamresponse, which can itself call WakeCamera and so
    // come back here.
    m_ops.WritePort(packet, kLinePacketSize, &written, nPace);
    unsigned char answer = 0;
    if (!GetCameraResponse_b_b(&answer) || answer != kByteAck)
        return lmr::Status::Fail(lmr::Fault::Refused, "the camera did not take " + rate);
    // The camera switches after its acknowledgement, the host after reading it.
    const bool ok = m_ops.ConfigurePort(static_cast<int>(baudRate));
    BusyWait(lmr::link::kWaitLineChange);
    if (!ok) return lmr::Status::Fail(lmr::Fault::Refused, "the port does not take " + rate);
    return lmr::Status::Ok();
}

// A reset is counted only once the camera has been woken again; a vanished port or a failed
// wake-up leaves the history alone.
bool CCameraLink::RecoverFromReset() {
    if (lmr::link::IsPortGone() || !WakeCamera(true).ok()) return false;
    ++m_history.nResets;
    return true;
}

// Goes through writecamresponse, so the packet is repeated if the camera stays silent, but the
// final answer is dropped and the caller learns nothing of a failure.
void CCameraLink::SendEndOfConnection() {
    unsigned char packet[kLinePacketSize];
    BuildLinePacket(packet, 0);
    unsigned written = 0;
    writecamresponse(packet, kLinePacketSize, &written, 0);
}
