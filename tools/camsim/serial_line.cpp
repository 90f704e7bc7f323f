/*
 * Simulates one direction of a serial line by keeping each sent byte as a timed frame and sampling
 * the resulting levels at the receiver's rate. Send appends frames in time order and moves the
 * point where the wire becomes free; Next and NextReadyMicros decode from the receiver's search
 * point through DecodeOne. One decoded byte may wait in a cache, and calls that change the frames
 * or the rate must drop it. Taking a byte advances the search point, after which Prune can discard
 * spent frames.
 */
#include "camsim/serial_line.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lmr::camsim {

namespace {
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

// The small allowance keeps rounding noise from adding a microsecond: 1041.0000001 gives 1041,
// while 1041.67 gives 1042.
uint64_t CeilMicros(double t) {
    if (t <= 0.0) return 0;
    return static_cast<uint64_t>(std::ceil(t - 1e-6));
}
}  // namespace

double CharacterMicros(int baud) {
    return baud > 0 ? 10.0 * 1e6 / baud : 0.0;
}

void CSerialLine::SetReceiverRate(int baud) {
    if (baud == nReceiverBaud_) return;
    nReceiverBaud_ = baud;
    bHaveCached_ = false;  // decode again at the new rate
}

void CSerialLine::Send(const uint8_t* data, size_t n, int senderBaud, uint64_t now,
                       double gapMicros) {
    if (n == 0 || senderBaud <= 0) return;
    bHaveCached_ = false;  // a look-ahead may have assumed an idle line here
    double bit = 1e6 / senderBaud;
    double t = static_cast<double>(now);
    // Bytes queue behind those already on the wire. At 19200 baud a bit takes about 52.08
    // microseconds, so without a gap successive frames start about 520.8 apart.
    if (dWireFree_ > t) t = dWireFree_;
    for (size_t i = 0; i < n; ++i) {
        t += gapMicros;
        frames_.push_back(Frame{t, bit, now, data[i]});
        t += 10.0 * bit;
    }
    dWireFree_ = t;
}

// Relies on frames being in time order. Within a frame, slot 0 is the low start bit, slots 1 to 8
// are the data bits, lowest first, and slot 9 is the high stop bit; gaps between frames read as
// idle high.
int CSerialLine::LevelAt(double t) const {
    for (const Frame& f : frames_) {
        if (t < f.dStart) return 1;
        double end = f.dStart + 10.0 * f.dBit;
        if (t < end) {
            int k = static_cast<int>((t - f.dStart) / f.dBit);
            if (k <= 0) return 0;
            if (k >= 9) return 1;
            return (f.byte >> (k - 1)) & 1;
        }
    }
    return 1;
}

void CSerialLine::Prune() {
    // A frame that ends after the search point must stay, since its remaining bits can still
    // supply an edge or a sample.
    while (!frames_.empty() && frames_.front().dStart + 10.0 * frames_.front().dBit <= dSearchFrom_)
        frames_.pop_front();
}

