// Raises the calling thread's priority for the life of a scope and puts the
// priority it had back on every way out, an exception included. The paced
// writer and the delay calibration run their timed loops inside one.
#pragma once

#include "platform/win32.h"

namespace lmr::platform {

class CRaisedPriority {
  public:
    explicit CRaisedPriority(int priority = THREAD_PRIORITY_TIME_CRITICAL)
        : hThread(GetCurrentThread()), nOldPriority(GetThreadPriority(hThread)) {
        SetThreadPriority(hThread, priority);
    }
    ~CRaisedPriority() { SetThreadPriority(hThread, nOldPriority); }
    CRaisedPriority(const CRaisedPriority&) = delete;
    CRaisedPriority& operator=(const CRaisedPriority&) = delete;

  private:
    HANDLE hThread;
    int nOldPriority;
};

}  // namespace lmr::platform
