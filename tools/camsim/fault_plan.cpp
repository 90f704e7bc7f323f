/*
 * Decides when a simulated camera misbehaves, in two independent ways. Scripted events, parsed
 * from text or added directly, wait in a list; a caller reports packets as they pass and gets back
 * the events whose count has just been reached, which it must then carry out itself. Random faults
 * work on single bytes and draw from seeded generators, so the same seed, rates and order of calls
 * give the same faults again.
 */
#include "camsim/fault_plan.h"

#include <cstdlib>

namespace lmr::camsim {

namespace {

struct KindName {
    FaultKind eKind;
    const char* pName;
};
// Parsing and naming both use this table, so a kind without a row is refused in text and named
// "?". The error text in AddFromText repeats the names and must be kept in step.
constexpr KindName kKinds[] = {
    {FaultKind::kSilence, "silence"}, {FaultKind::kNak, "nak"},
    {FaultKind::kStray, "stray"},     {FaultKind::kSleep, "sleep"},
    {FaultKind::kReset, "reset"},     {FaultKind::kCorrupt, "corrupt"},
    {FaultKind::kDrop, "drop"},       {FaultKind::kPair, "pair"},
};

bool ParseUnsigned(const std::string& text, uint32_t* out) {
    // Nine digits reach at most 999999999, which fits 32 bits, so strtoul cannot overflow. The
    // digit check also shuts out the signs and leading blanks strtoul would accept.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    *out = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

// Bytes that no response reader takes for an answer.
constexpr uint8_t kStrayValues[] = {0x41, 0x7E, 0x20, 0x99, 0xC3, 0x5A, 0x10, 0xE7};

}  // namespace

const char* FaultKindName(FaultKind kind) {
    for (const auto& k : kKinds)
        if (k.eKind == kind) return k.pName;
    return "?";
}

// Separate generators keep the streams apart: bytes sent to the camera do not shift the faults on
// its answers.
void CFaultPlan::SetSeed(uint64_t seed) {
    nSeed_ = seed;
    rxRng_.seed(seed * 3 + 1);
    txRng_.seed(seed * 3 + 2);
    strayRng_.seed(seed * 3 + 3);
    pairRng_.seed(seed * 3 + 4);
}

bool CFaultPlan::PlantCancellingPair(uint8_t* data, size_t length) {
    if (length < 2) return false;
    // The sum holds because one byte gains what the other loses: 0x01 and 0x03 with bit 1 become
    // 0x03 and 0x01, still 4. Equal bytes offer no such pair, so the bound on tries ends the
    // search.
    for (int tries = 0; tries < 256; ++tries) {
        const size_t i = pairRng_() % length;
        const size_t j = pairRng_() % length;
        const uint8_t bit = static_cast<uint8_t>(1u << (pairRng_() % 8));
        if (i == j || (data[i] & bit) != 0 || (data[j] & bit) == 0) continue;
        data[i] = static_cast<uint8_t>(data[i] | bit);
        data[j] = static_cast<uint8_t>(data[j] & ~bit);
        return true;
    }
    return false;
}

// The seed and the generators' positions stay, so later random faults continue the old sequence
// until SetSeed is called.
void CFaultPlan::Clear() {
    events_.clear();
    matched_.clear();
    rxRates = {};
    txRates = {};
    dStrayRate = 0.0;
    nCommands_ = 0;
    nFlipped_ = 0;
}

bool CFaultPlan::AddFromText(const std::string& text, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = "fault '" + text + "': " + why;
        return false;
    };
    size_t at = text.find('@');
    if (at == std::string::npos) return fail("expected KIND[:COUNT]@TRIGGER:N");
    std::string kindPart = text.substr(0, at);
    std::string trigPart = text.substr(at + 1);

    // Filled locally and added only at the end, so a failure at any step leaves the plan as it
    // was.
    FaultEvent event;
    std::string kindName = kindPart;
    size_t colon = kindPart.find(':');
    if (colon != std::string::npos) {
        kindName = kindPart.substr(0, colon);
        if (!ParseUnsigned(kindPart.substr(colon + 1), &event.nCount) || event.nCount == 0)
            return fail("bad count");
    }
    bool known = false;
    for (const auto& k : kKinds)
        if (kindName == k.pName) {
            event.eKind = k.eKind;
            known = true;
        }
    if (!known)
        return fail("unknown kind (silence, nak, stray, sleep, reset, corrupt, drop, pair)");

