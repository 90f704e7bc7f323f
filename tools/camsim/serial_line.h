// One direction of a serial line, 8N1. The sender's UART puts each byte on
// the wire as a start bit, eight data bits and a stop bit at the sender's
// rate; the receiver's UART finds start edges and samples in the middle of
// its own bit times. With equal rates every byte arrives unchanged; with
// different rates the receiver reads what a real one would: garbage, fewer
// or more bytes, and a zero byte sent at a lower rate reads as zero (a long
// low line), which is how a wake-up byte reaches a camera at any speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace lmr::camsim {

// Microseconds one 10-bit character takes at the given rate.
double CharacterMicros(int baud);

class CSerialLine {
  public:
    // timing false: bytes are ready for the receiver as soon as they are sent
    // (a pseudo-terminal without pacing); true: they take their line time.
    explicit CSerialLine(bool timing = true) : bTiming_(timing) {}

    void SetTiming(bool timing) { bTiming_ = timing; }
    bool Timing() const { return bTiming_; }
    void SetReceiverRate(int baud);
    int ReceiverRate() const { return nReceiverBaud_; }

    // Puts bytes on the wire at senderBaud, starting at now or when the wire
    // is free; gapMicros of idle line before each byte (paced writing).
    void Send(const uint8_t* data, size_t n, int senderBaud, uint64_t now, double gapMicros = 0.0);

    // The next received byte when it is complete at or before limit; now is
    // the present (no later byte can start before it). Consumes the byte.
    bool Next(uint64_t limit, uint64_t now, uint8_t* byte, uint64_t* readyAt);
    // Time at which the next byte will be complete, or UINT64_MAX.
    uint64_t NextReadyMicros(uint64_t now);

    // Drops every byte complete by now (a purge of the receiver's queue).
    void DropArrived(uint64_t now);
    // Forgets everything, also bytes still on the wire.
    void Clear();
    // The sender stops: bytes that had not started by t are not sent.
    void CancelAfter(uint64_t t);
    // Time at which the wire is idle again.
    uint64_t BusyUntilMicros() const;
    bool Idle(uint64_t now) const;

  private:
    struct Frame {
        double dStart;     // wire time of the start bit
        double dBit;       // bit time at the sender's rate
        uint64_t nSubmit;  // when the sender handed the byte over
        uint8_t byte;
    };
    struct Decoded {
        uint8_t byte;
        uint64_t nReady;
        double dNextSearch;  // where the receiver looks next once the byte is taken
    };
    bool DecodeOne(uint64_t now, Decoded* out);
    int LevelAt(double t) const;
    void Prune();

    bool bTiming_;
    int nReceiverBaud_ = 19200;
    std::deque<Frame> frames_;
    double dSearchFrom_ = 0.0;  // the receiver looks for a start edge from here
    double dWireFree_ = 0.0;
    bool bHaveCached_ = false;
    Decoded cached_{};
};

}  // namespace lmr::camsim
