#include "camsim/camera_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "lumora_build_config.h"

namespace lmr::camsim {

namespace {

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kMs = 1000;
// A wake-up byte or a cancel must come out of a quiet line; inside a burst
// (the rest of a packet whose first byte was lost) they are stray bytes.
constexpr uint64_t kQuietBeforeControlUs = 20 * kMs;
// After a packet with an impossible length the camera ignores the line
// until it has been quiet this long.
constexpr uint64_t kResyncQuietUs = 10 * kMs;
constexpr size_t kMaxIntake = 64u << 20;

struct RateRow {
    int nCode;
    int nBaud;
};
// No row uses 0, which lets both lookups return 0 for "not found". On the wire, code 0 is handled
// apart, as the end of the connection.
constexpr RateRow kRates[] = {{1, 9600},  {2, 19200},  {3, 38400},
                              {4, 57600}, {5, 115200}, {6, 230400}};

// Pads with zeros up to size. Text that is as long or longer fills the field completely, with no
// terminating zero.
std::vector<uint8_t> FixedText(const std::string& text, size_t size) {
    std::vector<uint8_t> out(size, 0);
    std::memcpy(out.data(), text.data(), std::min(size, text.size()));
    return out;
}

// For traces: at most max bytes are printed, then the full count, so 20 bytes give 16 pairs and
// "... (20 bytes)". The buffer holds two digits, a blank and the terminator.
std::string Hex(const std::vector<uint8_t>& bytes, size_t max = 16) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < bytes.size() && i < max; ++i) {
        std::snprintf(buf, sizeof buf, "%02X ", bytes[i]);
        s += buf;
    }
    if (bytes.size() > max) s += "... (" + std::to_string(bytes.size()) + " bytes)";
    return s;
}

// Both ends belong to the range, and lo above hi accepts nothing; the check of register 4 relies
// on that when the store is empty.
bool InRange(int32_t v, int32_t lo, int32_t hi) {
    return v >= lo && v <= hi;
}

}  // namespace

int BaudForCode(int code) {
    for (const RateRow& r : kRates)
        if (r.nCode == code) return r.nBaud;
    return 0;
}

int CodeForBaud(int baud) {
    for (const RateRow& r : kRates)
        if (r.nBaud == baud) return r.nCode;
    return 0;
}

CCameraModel::CCameraModel(const CameraConfig& config)
    : CCameraModel(config, CPictureStore::Samples(config.sCameraType)) {}

// Init runs once config_ and store_ are in place, since it corrects the one and sets the capacity
// of the other from it.
CCameraModel::CCameraModel(const CameraConfig& config, CPictureStore store)
    : config_(config), store_(std::move(store)) {
    Init();
}

// Replaces unset or unusable settings with working ones before anything reads them, then gives
// registers and texts their starting values. Later code relies on these corrections and does not
// repeat the checks.
void CCameraModel::Init() {
    if (config_.sMakerText.empty()) config_.sMakerText = LMR_MAKER_NAME;
    // The separate flag lets a configured guard of 0 count as a real choice instead of as "not
    // set".
    if (!config_.bUploadGuardSet) config_.nUploadGuard = static_cast<uint32_t>(LMR_UPLOAD_GUARD);
    // A size of 0 would send empty packets without ever getting to the end of an object.
    if (config_.nDataPacketSize == 0 || config_.nDataPacketSize > kMaxDataPacket)
        config_.nDataPacketSize = kMaxDataPacket;
    // Keeps the busy time from ending before the work is done: with 100 ms busy and 250 ms to
    // completion, busy is raised to 250. Otherwise register 18 would report ready before the
    // action had taken effect.
    if (config_.nBusyMs < config_.nCompletionMs) config_.nBusyMs = config_.nCompletionMs;
    store_.SetCapacity(config_.nCapacity);
    rx_.SetTiming(config_.bLineTiming);
    tx_.SetTiming(config_.bLineTiming);
    // rx_ carries host to camera, so its receiver runs at the camera's speed; tx_ runs the other
    // way and is read at the host's speed. The two can differ while a speed change is under way.
    rx_.SetReceiverRate(nLineBaud_);
    tx_.SetReceiverRate(nHostBaud_);
    bAsleep_ = config_.bStartAsleep;

    // ObjectFor and DoAction read several of these without testing that they exist, so the entries
    // must stay. Numbers above 255 do not fit the one-byte register field of a command; they back
    // the pairs sent as objects 69 and 71.
    registers_ = {{1, 2},   {2, 0},  {3, 0},  {4, 1},  {6, 0},   {7, 0},   {16, 3},    {23, 60},
                  {24, 60}, {30, 0}, {32, 0}, {33, 0}, {35, 1},  {36, 1},  {38, 60},   {51, 0},
                  {54, 60}, {56, 0}, {65, 2}, {90, 0}, {691, 0}, {692, 0}, {711, 100}, {712, 10}};
    texts_[22] = "";
    texts_[25] = "LUMORA CAMSIM";
    texts_[26] = "FW " + config_.sVersion;
    texts_[27] = config_.sCameraType;
    texts_[37] = "";
    texts_[48] = config_.sMakerText;
}

// --- the wire ---------------------------------------------------------------

void CCameraModel::SetHostRate(int baud, uint64_t now) {
    // Settles what was due under the old speed before the new one takes effect.
    Advance(now);
    nHostBaud_ = baud;
    tx_.SetReceiverRate(baud);
}

// Only puts the bytes on the line at the host's current speed. They reach OnByte during a later
// Advance, once their arrival time has come.
void CCameraModel::Receive(const uint8_t* data, size_t size, uint64_t now, double gapMicros) {
    Advance(now);
    rx_.Send(data, size, nHostBaud_, now, gapMicros);
}

