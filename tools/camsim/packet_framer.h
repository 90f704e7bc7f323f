// The camera's side of the wire, apart from what the camera does with it:
// the host's bytes framed into command and data packets, their headers and
// checksums checked, a packet left unfinished or a header that cannot be
// true detected, the quiet that a wake-up byte or a cancel must come out of,
// and the data packets the camera sends built. The framer keeps no clock
// and no timers: it is told the time of every byte and says when the camera
// has to look again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lmr::camsim {

// Control bytes.
enum : uint8_t {
    kAck = 0x06,
    kNak = 0x15,
    kResend = 0x11,
    kCancel = 0x18,
    kDone = 0x05,
    kAsleep = 0xFF,
    kWakeByte = 0x00,
    kPacketStart = 0x1B,
    kDataMore = 0x02,
    kDataLast = 0x03,
    kCommandKind = 0x43,
    kLinkKind = 0x53,
};

// The most data one data packet carries, either way.
constexpr size_t kMaxDataPacket = 4096;

// The 16-bit sum of the bytes, each taken as 0 to 255, modulo 65536.
uint16_t Sum16(const uint8_t* data, size_t n);
int32_t Le32(const uint8_t* p);
void PutLe32(std::vector<uint8_t>& out, int32_t value);
// A data packet: type (0x02 more follow, 0x03 the last), sequence number,
// the data's length, the data and its checksum.
std::vector<uint8_t> DataPacket(uint8_t type, uint8_t seq, const uint8_t* data, size_t n);

class CPacketFramer {
  public:
    enum class Kind { kCommand, kData };
    // What a byte did inside a packet, or to a line being ignored.
    enum class Step {
        kMore,         // the packet goes on, or the line is still being ignored
        kBadHeader,    // a length or kind no packet has: the caller refuses and ignores the line
        kCommandDone,  // a whole command packet is in Bytes()
        kDataDone,     // a whole data packet is in Bytes()
    };
    // What a packet's time-out finds.
    enum class Watch {
        kGone,     // that packet is over (ended, refused, or a later one started)
        kLater,    // bytes came since: look again at the time given
        kExpired,  // the packet is incomplete and the line quiet for the time-out
    };

    // Notes a byte from the host at `at`; true when the line had been quiet
    // for quietUs before it (or nothing was ever heard).
    bool Hear(uint64_t at, uint64_t quietUs);
    uint64_t LastHeard() const { return nLastRx_; }

    // Neither inside a packet nor ignoring the line: the byte is the caller's.
    bool Idle() const { return eState_ == State::kIdle; }
    // A packet of the kind begins with byte at `at`.
    void Start(Kind kind, uint8_t byte, uint64_t at);
    // The next byte of a packet, or of a line being ignored (not Idle()).
    Step Take(uint8_t byte, uint64_t at);
    // Back to idle; a packet in progress is dropped.
    void Abandon();

    // Ignores the line until it has been quiet for quietUs; the time to look
    // again (ResumeAfterDiscard).
    uint64_t StartDiscard(uint64_t at, uint64_t quietUs);
    // Ends the ignoring when the line has been quiet long enough by `at`;
    // otherwise the time to look again. 0 when the line is not ignored (any
    // more).
    uint64_t ResumeAfterDiscard(uint64_t at);
    // The time-out of a packet that started no later than `at`; with kLater,
    // *next is the time to look again; with kExpired the framer is idle and
    // Bytes() holds what came.
    Watch CheckTimeout(uint64_t at, uint64_t timeoutUs, uint64_t* next);

    // The packet as received (header, payload or data, checksum).
    const std::vector<uint8_t>& Bytes() const { return packet_; }
    // Its payload (command) or data (data packet): the bytes between header
    // and checksum, and whether their checksum matches.
    const uint8_t* Body() const { return packet_.data() + 4; }
    size_t BodySize() const { return packet_.size() - 6; }
    bool SumMatches() const;

  private:
    enum class State { kIdle, kCommand, kData, kDiscard };

    State eState_ = State::kIdle;
    std::vector<uint8_t> packet_;
    size_t nPacketWant_ = 0;
    uint64_t nPacketStarted_ = 0;
    uint64_t nDiscardUntil_ = 0;
    uint64_t nDiscardQuiet_ = 0;
    uint64_t nLastRx_ = 0;
    bool bHeardAnything_ = false;
};

}  // namespace lmr::camsim
