// Raises the calling thread's priority for the life of a scope and puts the
// priority it had back on every way out, an exception included. The paced
// writer and the delay calibration run their timed loops inside one.
#pragma once

namespace lmr::platform {

// The system's time-critical priority (15), the default of CRaisedPriority.
inline constexpr int kTimeCriticalPriority = 15;

class CRaisedPriority {
  public:
    explicit CRaisedPriority(int priority = kTimeCriticalPriority);
    ~CRaisedPriority();
    CRaisedPriority(const CRaisedPriority&) = delete;
    CRaisedPriority& operator=(const CRaisedPriority&) = delete;

  private:
    void* hThread;
    int nOldPriority;
};

}  // namespace lmr::platform