// Hands over at most max bytes in order of arrival; the rest stay queued for the next call, and 0
// means nothing has arrived yet.
size_t CCameraModel::Transmit(uint8_t* out, size_t max, uint64_t now) {
    Advance(now);
    size_t n = 0;
    while (n < max && !hostInput_.empty()) {
        out[n++] = hostInput_.front();
        hostInput_.pop_front();
    }
    return n;
}

size_t CCameraModel::Pending(uint64_t now) {
    Advance(now);
    return hostInput_.size();
}

// Drops only what has arrived by now. Answers still on the line or waiting in a timer turn up
// afterwards as usual.
void CCameraModel::PurgeHostInput(uint64_t now) {
    Advance(now);
    hostInput_.clear();
}

// Tells the caller when to come back: at once if bytes are waiting, else at the earliest of the
// first timer and the next byte on either line. The heap keeps the earliest timer in front.
uint64_t CCameraModel::NextEventMicros(uint64_t now) {
    Advance(now);
    if (!hostInput_.empty()) return now;
    uint64_t next = kNever;
    if (!timers_.empty()) next = timers_.front().nAt;
    next = std::min(next, rx_.NextReadyMicros(now));
    next = std::min(next, tx_.NextReadyMicros(now));
    return next;
}

// A time earlier than the clock is raised to it, so the model never runs backwards. tx_ is drained
// after the processing, so answers sent during this step can still be collected in it.
void CCameraModel::Advance(uint64_t now) {
    if (now < nNow_) now = nNow_;
    ProcessUntil(now);
    uint8_t b;
    uint64_t at;
    while (tx_.Next(now, now, &b, &at)) hostInput_.push_back(b);
}

// Merges received bytes and timers into one sequence. With a timer at 5000, bytes at 3000 and 7000
// and now at 10000, the byte at 3000 goes first, then the timer, then the byte at 7000. Each pass
// looks afresh, because a handler may have queued a timer that is due before now.
void CCameraModel::ProcessUntil(uint64_t now) {
    // Reversed on purpose: the standard heap puts the largest in front, and this makes that the
    // earliest timer. Equal times fall back to the sequence number, so they run in the order
    // queued. Schedule must use the same ordering.
    auto later = [](const Timer& a, const Timer& b) {
        return a.nAt != b.nAt ? a.nAt > b.nAt : a.nSeq > b.nSeq;
    };
    for (;;) {
        uint64_t timerAt = timers_.empty() ? kNever : timers_.front().nAt;
        // Bytes are taken only up to the next timer, so a byte due at the same moment as a timer
        // is handled before it.
        uint64_t limit = std::min(now, timerAt);
        uint8_t byte;
        uint64_t at;
        if (rx_.Next(limit, now, &byte, &at)) {
            nNow_ = std::max(nNow_, at);
            OnByte(byte, nNow_);
            continue;
        }
        if (timerAt <= now) {
            std::pop_heap(timers_.begin(), timers_.end(), later);
            // The timer is moved out of the heap before it runs, because OnTimer may queue others
            // and so reallocate timers_.
            Timer timer = std::move(timers_.back());
            timers_.pop_back();
            nNow_ = std::max(nNow_, timer.nAt);
            OnTimer(timer);
            continue;
        }
        break;
    }
    // Brings the clock up to now even when the last event came earlier or there was none.
    nNow_ = now;
}

// Stamps the timer with the current generation. Whether an outdated stamp matters is decided in
// OnTimer, kind by kind.
void CCameraModel::Schedule(TimerKind kind, uint64_t at, std::vector<uint8_t> bytes, int value,
                            int arg) {
    auto later = [](const Timer& a, const Timer& b) {
        return a.nAt != b.nAt ? a.nAt > b.nAt : a.nSeq > b.nSeq;
    };
    timers_.push_back(Timer{at, ++nTimerSeq_, kind, std::move(bytes), value, arg, nGeneration_});
    std::push_heap(timers_.begin(), timers_.end(), later);
}

// Puts bytes on the line at once, at the speed in force at this moment and not at the one in force
// when the answer was queued. Bytes for which ApplyTx returns true never reach the line. The
// answer faults in Answer do not apply here.
void CCameraModel::SendNow(const std::vector<uint8_t>& bytes, uint64_t at) {
    std::vector<uint8_t> out;
    out.reserve(bytes.size());
    for (uint8_t b : bytes) {
        if (faults_.ApplyTx(b)) continue;
        out.push_back(b);
    }
    tx_.Send(out.data(), out.size(), nLineBaud_, at);
}

void CCameraModel::Emit(std::vector<uint8_t> bytes, uint64_t at) {
    Schedule(TimerKind::kSend, at, std::move(bytes));
}

void CCameraModel::Answer(std::vector<uint8_t> bytes, uint64_t at) {
    if (nCorruptAnswers_ > 0 && !bytes.empty()) {
        --nCorruptAnswers_;
        // A data packet loses its checksum match; a control byte becomes one
        // that no reader takes for an answer.
        size_t pos = bytes.size() > 6 ? 4 : (bytes.size() == 6 ? 4 : 0);
        bytes[pos] = static_cast<uint8_t>(bytes[pos] ^ ((bytes.size() == 1) ? 0x40 : 0x5A));
        TraceLine("fault: answer corrupted");
    }
    // Only a data packet's data: the answers that carry no sum stay as they are.
    if (nPairAnswers_ > 0 && bytes.size() > 8 && (bytes[0] == kDataMore || bytes[0] == kDataLast)) {
        --nPairAnswers_;
        if (faults_.PlantCancellingPair(bytes.data() + 4, bytes.size() - 6))
            TraceLine("fault: two data bytes changed, the checksum still right");
    }
    if (nDropAnswers_ > 0 && !bytes.empty()) {
        --nDropAnswers_;
        bytes.erase(bytes.begin() + static_cast<long>(bytes.size() / 2));
        TraceLine("fault: answer shortened by one byte");
    }
    uint32_t stray = nStrayNext_;
    nStrayNext_ = 0;
    if (faults_.RollStray()) ++stray;
    if (stray > 0) {
        std::vector<uint8_t> prefix;
        for (uint32_t i = 0; i < stray; ++i) prefix.push_back(faults_.StrayByte());
        bytes.insert(bytes.begin(), prefix.begin(), prefix.end());
        TraceLine("fault: " + std::to_string(stray) + " stray byte(s) before the answer");
    }
    Emit(std::move(bytes), at);
}

