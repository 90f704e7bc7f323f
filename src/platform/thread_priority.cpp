#include "platform/thread_priority.h"

#include "platform/win32.h"

namespace lmr::platform {

static_assert(kTimeCriticalPriority == THREAD_PRIORITY_TIME_CRITICAL);

CRaisedPriority::CRaisedPriority(int priority)
    : hThread(GetCurrentThread()), nOldPriority(GetThreadPriority(hThread)) {
    SetThreadPriority(hThread, priority);
}

CRaisedPriority::~CRaisedPriority() {
    SetThreadPriority(hThread, nOldPriority);
}

}  // namespace lmr::platform
