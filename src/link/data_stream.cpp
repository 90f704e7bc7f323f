// The data stream of an upload: the stream's request (or its inline header),
// then numbered data packets of 128 and then 2016 bytes, each exchanged until
// the camera takes it, and an empty last packet.
#include <string>

#include "io/transfer_adapters.h"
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

constexpr int kFirstChunk = 128;
constexpr int kNextChunk = 2016;

}  // namespace

// One data packet of an upload stream: the exchange, except when the camera
// stays silent. A camera that is still there answers a whole data packet,
// with 0x15 when it lost bytes of it; silence after two sends means it has
// gone. Repeating a 2016-byte packet six times at the slow paces, as for a
// command, would cost over twenty seconds (byte by byte with two-millisecond
// pauses, a send alone takes four). So a vanished camera fails the stream
// within two sends of the packet at the line's speed, two read time-outs of
// half a second and the 55 ms pause; a port that refuses the write fails it
// at once.
unsigned char CCameraLink::ExchangeDataPacket(const unsigned char* packet, unsigned length,
                                              unsigned* written) {
    constexpr int kSilentSends = 2;
    const int len = static_cast<int>(length);
    if (!m_ops.WritePort(packet, len, written, nPace)) return 0;
    if (bUploading && length > 128) {
        nPace = -1;
        BusyWait(kWaitUploadPacket);
    }
    for (int repetitions = 0, silent = 0;;) {
        unsigned char answer = 0;
        const bool got = GetCameraResponse_b_b(&answer);
        if (got && answer != kByteAsleep && answer != kByteResend && answer != kByteNak)
            return answer;
        if (!got && (IsPortGone() || ++silent >= kSilentSends)) break;
        if (got && answer == kByteAsleep && !WakeCamera(true).ok()) return 0;
        if (++repetitions > 6) break;
        if (!m_ops.WritePort(packet, len, written, nPace)) return 0;
        BusyWait(kWaitResend);
    }
    nPace = -1;
    Trace("writecamresponse Out\n");
    return 0;
}

lmr::Status CCameraLink::SendCameraData(int reg, CTransferSourceBase* source, int inlineLength,
                                        const void* inlineData, unsigned* sent) {
    unsigned dummy = 0;
    if (sent == nullptr) sent = &dummy;
    *sent = 0;
    const std::string where = "register " + std::to_string(reg);
    if (source == nullptr)
        return lmr::Status::Fail(lmr::Fault::BadArgument, "no data source", where);
    LMR_TRY(source->Begin());
    // The source is ended on every way out. Once the camera has the whole
    // picture, a source that cannot be closed changes nothing of it.
    auto end = [&](lmr::Status result) {
        static_cast<void>(source->End());
        return result;
    };
    lmr::Status awake = WakeCamera(false);
    if (!awake.ok() && IsPortGone()) return end(PortGone());
    if (!awake.ok())
        return end(lmr::Status::Fail(lmr::Fault::NoAnswer, "the camera could not be woken", where)
                       .Because(std::move(awake)));
    unsigned written = 0;
    if (inlineLength > 0) {
        if (!SendCameraSetVarLen(reg, inlineData, inlineLength).ok())
            return end(lmr::Status::Fail(lmr::Fault::Refused,
                                         "the camera did not accept the stream's header", where));
        *sent += static_cast<unsigned>(inlineLength);
    } else {
        const unsigned char answer = SendRequest(kOpSetData, reg);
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
    for (int chunk = kFirstChunk;; chunk = kNextChunk) {
        int count = 0;
        lmr::Status read = source->Read(g_PacketBuffer + 4, chunk, &count);
        if (!read.ok()) return end(std::move(read));
        if (count < 0 || count > chunk)
            return end(lmr::Status::Fail(
                lmr::Fault::Internal,
                "the source gave " + std::to_string(count) + " bytes for " + std::to_string(chunk),
                where));
        const bool last = count == 0;
        const unsigned size =
            BuildDataPacket(g_PacketBuffer, sequence, static_cast<unsigned>(count));
        const unsigned char answer = ExchangeDataPacket(g_PacketBuffer, size, &written);
        *sent += written;
        sequence = static_cast<unsigned char>(sequence + 1);
        if (answer == 0 && IsPortGone()) return end(PortGone());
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
        streamed += static_cast<unsigned long>(count);
        if (last) return end(lmr::Status::Ok());
    }
}