// Adds the response delay itself, so callers pass the time of arrival. Only a kNak is counted; a
// kCancel refusal is not.
void CCameraModel::Refuse(uint64_t at, uint8_t byte) {
    if (byte == kNak) ++stats_.nNaksSent;
    Answer({byte}, at + config_.nResponseDelayUs);
}

void CCameraModel::StartDiscard(uint64_t at) {
    Schedule(TimerKind::kDiscardEnd, wire_.StartDiscard(at, kResyncQuietUs));
}

// Forgets the conversation and its data, including a complete upload still waiting for action 11.
// It leaves the framer, the line speed and the queued timers alone, so callers that need those
// reset do it themselves.
void CCameraModel::AbortTransfers() {
    if (eConversation_ == Conversation::kIntake) TraceLine("upload intake abandoned");
    eConversation_ = Conversation::kNone;
    object_.clear();
    lastAnswer_.clear();
    intake_.clear();
    bIntakeComplete_ = false;
}

void CCameraModel::Wake(uint64_t at, bool fromSleep) {
    AbortTransfers();
    ++nGeneration_;  // answers still due belong to the old conversation
    tx_.CancelAfter(at);
    wire_.Abandon();
    nLineBaud_ = 19200;
    rx_.SetReceiverRate(nLineBaud_);
    bWaking_ = true;
    uint64_t delay = fromSleep ? config_.nWakeDelayMs * kMs : config_.nResponseDelayUs;
    Schedule(TimerKind::kWakeAnswer, at + delay);
    TraceLine(fromSleep ? "wake-up byte: waking" : "wake-up byte while awake: back to 19200");
}

// Called for every byte, but keeps a single check queued. The check works from nLastRx_, so later
// bytes postpone sleep without a new timer.
void CCameraModel::ArmIdleSleep(uint64_t at) {
    if (config_.nSleepAfterMs == 0 || bIdleArmed_) return;
    bIdleArmed_ = true;
    Schedule(TimerKind::kIdleCheck, at + config_.nSleepAfterMs * kMs);
}

void CCameraModel::FallAsleep(uint64_t now) {
    Advance(now);
    AbortTransfers();
    wire_.Abandon();
    bAsleep_ = true;
    bWaking_ = false;
    TraceLine("asleep");
}

void CCameraModel::Reset(uint64_t now) {
    Advance(now);
    timers_.clear();
    bIdleArmed_ = false;
    ++nGeneration_;
    AbortTransfers();
    wire_.Abandon();
    nLineBaud_ = 19200;
    rx_.SetReceiverRate(nLineBaud_);
    tx_.CancelAfter(now);
    bAsleep_ = true;
    bWaking_ = false;
    nBusyUntil_ = 0;
    nLcdMode_ = 0;
    store_.DropPictureZero();
    TraceLine("reset");
    // The restarted camera announces itself at 19200: the host finds a byte
    // it did not ask for and wakes the camera.
    SendNow({kAsleep}, now + config_.nResponseDelayUs);
}

// --- receiving ----------------------------------------------------------------

void CCameraModel::OnByte(uint8_t byte, uint64_t at) {
    if (faults_.ApplyRx(byte)) return;
    const bool quiet = wire_.Hear(at, kQuietBeforeControlUs);
    ArmIdleSleep(at);
    if (!wire_.Idle()) {
        OnPacketByte(byte, at);
        return;
    }
    if (bWaking_) return;
    if (bAsleep_) {
        if (byte == kWakeByte && quiet)
            Wake(at, true);
        else if (byte == kPacketStart)
            StartPacket(CPacketFramer::Kind::kCommand, byte, at);  // answered with 0xFF
        return;
    }
    if (!OnLineByte(byte, at, quiet)) ++stats_.nStrayBytesIn;
}

void CCameraModel::StartPacket(CPacketFramer::Kind kind, uint8_t byte, uint64_t at) {
    wire_.Start(kind, byte, at);
    Schedule(TimerKind::kPacketTimeout, at + config_.nPacketTimeoutMs * kMs);
}

void CCameraModel::OnPacketByte(uint8_t byte, uint64_t at) {
    switch (wire_.Take(byte, at)) {
        case CPacketFramer::Step::kMore:
            return;
        case CPacketFramer::Step::kBadHeader:
            ++stats_.nBadPackets;
            TraceLine("bad packet header " + Hex(wire_.Bytes()));
            if (!bAsleep_) Refuse(at, kNak);
            StartDiscard(at);
            return;
        case CPacketFramer::Step::kCommandDone:
            OnCommandPacket(at);
            return;
        case CPacketFramer::Step::kDataDone:
            OnDataPacket(at);
            return;
    }
}