bool CSerialLine::DecodeOne(uint64_t now, Decoded* out) {
    if (nReceiverBaud_ <= 0) return false;
    Prune();
    if (frames_.empty()) return false;
    double rbit = 1e6 / nReceiverBaud_;

    // Same rate and a start bit where the receiver looks: the byte as sent.
    const Frame& first = frames_.front();
    if (std::fabs(first.dBit - rbit) < 1e-9 && first.dStart >= dSearchFrom_ - 1e-9) {
        out->byte = first.byte;
        double end = first.dStart + 10.0 * first.dBit;
        out->nReady = bTiming_ ? CeilMicros(end) : first.nSubmit;
        out->dNextSearch = end;
        return true;
    }

    // The first falling edge at or after the search point.
    double edge = -1.0;
    const Frame* edgeFrame = nullptr;
    for (const Frame& f : frames_) {
        for (int k = 0; k <= 8 && edge < 0.0; ++k) {
            double te = f.dStart + k * f.dBit;
            if (te < dSearchFrom_ - 1e-9) continue;
            // The level before slot 0 is taken as high, from idle or a stop bit. Slot 1 follows
            // the low start bit, so it cannot hold a falling edge.
            int before = (k == 0) ? 1 : ((k == 1) ? 0 : (f.byte >> (k - 2)) & 1);
            int after = (k == 0) ? 0 : (f.byte >> (k - 1)) & 1;
            if (before == 1 && after == 0) {
                edge = te;
                edgeFrame = &f;
            }
        }
        if (edge >= 0.0) break;
    }
    if (edge < 0.0) return false;

    // The receiver needs the whole character window to be known: either it
    // lies before the present (nothing can start earlier any more) or inside
    // what is already on the wire.
    double stopSample = edge + 9.5 * rbit;
    if (stopSample > static_cast<double>(now) && stopSample > dWireFree_) return false;

    uint8_t value = 0;
    // Bit j is sampled at its middle, j + 1.5 receiver bits after the edge, which skips the start
    // bit.
    for (int j = 0; j < 8; ++j)
        if (LevelAt(edge + (j + 1.5) * rbit)) value |= static_cast<uint8_t>(1u << j);
    out->byte = value;  // a framing error still delivers the sampled bits
    double end = edge + 10.0 * rbit;
    out->nReady = bTiming_ ? CeilMicros(end) : edgeFrame->nSubmit;
    // Searching resumes in the middle of the stop bit, so a start edge that comes slightly early
    // is still seen. A line that stays low gives no second byte, because a new falling edge is
    // required.
    out->dNextSearch = stopSample;
    return true;
}

bool CSerialLine::Next(uint64_t limit, uint64_t now, uint8_t* byte, uint64_t* readyAt) {
    if (!bHaveCached_) {
        if (!DecodeOne(now, &cached_)) return false;
        bHaveCached_ = true;
    }
    // A byte that is not due yet stays cached for a later call; the search point moves only when
    // the byte is taken.
    if (cached_.nReady > limit) return false;
    *byte = cached_.byte;
    *readyAt = cached_.nReady;
    dSearchFrom_ = cached_.dNextSearch;
    bHaveCached_ = false;
    return true;
}

uint64_t CSerialLine::NextReadyMicros(uint64_t now) {
    if (bHaveCached_) return cached_.nReady;
    // Look ahead as if nothing more were sent.
    uint64_t horizon =
        CeilMicros(dWireFree_ + 20.0 * (nReceiverBaud_ > 0 ? 1e6 / nReceiverBaud_ : 0));
    if (horizon < now) horizon = now;
    if (DecodeOne(horizon, &cached_)) {
        bHaveCached_ = true;
        return cached_.nReady;
    }
    return kNever;
}

void CSerialLine::DropArrived(uint64_t now) {
    uint8_t b;
    uint64_t at;
    while (Next(now, now, &b, &at)) {
    }
}

void CSerialLine::Clear() {
    frames_.clear();
    bHaveCached_ = false;
    // Skips the forgotten time. The wire stays busy until its old end, so a following Send still
    // queues behind it.
    if (dSearchFrom_ < dWireFree_) dSearchFrom_ = dWireFree_;
}

// A byte that started before t is finished; one starting exactly at t is removed. With no frames
// left, the free time can move back to t, but not behind the receiver's search point.
void CSerialLine::CancelAfter(uint64_t t) {
    const double cut = static_cast<double>(t);
    while (!frames_.empty() && frames_.back().dStart >= cut) frames_.pop_back();
    bHaveCached_ = false;
    if (frames_.empty())
        dWireFree_ = std::min(dWireFree_, std::max(cut, dSearchFrom_));
    else
        dWireFree_ = frames_.back().dStart + 10.0 * frames_.back().dBit;
}

uint64_t CSerialLine::BusyUntilMicros() const {
    return CeilMicros(dWireFree_);
}

bool CSerialLine::Idle(uint64_t now) const {
    return static_cast<double>(now) >= dWireFree_;
}

}  // namespace lmr::camsim