    std::string filter;
    // The filter is cut off first, so that only the number follows the colon: "cmd:7/1.12" leaves
    // "cmd:7" and the filter "1.12", type 1 and register 12.
    size_t slash = trigPart.find('/');
    if (slash != std::string::npos) {
        filter = trigPart.substr(slash + 1);
        trigPart = trigPart.substr(0, slash);
    }
    colon = trigPart.find(':');
    if (colon == std::string::npos) return fail("expected TRIGGER:N");
    std::string trigName = trigPart.substr(0, colon);
    if (trigName == "cmd")
        event.eTrigger = FaultTrigger::kCommand;
    else if (trigName == "out")
        event.eTrigger = FaultTrigger::kDataPacketOut;
    else if (trigName == "in")
        event.eTrigger = FaultTrigger::kDataPacketIn;
    else
        return fail("unknown trigger (cmd, out, in)");
    if (!ParseUnsigned(trigPart.substr(colon + 1), &event.nAt) || event.nAt == 0)
        return fail("bad packet number");
    if (!filter.empty()) {
        if (event.eTrigger != FaultTrigger::kCommand) return fail("a filter needs the cmd trigger");
        uint32_t type = 0, reg = 0;
        size_t dot = filter.find('.');
        if (dot == std::string::npos || !ParseUnsigned(filter.substr(0, dot), &type) || type > 4 ||
            !ParseUnsigned(filter.substr(dot + 1), &reg) || reg > 255)
            return fail("bad filter, expected TYPE.REGISTER");
        event.nType = static_cast<int>(type);
        event.nRegister = static_cast<int>(reg);
    }
    Add(event);
    return true;
}

std::vector<FaultEvent> CFaultPlan::Fire(FaultTrigger trigger, int type, int reg) {
    // Counters pair with events by index; events added since the last call start at 0 and count
    // from now on.
    matched_.resize(events_.size(), 0);
    std::vector<FaultEvent> fired;
    for (size_t i = 0; i < events_.size(); ++i) {
        const FaultEvent& e = events_[i];
        if (e.eTrigger != trigger) continue;
        if (e.nType >= 0 && e.nType != type) continue;
        if (e.nRegister >= 0 && e.nRegister != reg) continue;
        // Only packets that pass the filters count: "nak@cmd:2/1.12" fires at the second
        // write-type match of 1.12, however many other commands came between.
        if (++matched_[i] == e.nAt) fired.push_back(e);
    }
    return fired;
}

std::vector<FaultEvent> CFaultPlan::OnCommand(int type, int reg) {
    ++nCommands_;
    return Fire(FaultTrigger::kCommand, type, reg);
}

std::vector<FaultEvent> CFaultPlan::OnDataPacketOut() {
    // Data packets carry no type or register; -1 matches only events without a filter.
    return Fire(FaultTrigger::kDataPacketOut, -1, -1);
}

std::vector<FaultEvent> CFaultPlan::OnDataPacketIn() {
    return Fire(FaultTrigger::kDataPacketIn, -1, -1);
}

bool CFaultPlan::Apply(const ByteFaultRates& rates, std::mt19937_64& rng, uint8_t& byte) {
    // A rate of zero draws no number, so switching one on or off shifts the later draws of this
    // direction.
    if (rates.dLoss <= 0.0 && rates.dCorrupt <= 0.0 && rates.dBitFlip <= 0.0) return false;
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    if (rates.dLoss > 0.0 && chance(rng) < rates.dLoss) return true;
    if (rates.dCorrupt > 0.0 && chance(rng) < rates.dCorrupt) {
        // Flip one to three bits; never leave the byte unchanged.
        uint8_t mask = static_cast<uint8_t>(rng() & 0xFF);
        if (mask == 0) mask = 0x10;
        byte ^= mask;
    }
    if (rates.dBitFlip > 0.0 && chance(rng) < rates.dBitFlip) {
        byte ^= static_cast<uint8_t>(1u << (rng() & 7));
        // Counts this branch alone; bits changed by the corruption above are not included.
        ++nFlipped_;
    }
    return false;
}

bool CFaultPlan::RollStray() {
    if (dStrayRate <= 0.0) return false;
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    return chance(strayRng_) < dStrayRate;
}

uint8_t CFaultPlan::StrayByte() {
    // Draws from the same generator as RollStray, so the order of the two calls affects a repeated
    // run.
    return kStrayValues[strayRng_() % (sizeof kStrayValues)];
}

}  // namespace lmr::camsim
