// Progress of long operations: the holder of the caller's ProgressCallback.
#pragma once

#include "lumora/lumora.h"

// Answers of Report. <windows.h> defines both, with these values, as macros
// of its own (the answers of CopyFileEx's callback).
#if defined(PROGRESS_CONTINUE) || defined(PROGRESS_STOP)
static_assert(PROGRESS_CONTINUE == 0 && PROGRESS_STOP == 2, "the answers of Report");
#else
enum : int {
    PROGRESS_CONTINUE = 0,
    PROGRESS_STOP = 2,
};
#endif

// Asks the operation whose callback is running on this thread to stop at the
// report it is making.
void AskToStop();

class CProgressBase {
  public:
    virtual ~CProgressBase() = default;
    virtual int Begin() = 0;
    // PROGRESS_CONTINUE to go on, PROGRESS_STOP to ask the running operation to stop.
    virtual int Report(int value) = 0;
    virtual int End() = 0;
};

class CProgress : public CProgressBase {
  public:
    explicit CProgress(ProgressCallback cb) : callback(cb) {}

    int Begin() override { return PROGRESS_CONTINUE; }
    // Hands value (a percentage) to the callback, when there is one; a value out
    // of the callback's 16-bit range is clamped to it. PROGRESS_STOP when the
    // callback called AskToStop (lmr_stop_call), else PROGRESS_CONTINUE.
    int Report(int value) override;
    int End() override { return PROGRESS_CONTINUE; }

  protected:
    ProgressCallback callback;  // may be null
};