bool CCameraModel::OnLineByte(uint8_t byte, uint64_t at, bool quiet) {
    switch (byte) {
        case kPacketStart:
            StartPacket(CPacketFramer::Kind::kCommand, byte, at);
            return true;
        case kWakeByte:
            if (!quiet) return false;
            Wake(at, false);
            return true;
        case kDataMore:
        case kDataLast:
            if (eConversation_ != Conversation::kIntake) return false;
            StartPacket(CPacketFramer::Kind::kData, byte, at);
            return true;
        case kAck:
            return OnAck(at);
        case kNak:
        case kResend:
            if (eConversation_ == Conversation::kRegisterAnswer && !lastAnswer_.empty()) {
                Answer(lastAnswer_, at + config_.nResponseDelayUs);
                return true;
            }
            if (eConversation_ != Conversation::kObject) return false;
            SendObjectPacket(at + config_.nResponseDelayUs);
            return true;
        case kCancel:
            if (eConversation_ == Conversation::kNone && !quiet) return false;
            TraceLine("cancel");
            AbortTransfers();
            Answer({kAck}, at + config_.nResponseDelayUs);
            return true;
        default:
            return false;
    }
}

bool CCameraModel::OnAck(uint64_t at) {
    if (eConversation_ == Conversation::kRegisterAnswer) {
        eConversation_ = Conversation::kNone;
        return true;
    }
    if (eConversation_ != Conversation::kObject) return false;
    if (nObjectOffset_ + nObjectPacketLen_ >= object_.size() && bObjectLastSent_) {
        TraceLine("object sent");
        eConversation_ = Conversation::kNone;
        object_.clear();
        return true;
    }
    nObjectOffset_ += nObjectPacketLen_;
    ++nObjectSeq_;
    SendObjectPacket(at + config_.nResponseDelayUs);
    return true;
}

bool CCameraModel::ApplyEvents(const std::vector<FaultEvent>& events, uint64_t at) {
    for (const FaultEvent& e : events) {
        TraceLine(std::string("fault: ") + FaultKindName(e.eKind) + " x" +
                  std::to_string(e.nCount));
        switch (e.eKind) {
            case FaultKind::kSilence:
                nSilence_ += e.nCount;
                break;
            case FaultKind::kNak:
                nNakBurst_ += e.nCount;
                break;
            case FaultKind::kStray:
                nStrayNext_ += e.nCount;
                break;
            case FaultKind::kCorrupt:
                nCorruptAnswers_ += e.nCount;
                break;
            case FaultKind::kDrop:
                nDropAnswers_ += e.nCount;
                break;
            case FaultKind::kPair:
                nPairAnswers_ += e.nCount;
                break;
            case FaultKind::kSleep:
                AbortTransfers();
                bAsleep_ = true;
                TraceLine("asleep");
                Answer({kAsleep}, at + config_.nResponseDelayUs);
                return true;
            case FaultKind::kReset:
                Reset(at);
                return true;
        }
    }
    return false;
}

void CCameraModel::OnCommandPacket(uint64_t at) {
    const std::vector<uint8_t>& packet = wire_.Bytes();
    const size_t n = wire_.BodySize();
    const uint8_t* payload = wire_.Body();
    if (bAsleep_) {
        TraceLine("packet while asleep: 0xFF");
        Answer({kAsleep}, at + config_.nResponseDelayUs);
        return;
    }
    if (!wire_.SumMatches()) {
        ++stats_.nBadPackets;
        TraceLine("checksum error " + Hex(packet));
        Refuse(at, kNak);
        return;
    }
    ++stats_.nCommands;
    const int kind = packet[1];
    const int type = payload[0];
    const int reg = payload[1];
    TraceLine("command " + Hex(packet));

    // A new command ends whatever conversation was going on; an upload
    // stream left open is abandoned (a complete one waits for action 11).
    if (eConversation_ == Conversation::kIntake) {
        AbortTransfers();
    } else {
        eConversation_ = Conversation::kNone;
        object_.clear();
    }

    if (ApplyEvents(faults_.OnCommand(type, reg), at)) return;
    if (nSilence_ > 0) {
        --nSilence_;
        TraceLine("fault: no answer");
        return;
    }
    if (nNakBurst_ > 0) {
        --nNakBurst_;
        Refuse(at, kNak);
        return;
    }

    switch (type) {
        case 0:
            if (n != 6) break;
            if (kind == kLinkKind) {
                if (reg != 17) break;
                int code = Le32(payload + 2);
                if (code == 0) {
                    TraceLine("end of connection");
                    Schedule(TimerKind::kSend, at + config_.nResponseDelayUs, {kAck}, -1);
                    return;
                }
                int baud = BaudForCode(code);
                if (baud == 0 || baud > config_.nTopBaud) {
                    TraceLine("line speed refused");
                    Refuse(at, kNak);
                    return;
                }
                Schedule(TimerKind::kSend, at + config_.nResponseDelayUs, {kAck}, baud);
                return;
            }
            if (reg == 17) break;
            DoWrite(kind, reg, Le32(payload + 2), at);
            return;
        case 1:
            if (n != 2 || kind != kCommandKind) break;
            DoRead(reg, at);
            return;
        case 2:
            if (n != 3 || kind != kCommandKind) break;
            DoAction(reg, payload[2], at);
            return;
        case 3:
            if (kind != kCommandKind) break;
            DoWriteData(reg, payload + 2, n - 2, at);
            return;
        case 4:
            if (n != 2 || kind != kCommandKind) break;
            DoReadObject(reg, at);
            return;
        default:
            break;
    }
    TraceLine("refused");
    Refuse(at, kCancel);
}

