// The packet exchange with the camera: response bytes, sending a packet
// until the camera accepts it, wake-up, line-speed change, end of connection.
#include "link/camera.h"
#include "link/link_buffers.h"
#include "link/serial_port.h"
#include "platform/trace.h"
#include "platform/win32.h"

// Sends packets to the camera and judges its one-byte answers, repeating a packet until it is
// accepted or the tries run out. writecamresponse takes answers from GetCameraResponse_b_b and, on
// 0xFF, calls WakeCamera, which drops the line to 19200, sends the wake byte and returns to the
// stored rate through SetBaudRate. The methods share lBaudRate and nPace, the write pacing, whose
// changes carry over to later packets. A wake-up can happen in the middle of an exchange, so the
// line packets are built on the stack and not in these buffers.
unsigned char g_PacketBuffer[kLinkBufferSize];
unsigned char g_HeaderBuffer[kLinkBufferSize];

namespace {

// 0x00 is not in the list, so a zero byte on the line counts as stray and cannot be mistaken for
// an answer.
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

// 0 marks an unsupported rate. In a line packet the same code ends the connection, so SetBaudRate
// has to refuse it before building one.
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

// The line-speed and end-of-connection packets: register 17 written with a
// line-speed code (0 ends the connection).
void BuildLinePacket(unsigned char* packet, int code) {
    const unsigned char payload[6] = {0x00, 0x11, static_cast<unsigned char>(code), 0, 0, 0};
    packet[0] = kPacketEscape;
    packet[1] = kPacketLine;
    PutLe16(packet + 2, 6);
    for (int i = 0; i < 6; ++i) packet[4 + i] = payload[i];
    // The sum covers the six payload bytes alone: code 2 gives 0x11 + 0x02 = 0x13. Header, payload
    // and sum make 4 + 6 + 2 = 12 bytes, the length the callers send.
    PutLe16(packet + 10, LinkChecksum(payload, 6));
}

}  // namespace

bool CCamera::GetCameraResponse_b_b(unsigned char* response) {
    unsigned char dummy = 0;
    if (response == nullptr) response = &dummy;
    for (int stray = 0;;) {
        unsigned char b = 0;
        unsigned got = 0;
        if (!m_ops.ReadPort(&b, 1, &got) || got != 1) {
            Trace("GetCameraResponse_b_b error - nothing received\n");
            *response = 0;
            return false;
        }
        *response = b;
        if (IsControlByte(b)) return true;
        // Five stray bytes are skipped and the sixth ends the call. *response then holds that
        // byte, whereas a silent line leaves 0.
        if (++stray >= 6) return false;
    }
}

unsigned char CCamera::writecamresponse(const unsigned char* packet, unsigned length,
                                        unsigned* written, int extraWaits) {
    unsigned dummy = 0;
    if (written == nullptr) written = &dummy;
    const int len = static_cast<int>(length);
    Trace("writecamresponse In\n");
    m_ops.WritePort(packet, len, written, nPace);
    Trace("writecamresponse After\n");
    if (bUploading && length > 128) {
        nPace = -1;
        BusyWait(48);
    }
    int repetitions = 0;
    do {
        unsigned char answer = 0;
        const bool got = GetCameraResponse_b_b(&answer);
        if (got && answer != kByteAsleep && answer != kByteResend && answer != kByteNak)
            return answer;
        // A requested repeat counts towards the six but leaves the pace alone, since the camera is
        // there and answering.
        if (got && (answer == kByteResend || answer == kByteNak)) {
            m_ops.WritePort(packet, len, written, nPace);
            BusyWait(55);
            ++repetitions;
            continue;
        }
        if (extraWaits > 0) {
            // The read's own time-out is the wait.
            Trace("writecamresponse delay 500ms\n");
            --extraWaits;
            continue;
        }
        // Each further try changes the pace in the cycle -1, 0, 1 and back to -1.
        nPace = nPace == 1 ? -1 : nPace + 1;
        if (got && answer == kByteAsleep && WakeCamera(true) != 0) {
            Trace("writecamresponse Out 1\n");
            return 0;
        }
        m_ops.WritePort(packet, len, written, nPace);
        BusyWait(55);
        ++repetitions;
    } while (extraWaits > 0 || repetitions < 6);
    // The 0 returned on giving up is not a control byte, so callers can tell it from any answer of
    // the camera.
    nPace = -1;
    Trace("writecamresponse Out\n");
    return 0;
}

