// Injected faults beneath the Win32 calls.
#include "platform/fault_injection.h"

#include <signal.h>

#include <array>
#include <mutex>

#include "platform/posix/kernel_object.h"

namespace lmr::platform {

namespace {

// Relies on GlobalLock being the last enumerator; a new one added after it would index past the
// arrays.
constexpr size_t kCallKinds = static_cast<size_t>(FaultCall::GlobalLock) + 1;

struct FaultRule {
    bool bActive = false;
    unsigned nFirst = 0;  // 1-based call number of the first failure
    unsigned nCount = 0;  // 0: unbounded
    DWORD nError = NO_ERROR;
    bool bKill = false;  // the failing call kills the process instead
};

struct FaultPlan {
    std::array<FaultRule, kCallKinds> rules{};
    std::array<unsigned, kCallKinds> calls{};
    bool bDiskLimit = false;
    uint64_t nDiskBytesLeft = 0;
};

std::mutex& PlanMutex() {
    static std::mutex m;
    return m;
}

// Allocated once and never freed, so calls made during static destruction still find the plan.
FaultPlan& Plan() {
    static auto* plan = new FaultPlan();
    return *plan;
}

}  // namespace

void InjectFault(FaultCall call, unsigned nth, DWORD error, unsigned count) {
    std::lock_guard<std::mutex> lock(PlanMutex());
    const size_t i = static_cast<size_t>(call);
    FaultRule& rule = Plan().rules[i];
    rule.bActive = true;
    // Stored as an absolute call number: with 4 calls counted so far, nth 2 gives 6. An nth of 0
    // is taken as 1.
    rule.nFirst = Plan().calls[i] + (nth == 0 ? 1 : nth);
    rule.nCount = count;
    rule.nError = error;
}

void InjectKill(FaultCall call, unsigned nth) {
    std::lock_guard<std::mutex> lock(PlanMutex());
    const size_t i = static_cast<size_t>(call);
    FaultRule& rule = Plan().rules[i];
    rule = FaultRule();
    rule.bActive = true;
    rule.bKill = true;
    rule.nFirst = Plan().calls[i] + (nth == 0 ? 1 : nth);
    rule.nCount = 1;
}

void InjectDiskFullAfter(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(PlanMutex());
    Plan().bDiskLimit = true;
    Plan().nDiskBytesLeft = bytes;
}

void ClearFaults() {
    std::lock_guard<std::mutex> lock(PlanMutex());
    // Replacing the whole plan also zeroes the call counters and lifts the disk limit.
    Plan() = FaultPlan();
}

unsigned FaultCallCount(FaultCall call) {
    std::lock_guard<std::mutex> lock(PlanMutex());
    return Plan().calls[static_cast<size_t>(call)];
}

namespace posix {

bool ShouldFail(FaultCall call, DWORD* error) {
    std::lock_guard<std::mutex> lock(PlanMutex());
    const size_t i = static_cast<size_t>(call);
    // Counted before the rules are looked at, so InjectFault can place a rule relative to calls
    // made while none was active.
    const unsigned n = ++Plan().calls[i];
    const FaultRule& rule = Plan().rules[i];
    if (!rule.bActive || n < rule.nFirst) return false;
    // With nFirst 6 and nCount 2, calls 6 and 7 fail (differences 0 and 1) and call 8 passes
    // again.
    if (rule.nCount != 0 && n - rule.nFirst >= rule.nCount) return false;
    if (rule.bKill) ::raise(SIGKILL);
    *error = rule.nError;
    return true;
}

// Only tells how much of a write fits; CountWrittenBytes spends the allowance afterwards. With 10
// bytes left, a write of 16 gets 10 and full is set.
uint32_t AllowedWriteBytes(uint32_t count, bool* full) {
    std::lock_guard<std::mutex> lock(PlanMutex());
    *full = false;
    if (!Plan().bDiskLimit || count <= Plan().nDiskBytesLeft) return count;
    *full = true;
    // The cast loses nothing: the remainder is below count here, which is itself 32 bits wide.
    return static_cast<uint32_t>(Plan().nDiskBytesLeft);
}

void CountWrittenBytes(uint32_t bytes) {
    std::lock_guard<std::mutex> lock(PlanMutex());
    if (!Plan().bDiskLimit) return;
    // Stops at 0, because the unsigned counter would otherwise wrap to a huge allowance.
    Plan().nDiskBytesLeft -= bytes < Plan().nDiskBytesLeft ? bytes : Plan().nDiskBytesLeft;
}

}  // namespace posix

}  // namespace lmr::platform