void CCameraModel::OnDataPacket(uint64_t at) {
    const std::vector<uint8_t>& packet = wire_.Bytes();
    const size_t n = wire_.BodySize();
    const uint8_t* data = wire_.Body();
    ++stats_.nDataPacketsIn;
    if (!wire_.SumMatches()) {
        ++stats_.nBadPackets;
        TraceLine("upload packet checksum error");
        Refuse(at, kNak);
        return;
    }
    if (ApplyEvents(faults_.OnDataPacketIn(), at)) return;
    if (nSilence_ > 0) {
        --nSilence_;
        return;
    }
    if (nNakBurst_ > 0) {
        --nNakBurst_;
        Refuse(at, kNak);
        return;
    }
    const uint8_t seq = packet[1];
    if (seq == static_cast<uint8_t>(nIntakeSeq_ - 1) && !(intake_.empty() && nIntakeSeq_ == 0)) {
        // Our acknowledgement was lost and the host sent the packet again.
        Answer({kAck}, at + config_.nResponseDelayUs);
        return;
    }
    if (seq != nIntakeSeq_ || intake_.size() + n > kMaxIntake) {
        TraceLine("upload out of sequence or too large");
        AbortTransfers();
        Refuse(at, kCancel);
        return;
    }
    intake_.insert(intake_.end(), data, data + n);
    ++nIntakeSeq_;
    if (packet[0] == kDataLast) {
        TraceLine("upload stream complete: " + std::to_string(intake_.size()) + " bytes");
        eConversation_ = Conversation::kNone;
        bIntakeComplete_ = true;
    }
    Answer({kAck}, at + config_.nResponseDelayUs);
}

// --- registers ----------------------------------------------------------------

bool CCameraModel::ReadRegister(int reg, int32_t* value) const {
    if (auto forced = config_.forcedRegisters.find(reg); forced != config_.forcedRegisters.end()) {
        *value = forced->second;
        return true;
    }
    const int selected = registers_.count(4) ? registers_.at(4) : 0;
    const StoredPicture* picture = store_.Find(selected);
    switch (reg) {
        case 10:
            *value = static_cast<int32_t>(store_.Count());
            return true;
        case 11:
            *value = store_.Remaining();
            return true;
        case 12:
            if (!picture) return false;
            *value = static_cast<int32_t>(picture->picture.size());
            return true;
        case 13:
            if (!picture) return false;
            *value = static_cast<int32_t>(picture->thumbnail.size());
            return true;
        case 18:
            *value = nNow_ >= nBusyUntil_ ? 1 : 0;
            return true;
        case 28:
            *value = static_cast<int32_t>(nShutterCount_);
            return true;
        case 39:
            if (!picture) return false;
            *value = picture->bProtected ? 1 : 0;
            return true;
        case 55:
            *value = store_.Remaining() * 512;
            return true;  // free kilobytes
        default:
            break;
    }
    auto it = registers_.find(reg);
    if (it == registers_.end() || reg > 255) return false;
    *value = it->second;
    return true;
}

// Returns -1 for a register that cannot be read, which looks the same as one that holds -1.
int32_t CCameraModel::Register(int reg) const {
    int32_t v = -1;
    return ReadRegister(reg, &v) ? v : -1;
}

// Bypasses the checks of WritableRegister, so any number and value go in. Registers that
// ReadRegister works out itself do not change by it.
void CCameraModel::SetRegister(int reg, int32_t value) {
    registers_[reg] = value;
}

std::string CCameraModel::Text(int reg) const {
    auto it = texts_.find(reg);
    return it == texts_.end() ? std::string() : it->second;
}

void CCameraModel::SetText(int reg, const std::string& text) {
    texts_[reg] = text;
}

// Decides which registers the host may write and with which values; those not listed are read-only
// over the wire.
bool CCameraModel::WritableRegister(int reg, int32_t v) const {
    switch (reg) {
        case 1:
            return InRange(v, 0, 35);
        case 2:
        case 6:
        case 7:
        case 30:
        case 32:
        case 33:
        case 56:
        case 90:
            return true;
        case 3:
            return v == 0 || InRange(v, 100, 125000);
        // Picture 0 can be selected only while one is held, others from 1 to the count. An empty
        // store gives the range 1 to 0, which nothing meets.
        case 4:
            return v == 0 ? store_.HasPictureZero()
                          : InRange(v, 1, static_cast<int32_t>(store_.Count()));
        case 23:
        case 24:
        case 38:
        case 54:
            return InRange(v, 1, 600);
        case 35:
        case 36:
            return InRange(v, 1, 7);
        case 51:
            return v == 0 || v == 1;
        default:
            return false;
    }
}

void CCameraModel::DoWrite(int /*kind*/, int reg, int32_t value, uint64_t at) {
    if (!WritableRegister(reg, value)) {
        TraceLine("write refused: register " + std::to_string(reg) + " = " + std::to_string(value));
        Refuse(at, kCancel);
        return;
    }
    registers_[reg] = value;
    Answer({kAck}, at + config_.nResponseDelayUs);
}

// Sends the value as a single last packet of 10 bytes and waits for its acknowledgement in the
// kRegisterAnswer state.
void CCameraModel::DoRead(int reg, uint64_t at) {
    int32_t value = 0;
    if (!ReadRegister(reg, &value)) {
        TraceLine("read refused: register " + std::to_string(reg));
        Refuse(at, kCancel);
        return;
    }
    std::vector<uint8_t> data;
    PutLe32(data, value);
    std::vector<uint8_t> packet = DataPacket(kDataLast, 0, data.data(), data.size());
    ++stats_.nDataPacketsOut;
    // Comes before the answer is remembered, since a sleep or reset here clears the conversation
    // and must not leave a new one open.
    if (ApplyEvents(faults_.OnDataPacketOut(), at)) return;
    // Remembered even if the answer is then withheld, so the host can still fetch it with kResend.
    lastAnswer_ = packet;
    eConversation_ = Conversation::kRegisterAnswer;
    if (nSilence_ > 0) {
        --nSilence_;
        return;
    }
    Answer(packet, at + config_.nResponseDelayUs);
}

