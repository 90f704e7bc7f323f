// The faults a camera model can be told to show: random byte loss and
// corruption per direction (seeded, so a run can be repeated), stray bytes,
// and scripted events that fire at a counted packet: silence, negative
// acknowledgements, falling asleep, a reset, a damaged or shortened answer.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lmr::camsim {

enum class FaultKind {
    kSilence,  // the next count packets get no answer at all
    kNak,      // the next count packets are answered with 0x15 and not carried out
    kStray,    // count stray bytes go out before the answer
    kSleep,    // the camera falls asleep before it handles the packet (answers 0xFF)
    kReset,    // the camera resets instead of handling the packet
    kCorrupt,  // one byte of the answer is damaged (count answers in a row)
    kDrop,     // one byte of the answer is lost (count answers in a row)
    kPair,     // two data bytes of the answer change so that its checksum stays right
};

enum class FaultTrigger {
    kCommand,        // the n-th command packet received (optionally of one type/register)
    kDataPacketOut,  // the n-th data packet the camera sends (repetitions count)
    kDataPacketIn,   // the n-th upload data packet the host sends (repetitions count)
};

struct FaultEvent {
    FaultKind eKind = FaultKind::kSilence;
    FaultTrigger eTrigger = FaultTrigger::kCommand;
    uint32_t nAt = 1;     // 1 = the first matching packet
    uint32_t nCount = 1;  // packets (silence, nak, corrupt, drop) or bytes (stray)
    int nType = -1;       // command trigger only: packet type 0-4, -1 any
    int nRegister = -1;   // command trigger only: register or action code, -1 any
};

// Random faults of one direction of the line, per byte: loss, damage to
// one to eight bits, and a single bit flipped (either way, 0 to 1 or 1 to 0),
// as a noisy line or relay does to any byte, headers and answers included.
struct ByteFaultRates {
    double dLoss = 0.0;
    double dCorrupt = 0.0;
    double dBitFlip = 0.0;
};

class CFaultPlan {
  public:
    CFaultPlan() = default;

    void SetSeed(uint64_t seed);
    uint64_t Seed() const { return nSeed_; }
    // Host to camera and camera to host.
    ByteFaultRates rxRates;
    ByteFaultRates txRates;
    // Chance that an answer is preceded by one stray byte.
    double dStrayRate = 0.0;

    void Add(const FaultEvent& event) { events_.push_back(event); }
    const std::vector<FaultEvent>& Events() const { return events_; }
    void Clear();

    // Parses one event in the form KIND[:COUNT]@TRIGGER:N[/TYPE.REGISTER],
    // e.g. "silence:3@cmd:5", "nak:2@cmd:7/1.12", "corrupt@out:3",
    // "sleep@cmd:20", "reset@cmd:30", "stray:4@cmd:2", "drop@in:2",
    // "pair@out:3".
    // Returns false (and leaves the plan unchanged) for a malformed text.
    bool AddFromText(const std::string& text, std::string* error = nullptr);

    // Counting: called once per packet; returns the events that fire now.
    std::vector<FaultEvent> OnCommand(int type, int reg);
    std::vector<FaultEvent> OnDataPacketOut();
    std::vector<FaultEvent> OnDataPacketIn();

    // Random byte faults: true when the byte is to be lost; may change it.
    bool ApplyRx(uint8_t& byte) { return Apply(rxRates, rxRng_, byte); }
    bool ApplyTx(uint8_t& byte) { return Apply(txRates, txRng_, byte); }
    bool RollStray();
    uint8_t StrayByte();
    // Plants two changes in the data bytes of a data packet that cancel in
    // its 16-bit sum: one bit set in one byte, the same bit cleared in
    // another. False when the data has no such pair (fewer than two bytes,
    // or every byte the same).
    bool PlantCancellingPair(uint8_t* data, size_t length);

    uint32_t CommandsSeen() const { return nCommands_; }
    // Bits flipped so far, both directions.
    uint64_t BitsFlipped() const { return nFlipped_; }

  private:
    std::vector<FaultEvent> Fire(FaultTrigger trigger, int type, int reg);
    bool Apply(const ByteFaultRates& rates, std::mt19937_64& rng, uint8_t& byte);

    uint64_t nSeed_ = 1;
    std::vector<FaultEvent> events_;
    std::vector<uint32_t> matched_;  // per event: matching packets seen so far
    uint32_t nCommands_ = 0;
    uint64_t nFlipped_ = 0;
    std::mt19937_64 rxRng_{1};
    std::mt19937_64 txRng_{2};
    std::mt19937_64 strayRng_{3};
    std::mt19937_64 pairRng_{4};
};

const char* FaultKindName(FaultKind kind);

}  // namespace lmr::camsim
