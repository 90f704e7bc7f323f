// A scripted stand-in for the camera behind the nine port operations. It
// records every write with its virtual time and pace, every port change and
// every purge, and answers each write from a script. Reads follow the port's
// time-outs on the virtual clock: 500 ms plus 1 ms per byte asked for, and
// 500 ms between bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "link/camera.h"
#include "link/serial_port_ops.h"
#include "platform/tick_source.h"

using Bytes = std::vector<uint8_t>;

struct PeerEvent {
    enum Kind { kWrite, kConfigure, kPurge, kDelay, kOpen, kClose } kind;
    uint64_t timeUs;
    Bytes bytes;    // kWrite
    int pace = 0;   // kWrite
    int value = 0;  // kConfigure: baud rate; kDelay: ms; kOpen: index
    double TimeMs() const { return static_cast<double>(timeUs) / 1000.0; }
};

// What the camera sends after one write of the host: bytes, ready delayMs
// after the write.
struct Reply {
    Bytes bytes;
    uint32_t delayMs = 0;
};

class ScriptedPeer {
  public:
    ScriptedPeer();
    ~ScriptedPeer();

    // The table to give the camera object.
    static SerialPortOps Ops();
    static ScriptedPeer& Current();

    // Each write of the host takes the next reply (silence once it is empty),
    // unless onWrite is set, which then decides.
    void Answer(Bytes bytes, uint32_t delayMs = 0) {
        script.push_back({std::move(bytes), delayMs});
    }
    void Silence() { script.push_back({}); }
    std::function<void(const Bytes& written)> onWrite;

    // Bytes the camera sends unasked, ready after delayMs from now.
    void Send(const Bytes& bytes, uint32_t delayMs = 0);

    std::vector<PeerEvent> Writes() const;
    std::vector<PeerEvent> Events(PeerEvent::Kind kind) const;
    // Every byte the host wrote, in order.
    Bytes AllWritten() const;
    void ClearEvents() { events.clear(); }

    lmr::platform::VirtualClock clock;
    std::vector<PeerEvent> events;
    std::deque<Reply> script;
    bool open = true;
    bool openSucceeds = true;
    std::set<int> refusedRates;
    int readCalls = 0;

  private:
    struct Pending {
        uint64_t readyUs;
        uint8_t byte;
    };
    bool DoOpen(int index);
    bool DoConfigure(int baud);
    bool DoClose();
    bool DoWrite(const unsigned char* buffer, int length, unsigned* written, int pace);
    bool DoRead(void* buffer, int length, unsigned* read);
    bool DoInputCount(int* count);
    bool DoPurge();
    bool DoDelay(unsigned ms);
    void Record(PeerEvent e);

    std::deque<Pending> input;
};

// A test fixture: a camera object on the scripted peer.
Bytes Packet(std::initializer_list<int> bytes);
std::string Hex(const Bytes& bytes);
// A data packet as the camera sends it: type, sequence, length, data, sum.
Bytes DataPacket(uint8_t type, const Bytes& data, uint8_t sequence = 0, int checksumDelta = 0);
// A command packet as the host sends it (escape, start, length, payload, sum).
Bytes CommandPacket(const Bytes& payload, uint8_t start = 0x43);