bool CCameraModel::ObjectFor(int reg, std::vector<uint8_t>* out) const {
    const int selected = registers_.count(4) ? registers_.at(4) : 0;
    const StoredPicture* picture = store_.Find(selected);
    auto pair = [&](int a, int b) {
        out->clear();
        PutLe32(*out, registers_.at(a));
        PutLe32(*out, registers_.at(b));
        return true;
    };
    switch (reg) {
        case 14:
            if (!picture) return false;
            *out = picture->picture;
            return true;
        case 15:
            if (!picture) return false;
            *out = picture->thumbnail;
            return true;
        case 44: {  // the selected picture's information block
            if (!picture) return false;
            const auto& p = picture->picture;
            size_t pos = 2;
            while (pos + 4 <= p.size() && p[pos] == 0xFF && p[pos + 1] != 0xDA) {
                size_t len = (static_cast<size_t>(p[pos + 2]) << 8) | p[pos + 3];
                if (p[pos + 1] == 0xEC && pos + 2 + len <= p.size()) {
                    out->assign(p.begin() + static_cast<long>(pos),
                                p.begin() + static_cast<long>(pos + 2 + len));
                    return true;
                }
                pos += 2 + len;
            }
            out->clear();
            return true;
        }
        case 47: {
            if (!picture) return false;
            out->clear();
            PutLe32(*out, selected);
            PutLe32(*out, static_cast<int32_t>(picture->picture.size()));
            PutLe32(*out, static_cast<int32_t>(picture->thumbnail.size()));
            PutLe32(*out, 0);
            PutLe32(*out, picture->bProtected ? 1 : 0);
            out->resize(32, 0);
            return true;
        }
        case 22:
        case 25:
        case 26:
        case 48:
            *out = FixedText(Text(reg),
                             config_.bOverlongTexts ? std::max<size_t>(32, Text(reg).size()) : 32);
            return true;
        case 27:
            *out = FixedText(Text(reg), 64);
            return true;
        case 37:
            *out = FixedText(Text(reg), 256);
            return true;
        case 57: {
            int32_t index = registers_.at(56);
            if (!InRange(index, 0, 7)) return false;
            *out = FixedText("ITEM " + std::to_string(index), 72);
            (*out)[20] = static_cast<uint8_t>(index);
            (*out)[22] = 1;
            (*out)[66] = 72;
            return true;
        }
        case 69:
            return pair(691, 692);
        case 71:
            return pair(711, 712);
        default:
            return false;
    }
}

// Sends only the first packet; each acknowledgement seen by OnByte brings the next.
void CCameraModel::DoReadObject(int reg, uint64_t at) {
    std::vector<uint8_t> object;
    if (!ObjectFor(reg, &object)) {
        TraceLine("object refused: register " + std::to_string(reg));
        Refuse(at, kCancel);
        return;
    }
    if (object.empty()) {  // nothing to send: acknowledged as complete
        Answer({kAck}, at + config_.nResponseDelayUs);
        return;
    }
    object_ = std::move(object);
    nObjectOffset_ = 0;
    nObjectPacketLen_ = 0;
    nObjectSeq_ = 0;
    eConversation_ = Conversation::kObject;
    SendObjectPacket(at + config_.nResponseDelayUs);
}

// Serves first, following and repeated packets alike, since it works from nObjectOffset_ and does
// not move it. 5000 bytes in packets of 4096 go out as 4096 and 904, plus an empty third packet if
// bEmptyLastPacket is set.
void CCameraModel::SendObjectPacket(uint64_t at) {
    // The inner minimum keeps the unsigned subtraction from wrapping around.
    size_t left = object_.size() - std::min(nObjectOffset_, object_.size());
    size_t len = std::min<size_t>(left, config_.nDataPacketSize);
    bool reachesEnd = nObjectOffset_ + len >= object_.size();
    bool final = reachesEnd && (!config_.bEmptyLastPacket || len == 0);
    nObjectPacketLen_ = len;
    bObjectLastSent_ = final;
    std::vector<uint8_t> packet = DataPacket(final ? kDataLast : kDataMore, nObjectSeq_,
                                             object_.data() + nObjectOffset_, len);
    ++stats_.nDataPacketsOut;
    // Each sending starts the wait anew. Timers of earlier packets still fire, but find this later
    // time and do nothing.
    nConversationAt_ = at;
    Schedule(TimerKind::kTransferTimeout, at + config_.nTransferTimeoutMs * kMs);
    if (ApplyEvents(faults_.OnDataPacketOut(), at)) return;
    // Position and flags are already set as if the packet had gone out, so a repeat request
    // delivers it.
    if (nSilence_ > 0) {
        --nSilence_;
        TraceLine("fault: data packet withheld");
        return;
    }
    Answer(std::move(packet), at);
}