bool CCamera::SendCameraByte(unsigned char byte) {
    unsigned written = 0;
    return m_ops.WritePort(&byte, 1, &written, -1) && written == 1;
}

int CCamera::WakeCamera(bool force) {
    nLastWake = WakeCameraOnce(force);
    return nLastWake;
}

int CCamera::WakeCameraOnce(bool force) {
    if (!m_ops.IsPortOpen()) return -1;
    if (!force) {
        int waiting = 0;
        // An unforced call runs the wake-up when unread bytes are waiting; a quiet line, or a
        // count that cannot be read, is taken as awake.
        if (!m_ops.GetInputCount(&waiting) || waiting < 1) return 0;
    }
    bCommandPending = false;
    bool ok = m_ops.ConfigurePort(static_cast<int>(lBaudRate));
    BusyWait(60);
    if (!ok) return -2;
    if (lBaudRate != 19200) {
        ok = m_ops.ConfigurePort(19200);
        BusyWait(60);
        if (!ok) return -3;
    }
    // Old input has to go before the wake byte is sent, or it would be read as the answer to it.
    m_ops.PurgePort();
    const unsigned char wake = kByteWake;
    unsigned written = 0;
    m_ops.WritePort(&wake, 1, &written, -1);
    m_ops.Delay(800);

    const DWORD start = GetTickCount();
    bool awake = false;
    for (;;) {
        unsigned char answer = 0;
        if (GetCameraResponse_b_b(&answer)) {
            // The first control byte decides: 0x15 means awake and any other leads to -4. Without
            // one, reading goes on until 1200 ms have passed.
            awake = answer == kByteNak;
            break;
        }
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100
        // is 512 ms.
        if (static_cast<DWORD>(GetTickCount() - start) >= 1200) break;
    }
    if (!awake) return -4;
    // SetBaudRate merely stores the rate while input is waiting, so the queue must be emptied for
    // it to negotiate with the camera.
    m_ops.PurgePort();
    if (!SetBaudRate(lBaudRate)) return -5;
    Trace("camera awakened\n");
    return 0;
}

bool CCamera::SetBaudRate(long baudRate) {
    const int code = LineSpeedCode(baudRate);
    if (code == 0) return false;
    int waiting = 0;
    if (!m_ops.IsPortOpen() || (m_ops.GetInputCount(&waiting) && waiting > 0)) {
        lBaudRate = baudRate;
        return true;
    }
    // Stored before the camera has agreed, so after a false return the next wake-up works with the
    // new rate.
    lBaudRate = baudRate;
    // Built apart from the packet buffer: a wake-up inside an exchange lands
    // here and must not overwrite the packet that exchange repeats.
    unsigned char packet[12];
    BuildLinePacket(packet, code);
    unsigned written = 0;
    m_ops.WritePort(packet, 12, &written, nPace);
    unsigned char answer = 0;
    if (!GetCameraResponse_b_b(&answer) || answer != kByteAck) return false;
    // The camera switches after its acknowledgement, the host after reading it.
    const bool ok = m_ops.ConfigurePort(static_cast<int>(baudRate));
    BusyWait(60);
    return ok;
}

bool CCamera::Disconnect() {
    if (m_ops.IsPortOpen()) {
        int waiting = 0;
        if (m_ops.GetInputCount(&waiting) && waiting < 1) {
            unsigned char packet[12];
            BuildLinePacket(packet, 0);
            unsigned written = 0;
            // The answer is not looked at: the port is closed whether or not the camera took the
            // packet.
            writecamresponse(packet, 12, &written, 0);
        }
        m_ops.PurgePort();
        m_ops.ClosePort();
    }
    return true;
}
