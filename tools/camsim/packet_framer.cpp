#include "camsim/packet_framer.h"

#include <cstring>

namespace lmr::camsim {

namespace {

constexpr size_t kMaxCommandPayload = 2042;  // type 3 with 2040 data bytes

}  // namespace

uint16_t Sum16(const uint8_t* data, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += data[i];
    return static_cast<uint16_t>(sum & 0xFFFF);
}

int32_t Le32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}

void PutLe32(std::vector<uint8_t>& out, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> DataPacket(uint8_t type, uint8_t seq, const uint8_t* data, size_t n) {
    std::vector<uint8_t> p(n + 6);
    p[0] = type;
    p[1] = seq;
    p[2] = static_cast<uint8_t>(n & 0xFF);
    p[3] = static_cast<uint8_t>(n >> 8);
    if (n > 0) std::memcpy(p.data() + 4, data, n);
    const uint16_t sum = Sum16(data, n);
    p[4 + n] = static_cast<uint8_t>(sum & 0xFF);
    p[5 + n] = static_cast<uint8_t>(sum >> 8);
    return p;
}

bool CPacketFramer::Hear(uint64_t at, uint64_t quietUs) {
    const bool quiet = !bHeardAnything_ || at >= nLastRx_ + quietUs;
    bHeardAnything_ = true;
    nLastRx_ = at;
    return quiet;
}

void CPacketFramer::Start(Kind kind, uint8_t byte, uint64_t at) {
    eState_ = kind == Kind::kCommand ? State::kCommand : State::kData;
    packet_.assign(1, byte);
    nPacketWant_ = 0;
    nPacketStarted_ = at;
}

CPacketFramer::Step CPacketFramer::Take(uint8_t byte, uint64_t at) {
    if (eState_ == State::kDiscard) {
        nDiscardUntil_ = at + nDiscardQuiet_;
        return Step::kMore;
    }
    packet_.push_back(byte);
    const bool command = eState_ == State::kCommand;
    if (packet_.size() == 4) {
        const size_t n = packet_[2] | (static_cast<size_t>(packet_[3]) << 8);
        const bool badKind = command && packet_[1] != kCommandKind && packet_[1] != kLinkKind;
        if (badKind || (command && (n < 2 || n > kMaxCommandPayload)) ||
            (!command && n > kMaxDataPacket))
            return Step::kBadHeader;
        nPacketWant_ = 4 + n + 2;
    }
    if (packet_.size() < 4 || packet_.size() != nPacketWant_) return Step::kMore;
    eState_ = State::kIdle;
    return command ? Step::kCommandDone : Step::kDataDone;
}

void CPacketFramer::Abandon() {
    eState_ = State::kIdle;
    packet_.clear();
}

uint64_t CPacketFramer::StartDiscard(uint64_t at, uint64_t quietUs) {
    eState_ = State::kDiscard;
    packet_.clear();
    nDiscardQuiet_ = quietUs;
    nDiscardUntil_ = at + quietUs;
    return nDiscardUntil_;
}

uint64_t CPacketFramer::ResumeAfterDiscard(uint64_t at) {
    if (eState_ != State::kDiscard) return 0;
    if (at >= nDiscardUntil_) {
        eState_ = State::kIdle;
        return 0;
    }
    return nDiscardUntil_;
}

CPacketFramer::Watch CPacketFramer::CheckTimeout(uint64_t at, uint64_t timeoutUs, uint64_t* next) {
    if (eState_ != State::kCommand && eState_ != State::kData) return Watch::kGone;
    if (nPacketStarted_ > at) return Watch::kGone;  // a later packet; its own timer watches it
    if (nLastRx_ + timeoutUs > at) {
        *next = nLastRx_ + timeoutUs;
        return Watch::kLater;
    }
    eState_ = State::kIdle;
    return Watch::kExpired;
}

bool CPacketFramer::SumMatches() const {
    const size_t n = BodySize();
    const uint16_t sum = static_cast<uint16_t>(packet_[4 + n] | (packet_[5 + n] << 8));
    return Sum16(Body(), n) == sum;
}

}  // namespace lmr::camsim