// Here too break leads to the refusal at the end, so each case checks everything before it changes
// any state.
void CCameraModel::DoWriteData(int reg, const uint8_t* data, size_t size, uint64_t at) {
    const uint64_t answerAt = at + config_.nResponseDelayUs;
    auto ok = [&]() { Answer({kAck}, answerAt); };
    switch (reg) {
        case 22:
        case 37:
            if (size > (reg == 22 ? 32u : 256u)) break;
            texts_[reg] = std::string(reinterpret_cast<const char*>(data), size);
            ok();
            return;
        case 69:
            if (size != 8) break;
            registers_[691] = Le32(data);
            registers_[692] = Le32(data + 4);
            ok();
            return;
        case 71:
            if (size != 8 || !InRange(Le32(data), 52, 156) || Le32(data + 4) != 10) break;
            registers_[711] = Le32(data);
            registers_[712] = Le32(data + 4);
            // The camera takes its time over this one; the host waits longer.
            Answer({kAck}, answerAt + config_.nSlowWriteMs * kMs);
            return;
        case 29:
            if (size != 0) break;
            // The host must have written the guard value to register 32 beforehand. The test for
            // room follows before the guard is spent, so a full store does not use it up.
            if (static_cast<uint32_t>(registers_[32]) != config_.nUploadGuard) {
                TraceLine("upload refused: no guard value in register 32");
                break;
            }
            if (store_.Remaining() <= 0) {
                TraceLine("upload refused: no room");
                break;
            }
            registers_[32] = 0;  // good for one picture
            [[fallthrough]];
        case 58:
            // Only register 58 may bring a header, of 12 bytes or none. Register 29 falls through
            // to here with its own checks done and shares the opening of the stream.
            if (reg == 58 && size != 0 && size != 12) break;
            // StoreUpload later tells by this number whether the stream is a picture.
            nIntakeRegister_ = reg;
            intakeHeader_.assign(data, data + size);
            intake_.clear();
            nIntakeSeq_ = 0;
            bIntakeComplete_ = false;
            eConversation_ = Conversation::kIntake;
            TraceLine("upload intake open on register " + std::to_string(reg));
            ok();
            return;
        default:
            break;
    }
    TraceLine("data write refused: register " + std::to_string(reg));
    Refuse(at, kCancel);
}

// --- actions ------------------------------------------------------------------

void CCameraModel::DoAction(int action, int arg, uint64_t at) {
    // An action has two halves: it is checked and acknowledged here, and its effect comes later in
    // CompleteAction, through a timer.
    const int selected = registers_[4];
    bool accept = false;
    switch (action) {
        case 0:
        case 1:
            accept = arg == 0 && store_.Count() > 0;
            break;
        case 2:
            accept = arg == 0 && store_.Remaining() > 0;
            break;
        case 4:
        case 5:
            accept = arg == 0;
            break;
        case 7:
            accept = arg == 0 && store_.Find(selected) != nullptr;
            break;
        case 8:
            accept = arg == 1 || arg == 2;
            break;
        case 9:
            accept = (arg == 0 || arg == 1) && store_.Find(selected) != nullptr;
            break;
        case 11:
            accept = arg == 0 && bIntakeComplete_;
            break;
        case 13:
            accept = arg == 0 && InRange(registers_[56], 0, 7);
            break;
        default:
            break;
    }
    // One action at a time: a second one is refused, not queued, until the busy time is over.
    if (accept && IsBusy(at)) accept = false;
    if (!accept) {
        TraceLine("action " + std::to_string(action) + " refused");
        Refuse(at, kCancel);
        return;
    }
    const uint64_t ackAt = at + config_.nResponseDelayUs;
    Answer({kAck}, ackAt);
    // Busy and completion both count from the acknowledgement. With a command at 0, a delay of 2
    // ms, completion 50 ms and busy 80 ms, the acknowledgement goes out at 2 ms, the work is done
    // at 52 ms and the camera is ready at 82 ms.
    nBusyUntil_ = ackAt + config_.nBusyMs * kMs;
    Schedule(TimerKind::kActionDone, ackAt + config_.nCompletionMs * kMs, {}, action, arg);
}

// Whole seconds of simulated time on top of the configured base: 2,500,000 microseconds add 2.
int32_t CCameraModel::TimeDateAt(uint64_t at) const {
    return config_.lClockBase + static_cast<int32_t>(at / 1000000);
}

StoredPicture CCameraModel::CapturePicture(uint64_t at) {
    ++nShutterCount_;
    int resolution = registers_[1];
    int w = 0, h = 0;
    ImageSizeFor(config_.sCameraType, resolution, &w, &h);
    // A width still at 0 means this camera type has no such resolution; 2 is tried next, then 1.
    // Register 1 keeps its value, and the picture records the resolution really used.
    if (w == 0) {
        resolution = 2;
        ImageSizeFor(config_.sCameraType, resolution, &w, &h);
    }
    if (w == 0) {
        resolution = 1;
        ImageSizeFor(config_.sCameraType, resolution, &w, &h);
    }
    SamplePictureSpec spec;
    spec.nWidth = w;
    spec.nHeight = h;
    // The shutter count makes the seed differ from one capture to the next.
    spec.nSeed = 1000 + nShutterCount_;
    spec.nDpi = DpiFor(config_.sCameraType, resolution);
    spec.eForm = config_.eCaptureForm;
    PictureInfoFields& f = spec.info;
    // Cuts the type at an embedded zero or after 63 characters. Without a zero, find returns the
    // largest size_t and the minimum leaves 63.
    f.sType = config_.sCameraType.substr(0, std::min<size_t>(63, config_.sCameraType.find('\0')));
    f.lResolution = resolution;
    f.lTimeDate = TimeDateAt(at);
    f.nFlash = static_cast<int16_t>(registers_[6]);
    f.nColorMode = static_cast<int16_t>(registers_[7]);
    f.nMacro = static_cast<int16_t>(registers_[33] & 1);
    f.sSerial = config_.sSerial;
    f.sVersion = config_.sVersion;
    char id[32];
    // Captures and uploads draw on one counter, so an upload after IMG00007 becomes UPL00008.
    std::snprintf(id, sizeof id, "IMG%05u", nNextId_++);
    f.sID = id;
    CameraPicture made = MakeSamplePicture(spec);
    StoredPicture picture;
    picture.picture = std::move(made.picture);
    picture.thumbnail = std::move(made.thumbnail);
    picture.sOrigin = "capture";
    return picture;
}

