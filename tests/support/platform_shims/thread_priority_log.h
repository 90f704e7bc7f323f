// What the calling thread's priority was set to, so that tests can check
// that the library raises it around timing-critical work and always puts it
// back. Recorded by the test shims (shims.cpp) beneath SetThreadPriority, per
// thread.
#ifndef LMR_TESTS_PLATFORM_SHIMS_THREAD_PRIORITY_LOG_H
#define LMR_TESTS_PLATFORM_SHIMS_THREAD_PRIORITY_LOG_H

#include <vector>

namespace lmr::platform {

// Every priority that SetThreadPriority accepted for the calling thread since
// the last reset, oldest first (at least the newest 2048 are kept).
std::vector<int> ThreadPriorityHistory();
void ResetThreadPriorityHistory();

// The highest priority the calling thread has had since the last reset.
int HighestThreadPriority();

}  // namespace lmr::platform

#endif  // LMR_TESTS_PLATFORM_SHIMS_THREAD_PRIORITY_LOG_H
