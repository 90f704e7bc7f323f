/*
 * Plays the camera's side of the serial line in virtual time. The port table's entries forward to
 * the one live peer, which logs port changes, writes, purges and delays, and queues answer bytes
 * with the moment they become readable. A write triggers either the onWrite handler or the next
 * scripted reply; a read takes bytes from the queue and moves the clock instead of sleeping. The
 * packet builders at the end make the byte sequences that tests send or compare.
 */
#include "scripted_peer.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "support/host_packets.h"

namespace {
// The table's entries capture nothing and receive no context, so they find the peer here. One peer
// may live at a time: a second would take over the pointer, and its destructor would clear it.
ScriptedPeer* g_Peer = nullptr;
}

ScriptedPeer::ScriptedPeer() : clock(10) {
    g_Peer = this;
    lmr::platform::InstallVirtualClock(&clock);
}

ScriptedPeer::~ScriptedPeer() {
    // The clock is a member, so it must be uninstalled before it is destroyed or the platform code
    // would keep a dangling pointer.
    lmr::platform::InstallVirtualClock(nullptr);
    g_Peer = nullptr;
}

ScriptedPeer& ScriptedPeer::Current() {
    if (g_Peer == nullptr) throw std::logic_error("no scripted peer");
    return *g_Peer;
}

SerialPortOps ScriptedPeer::Ops() {
    return {
        [](int index) { return Current().DoOpen(index); },
        [] { return Current().open; },
        [](int baud) { return Current().DoConfigure(baud); },
        [] { return Current().DoClose(); },
        [](const unsigned char* b, int n, unsigned* w, int pace) {
            return Current().DoWrite(b, n, w, pace);
        },
        [](void* b, int n, unsigned* r) { return Current().DoRead(b, n, r); },
        [](int* count) { return Current().DoInputCount(count); },
        [] { return Current().DoPurge(); },
        [](unsigned ms) { return Current().DoDelay(ms); },
    };
}

void ScriptedPeer::Record(PeerEvent e) {
    e.timeUs = clock.NowMicros();
    events.push_back(std::move(e));
}

void ScriptedPeer::Send(const Bytes& bytes, uint32_t delayMs) {
    const uint64_t at = clock.NowMicros() + uint64_t{delayMs} * 1000;
    for (uint8_t b : bytes) input.push_back({at, b});
    // A quick answer may be queued after a slow one: with a byte due in 200 ms already waiting,
    // one sent for now moves ahead of it. The stable sort keeps bytes due at the same moment in
    // sending order.
    std::stable_sort(input.begin(), input.end(),
                     [](const Pending& a, const Pending& b) { return a.readyUs < b.readyUs; });
}

bool ScriptedPeer::DoOpen(int index) {
    Record({PeerEvent::kOpen, 0, {}, 0, index});
    open = openSucceeds;
    return open;
}

bool ScriptedPeer::DoConfigure(int baud) {
    Record({PeerEvent::kConfigure, 0, {}, 0, baud});
    return open && refusedRates.count(baud) == 0;
}

bool ScriptedPeer::DoClose() {
    // Closing an open port logs a purge and then the close. Closing again succeeds and logs
    // nothing.
    if (open) {
        DoPurge();
        Record({PeerEvent::kClose, 0, {}, 0, 0});
    }
    open = false;
    return true;
}

bool ScriptedPeer::DoWrite(const unsigned char* buffer, int length, unsigned* written, int pace) {
    *written = 0;
    if (!open) return false;
    Bytes data(buffer, buffer + length);
    Record({PeerEvent::kWrite, 0, data, pace, 0});
    *written = static_cast<unsigned>(length);
    // The write is already in the log at this point, so a handler can look at the events. While a
    // handler is set, the script is left untouched.
    if (onWrite) {
        onWrite(data);
    } else if (!script.empty()) {
        Reply r = script.front();
        script.pop_front();
        Send(r.bytes, r.delayMs);
    }
    return true;
}