void CCameraModel::StoreUpload(uint64_t at) {
    // Only a stream opened on register 29 is a picture; one from register 58 is traced and
    // dropped.
    if (nIntakeRegister_ != 29) {
        TraceLine("item stream taken: " + std::to_string(intake_.size()) + " bytes");
        intake_.clear();
        return;
    }
    AdoptContext context;
    context.sCameraType = config_.sCameraType;
    context.sSerial = config_.sSerial;
    context.sVersion = config_.sVersion;
    context.lTimeDate = TimeDateAt(at);
    char id[32];
    std::snprintf(id, sizeof id, "UPL%05u", nNextId_++);
    context.sID = id;
    StoredPicture picture;
    std::string why;
    // Room is tested again, because a capture may have filled the store since the intake was
    // opened. In that case AdoptJpeg does not run and why stays empty, which the trace reports as
    // "no room".
    if (store_.Remaining() > 0 && AdoptJpeg(intake_, context, &picture, &why)) {
        picture.sOrigin = "upload";
        store_.Add(std::move(picture));
        ++stats_.nUploadsStored;
        TraceLine("upload stored as picture " + std::to_string(store_.Count()));
    } else {
        TraceLine("upload discarded: " + (why.empty() ? std::string("no room") : why));
    }
    intake_.clear();
}

// Carries out what DoAction accepted earlier. Accepted actions without a case here, 4 and 13,
// change nothing but still run through the busy time.
void CCameraModel::CompleteAction(int action, int arg, uint64_t at) {
    const int selected = registers_[4];
    switch (action) {
        case 0:
            // Pictures are numbered from 1, so the count is the number of the last one.
            store_.Erase(static_cast<int>(store_.Count()));
            break;
        case 1:
            store_.EraseAll();
            break;
        case 2:
            store_.Add(CapturePicture(at));
            break;
        case 5:
            store_.HoldPictureZero(CapturePicture(at));
            break;
        case 7:
            store_.Erase(selected);
            break;
        case 8:
            nLcdMode_ = arg == 2 ? 1 : 0;
            break;
        case 9:
            store_.SetProtected(selected, arg == 1);
            break;
        case 11:
            StoreUpload(at);
            bIntakeComplete_ = false;
            break;
        default:
            break;
    }
    TraceLine("action " + std::to_string(action) + " done");
}

// --- timers -------------------------------------------------------------------

void CCameraModel::OnTimer(const Timer& timer) {
    const uint64_t at = timer.nAt;
    const bool current = timer.nGeneration == nGeneration_;
    switch (timer.eKind) {
        case TimerKind::kSend:
            if (!current) return;
            SendNow(timer.bytes, at);
            if (timer.nValue != 0)
                Schedule(TimerKind::kApplyRate,
                         config_.bLineTiming ? std::max(at, tx_.BusyUntilMicros()) : at, {},
                         timer.nValue);
            return;
        case TimerKind::kApplyRate:
            if (!current) return;
            if (timer.nValue < 0) {  // end of connection: back to 19200, asleep
                nLineBaud_ = 19200;
                bAsleep_ = true;
                AbortTransfers();
            } else {
                nLineBaud_ = timer.nValue;
                ++stats_.nRateChanges;
                TraceLine("line speed now " + std::to_string(nLineBaud_));
            }
            rx_.SetReceiverRate(nLineBaud_);
            return;
        case TimerKind::kWakeAnswer:
            if (!current) return;
            bWaking_ = false;
            bAsleep_ = false;
            ++stats_.nWakeUps;
            SendNow({kNak}, at);
            TraceLine("awake");
            return;
        case TimerKind::kActionDone:
            // A wake-up in between does not stop the work, only the report.
            CompleteAction(timer.nValue, timer.nArg, at);
            if (current && !bAsleep_) SendNow({kDone}, at);
            return;
        case TimerKind::kPacketTimeout: {
            uint64_t next = 0;
            switch (wire_.CheckTimeout(at, config_.nPacketTimeoutMs * kMs, &next)) {
                case CPacketFramer::Watch::kGone:
                    return;
                case CPacketFramer::Watch::kLater:
                    Schedule(TimerKind::kPacketTimeout, next);
                    return;
                case CPacketFramer::Watch::kExpired:
                    break;
            }
            ++stats_.nBadPackets;
            TraceLine("packet incomplete: " + Hex(wire_.Bytes()));
            wire_.Abandon();
            if (!bAsleep_) Refuse(at, kNak);
            return;
        }
        case TimerKind::kIdleCheck: {
            bIdleArmed_ = false;
            if (config_.nSleepAfterMs == 0 || bAsleep_) return;
            uint64_t due = wire_.LastHeard() + config_.nSleepAfterMs * kMs;
            bool idle =
                wire_.Idle() && eConversation_ == Conversation::kNone && !bWaking_ && !IsBusy(at);
            if (at >= due && idle) {
                bAsleep_ = true;
                TraceLine("idle: asleep");
                return;
            }
            bIdleArmed_ = true;
            Schedule(TimerKind::kIdleCheck, std::max(due, at + kMs));
            return;
        }
        case TimerKind::kTransferTimeout:
            if (eConversation_ == Conversation::kObject &&
                nConversationAt_ + config_.nTransferTimeoutMs * kMs <= at) {
                TraceLine("object dropped: no acknowledgement");
                AbortTransfers();
            }
            return;
        case TimerKind::kDiscardEnd:
            if (const uint64_t next = wire_.ResumeAfterDiscard(at); next != 0)
                Schedule(TimerKind::kDiscardEnd, next);
            return;
    }
}

void CCameraModel::TraceLine(const std::string& text) {
    if (!trace_) return;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%10.3f ms  ", static_cast<double>(nNow_) / 1000.0);
    trace_(stamp + text);
}

}  // namespace lmr::camsim
