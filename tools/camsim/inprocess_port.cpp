/*
 * Runs a camera link inside one process and in virtual time, behind a table of plain functions. A
 * call on the table goes through a free function to the active port, which checks its own state,
 * passes bytes and rate changes to the camera model or to a scripted feed, and logs the outcome.
 * This code moves time in just three places: writes with line timing, reads that wait, and Delay.
 * The model takes part only while the port is open on a camera index and no feed is set, and it is
 * told the time as an argument.
 */
#include "camsim/inprocess_port.h"

#include <algorithm>
#include <limits>

namespace lmr::camsim {

namespace {

// The port that the functions below act on. It is null while no port exists, and they then give
// their own answer.
CInProcessPort* gActive = nullptr;

// Stands for "no model event is coming"; the min with the deadline in ReadPort turns it into a
// wait up to the time-out.
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kIntervalUs = 500 * 1000;
constexpr uint64_t kTotalConstantUs = 500 * 1000;
constexpr int kPortCount = 9;

bool KnownRate(int baud) {
    static const int kRates[] = {300,   600,   1200,  2400,  4800,   9600,
                                 14400, 19200, 38400, 57600, 115200, 230400};
    return std::find(std::begin(kRates), std::end(kRates), baud) != std::end(kRates);
}

bool OpOpen(int index) {
    return gActive && gActive->OpenPort(index);
}
bool OpIsOpen() {
    return gActive && gActive->IsPortOpen();
}
bool OpConfigure(int baud) {
    return gActive && gActive->ConfigurePort(baud);
}
// With no port there is nothing to close, so this succeeds where opening and configuring fail.
bool OpClose() {
    return gActive ? gActive->ClosePort() : true;
}
bool OpWrite(const unsigned char* buffer, int length, unsigned* written, int pace) {
    if (!gActive) {
        if (written) *written = 0;
        return false;
    }
    return gActive->WritePort(buffer, length, written, pace);
}
bool OpRead(void* buffer, int length, unsigned* read) {
    if (!gActive) {
        if (read) *read = 0;
        return false;
    }
    return gActive->ReadPort(buffer, length, read);
}
bool OpInputCount(int* count) {
    return gActive && gActive->GetInputCount(count);
}
bool OpPurge() {
    return gActive && gActive->PurgePort();
}
// Without an active port this returns true at once and no clock moves.
bool OpDelay(unsigned ms) {
    return gActive ? gActive->Delay(ms) : true;
}

}  // namespace

// pPrevious_ takes the old active port in the initialiser list, before the body replaces it, so
// that the destructor can put it back.
CInProcessPort::CInProcessPort(CCameraModel& model, lmr::platform::VirtualClock& clock)
    : model_(model), clock_(clock), pPrevious_(gActive), states_(kPortCount, PortState::kMissing) {
    states_[0] = PortState::kCamera;
    gActive = this;
}

// Ports nest like a stack: the active one hands over to the one it displaced, so they have to be
// destroyed in reverse order of construction.
CInProcessPort::~CInProcessPort() {
    if (gActive == this) gActive = pPrevious_;
}

const SerialPortOps& CInProcessPort::Ops() {
    static const SerialPortOps ops = {&OpOpen, &OpIsOpen,     &OpConfigure, &OpClose, &OpWrite,
                                      &OpRead, &OpInputCount, &OpPurge,     &OpDelay};
    return ops;
}

CInProcessPort* CInProcessPort::Active() {
    return gActive;
}

void CInProcessPort::SetPortState(int index, PortState state) {
    if (index >= 0 && index < kPortCount) states_[static_cast<size_t>(index)] = state;
}

void CInProcessPort::RefuseRate(int baud) {
    refused_.push_back(baud);
}

// An index outside 0 to 8 counts as missing, so OpenPort refuses it without a range check of its
// own.
PortState CInProcessPort::StateOf(int index) const {
    if (index < 0 || index >= kPortCount) return PortState::kMissing;
    return states_[static_cast<size_t>(index)];
}

// Decides for each operation whether the model takes part. A feed replaces the model even on a
// camera index; a silent port without a feed opens and accepts writes, but its reads time out.
bool CInProcessPort::CameraAttached() const {
    return bOpen_ && !feed_ && StateOf(nOpenIndex_) == PortState::kCamera;
}

void CInProcessPort::SetFeed(Feed feed) {
    feed_ = std::move(feed);
    // Bytes left over from an earlier script must not answer the next one.
    fed_.clear();
}

// Takes the end time from the clock at this moment, so callers record after they have advanced it
// and pass the start time they saved on entry.
void CInProcessPort::Record(PortOp op, uint64_t start, std::vector<uint8_t> bytes, int arg,
                            bool result) {
    if (!bLogging_) return;
    log_.push_back(PortEvent{op, start, clock_.NowMicros(), std::move(bytes), arg, result});
}

std::vector<PortEvent> CInProcessPort::Events(PortOp op) const {
    std::vector<PortEvent> out;
    for (const PortEvent& e : log_)
        if (e.eOp == op) out.push_back(e);
    return out;
}

std::vector<uint8_t> CInProcessPort::BytesWritten() const {
    std::vector<uint8_t> out;
    for (const PortEvent& e : log_)
        if (e.eOp == PortOp::kWrite) out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    return out;
}

std::vector<uint8_t> CInProcessPort::BytesRead() const {
    std::vector<uint8_t> out;
    for (const PortEvent& e : log_)
        if (e.eOp == PortOp::kRead) out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    return out;
}

bool CInProcessPort::OpenPort(int index) {
    const uint64_t start = clock_.NowMicros();
    bool ok = !bOpen_ && StateOf(index) != PortState::kMissing;
    if (ok) {
        // Both fields must be set before CameraAttached reads them. The host rate outlives a
        // close, so the model is told the rate in force: 19200 until ConfigurePort changes it.
        bOpen_ = true;
        nOpenIndex_ = index;
        if (CameraAttached()) model_.SetHostRate(nHostBaud_, start);
    }
    Record(PortOp::kOpen, start, {}, index, ok);
    return ok;
}

bool CInProcessPort::IsPortOpen() {
    return bOpen_;
}

bool CInProcessPort::ConfigurePort(int baudRate) {
    const uint64_t start = clock_.NowMicros();
    // The rate must match the table exactly and not be on the refused list. On failure the old
    // host rate stays and the model is not told.
    bool ok = bOpen_ && KnownRate(baudRate) &&
              std::find(refused_.begin(), refused_.end(), baudRate) == refused_.end();
    if (ok) {
        nHostBaud_ = baudRate;
        if (CameraAttached()) model_.SetHostRate(baudRate, start);
    }
    Record(PortOp::kConfigure, start, {}, baudRate, ok);
    return ok;
}

bool CInProcessPort::ClosePort() {
    const uint64_t start = clock_.NowMicros();
    if (bOpen_) {
        // The purge comes first, because CameraAttached is false once bOpen_ is cleared.
        if (CameraAttached()) model_.PurgeHostInput(start);
        bOpen_ = false;
        nOpenIndex_ = -1;
    }
    Record(PortOp::kClose, start, {}, 0, true);
    return true;
}

bool CInProcessPort::WritePort(const unsigned char* buffer, int length, unsigned* written,
                               int pace) {
    const uint64_t start = clock_.NowMicros();
    if (written) *written = 0;
    bool ok = bOpen_ && buffer != nullptr && length >= 0;
    // Only a write that would otherwise succeed uses up a planned failure. Its log entry holds no
    // bytes, so BytesWritten leaves it out.
    if (ok && nFailWrites_ > 0) {
        --nFailWrites_;
        ok = false;
    }
    std::vector<uint8_t> bytes;
    if (ok) {
        bytes.assign(buffer, buffer + length);
        // A paced write leaves about 2 x pace ms before each byte.
        double gap = pace > 0 ? 2000.0 * pace : 0.0;
        if (CameraAttached()) {
            model_.Receive(buffer, static_cast<size_t>(length), start, gap);
            // The write returns once its bytes are on the line.
            uint64_t free = model_.HostLineFreeMicros();
            // The test also keeps the unsigned difference from wrapping when the line was free
            // before the write began.
            if (model_.Config().bLineTiming && free > start) clock_.Advance(free - start);
        }
        if (feed_) {
            // The script answers at once: its bytes queue behind any unread ones, and the write
            // takes no virtual time.
            const std::vector<uint8_t> answer = feed_(buffer, static_cast<size_t>(length));
            fed_.insert(fed_.end(), answer.begin(), answer.end());
        }
        if (written) *written = static_cast<unsigned>(length);
    }
    Record(PortOp::kWrite, start, std::move(bytes), pace, ok);
    return ok;
}

// A read that times out still returns true, so the caller has to compare *read with length. False
// means a closed port, a null buffer or a negative length.
bool CInProcessPort::ReadPort(void* buffer, int length, unsigned* read) {
    const uint64_t start = clock_.NowMicros();
    if (read) *read = 0;
    if (!bOpen_ || buffer == nullptr || length < 0) {
        Record(PortOp::kRead, start, {}, length, false);
        return false;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    const size_t want = static_cast<size_t>(length);
    // The cast drops the fraction: at 19200 baud 1.42 becomes 1 ms per byte, at 300 baud 27.67
    // becomes 27. Ten bytes at 300 baud thus get 500 + 270 = 770 ms in all.
    const uint64_t multiplier =
        static_cast<uint64_t>(1.0 + 8000.0 / (nHostBaud_ > 0 ? nHostBaud_ : 1));
    const uint64_t total = start + kTotalConstantUs + multiplier * 1000 * want;
    size_t got = 0;
    uint64_t lastByte = 0;
    if (feed_) {
        // A read that the queue fills costs no time. A partial one then costs the 500 ms byte gap,
        // an empty one the whole time-out.
        while (got < want && !fed_.empty()) {
            out[got++] = fed_.front();
            fed_.pop_front();
        }
        // What is not there by now never comes: the read runs into its time-out.
        if (got < want) clock_.Advance(got > 0 ? kIntervalUs : total - start);
        if (read) *read = static_cast<unsigned>(got);
        Record(PortOp::kRead, start, std::vector<uint8_t>(out, out + got), length, true);
        return true;
    }
    const bool camera = CameraAttached();
    // Each turn takes what is ready, then jumps the clock to the next model event or the deadline,
    // whichever is sooner. The byte gap applies only after a first arrival, and each later arrival
    // restarts it.
    while (got < want) {
        uint64_t now = clock_.NowMicros();
        if (camera) {
            size_t n = model_.Transmit(out + got, want - got, now);
            if (n > 0) {
                got += n;
                lastByte = now;
                if (got == want) break;
            }
        }
        uint64_t deadline = total;
        if (got > 0) deadline = std::min(deadline, lastByte + kIntervalUs);
        if (now >= deadline) break;
        uint64_t next = camera ? model_.NextEventMicros(now) : kNever;
        // The + 1 makes the clock move even if the model names an event that is already due;
        // otherwise the loop could stand still.
        uint64_t target = std::min(deadline, std::max(next, now + 1));
        clock_.Advance(target - now);
    }
    if (read) *read = static_cast<unsigned>(got);
    Record(PortOp::kRead, start, std::vector<uint8_t>(out, out + got), length, true);
    return true;
}

bool CInProcessPort::GetInputCount(int* count) {
    const uint64_t start = clock_.NowMicros();
    if (!bOpen_ || count == nullptr) return false;
    *count = feed_              ? static_cast<int>(fed_.size())
             : CameraAttached() ? static_cast<int>(model_.Pending(start))
                                : 0;
    Record(PortOp::kInputCount, start, {}, *count, true);
    return true;
}

bool CInProcessPort::PurgePort() {
    const uint64_t start = clock_.NowMicros();
    bool ok = bOpen_;
    if (ok && CameraAttached()) model_.PurgeHostInput(start);
    // Unread script bytes are input too, so a purge drops them as well.
    if (ok) fed_.clear();
    Record(PortOp::kPurge, start, {}, 0, ok);
    return ok;
}

// The clock moves even while the port is closed, but the model is then not advanced.
bool CInProcessPort::Delay(unsigned milliseconds) {
    const uint64_t start = clock_.NowMicros();
    clock_.Advance(static_cast<uint64_t>(milliseconds) * 1000);
    if (CameraAttached()) model_.Advance(clock_.NowMicros());  // the camera acts meanwhile
    Record(PortOp::kDelay, start, {}, static_cast<int>(milliseconds), true);
    return true;
}

// The port keeps references to the clock and the model, so both are declared, and therefore built,
// before it and destroyed after it.
CInProcessRig::CInProcessRig(const CameraConfig& config)
    : clock(10), model(config), port(model, clock) {
    lmr::platform::InstallVirtualClock(&clock);
}

CInProcessRig::CInProcessRig(const CameraConfig& config, CPictureStore store)
    : clock(10), model(config, std::move(store)), port(model, clock) {
    lmr::platform::InstallVirtualClock(&clock);
}

CInProcessRig::~CInProcessRig() {
    // Clears the tick source only if it still points at this rig's clock, which is about to go; a
    // clock installed later stays in place.
    if (lmr::platform::InstalledVirtualClock() == &clock)
        lmr::platform::InstallVirtualClock(nullptr);
}

}  // namespace lmr::camsim