bool ScriptedPeer::DoRead(void* buffer, int length, unsigned* read) {
    ++readCalls;
    *read = 0;
    if (!open) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    const uint64_t start = clock.NowMicros();
    uint64_t deadline = start + (500 + static_cast<uint64_t>(length)) * 1000;
    int got = 0;
    while (got < length) {
        // The next byte comes too late, so time runs to the deadline and the read ends short. It
        // still returns true: a time-out shows in the count, not in the result.
        if (input.empty() || input.front().readyUs > deadline) {
            clock.Advance(deadline > clock.NowMicros() ? deadline - clock.NowMicros() : 0);
            break;
        }
        if (input.front().readyUs > clock.NowMicros())
            clock.Advance(input.front().readyUs - clock.NowMicros());
        out[got++] = input.front().byte;
        input.pop_front();
        // A byte can bring the deadline closer but never push it out. For 1000 bytes the limit is
        // 1500 ms; a first byte at 100 ms brings it down to 600 ms.
        deadline = std::min(deadline, clock.NowMicros() + 500 * 1000);
    }
    *read = static_cast<unsigned>(got);
    return true;
}

bool ScriptedPeer::DoInputCount(int* count) {
    if (!open) return false;
    int n = 0;
    for (const auto& p : input)
        if (p.readyUs <= clock.NowMicros()) ++n;
    *count = n;
    return true;
}

bool ScriptedPeer::DoPurge() {
    if (!open) return false;
    Record({PeerEvent::kPurge, 0, {}, 0, 0});
    const uint64_t now = clock.NowMicros();
    // Bytes due later stay queued, just as a purge cannot discard what has not arrived yet.
    input.erase(std::remove_if(input.begin(), input.end(),
                               [now](const Pending& p) { return p.readyUs <= now; }),
                input.end());
    return true;
}

bool ScriptedPeer::DoDelay(unsigned ms) {
    // Logged before the clock moves, so the event carries the time the delay began.
    Record({PeerEvent::kDelay, 0, {}, 0, static_cast<int>(ms)});
    clock.AdvanceMs(ms);
    return true;
}

std::vector<PeerEvent> ScriptedPeer::Events(PeerEvent::Kind kind) const {
    std::vector<PeerEvent> out;
    for (const auto& e : events)
        if (e.kind == kind) out.push_back(e);
    return out;
}

std::vector<PeerEvent> ScriptedPeer::Writes() const {
    return Events(PeerEvent::kWrite);
}

Bytes ScriptedPeer::AllWritten() const {
    Bytes out;
    for (const auto& e : Writes()) out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    return out;
}

Bytes Packet(std::initializer_list<int> bytes) {
    Bytes out;
    for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
    return out;
}

std::string Hex(const Bytes& bytes) {
    return host_packets::Hex(bytes);
}

static unsigned Sum(const Bytes& data) {
    unsigned s = 0;
    for (uint8_t b : data) s += b;
    return s & 0xFFFF;
}

Bytes DataPacket(uint8_t type, const Bytes& data, uint8_t sequence, int checksumDelta) {
    // The length goes low byte first: 300 data bytes give 2C 01. Two bytes hold at most 65535.
    Bytes p = {type, sequence, static_cast<uint8_t>(data.size() & 0xFF),
               static_cast<uint8_t>(data.size() >> 8)};
    p.insert(p.end(), data.begin(), data.end());
    // A delta other than 0 makes a packet with a wrong sum. The mask keeps it in 16 bits, so -1 on
    // a sum of 0 becomes FFFF.
    const unsigned sum = (Sum(data) + static_cast<unsigned>(checksumDelta)) & 0xFFFF;
    p.push_back(static_cast<uint8_t>(sum & 0xFF));
    p.push_back(static_cast<uint8_t>(sum >> 8));
    return p;
}

Bytes CommandPacket(const Bytes& payload, uint8_t start) {
    Bytes p = {0x1B, start, static_cast<uint8_t>(payload.size() & 0xFF),
               static_cast<uint8_t>(payload.size() >> 8)};
    p.insert(p.end(), payload.begin(), payload.end());
    // The sum covers the payload alone, not the four header bytes: 02 00 00 gives 02 00.
    const unsigned sum = Sum(payload);
    p.push_back(static_cast<uint8_t>(sum & 0xFF));
    p.push_back(static_cast<uint8_t>(sum >> 8));
    return p;
}
