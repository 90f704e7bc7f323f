// A progress bar on stderr, drawn only when stderr is a terminal. The
// library's callback carries no context, so the bar is one per process.
#pragma once
#include <cstdint>
#include <string>

#include "lumora/lumora.h"

namespace lmr_cli {

class ProgressBar {
  public:
    // Starts a bar labelled `label`; Callback() then feeds it.
    explicit ProgressBar(std::string label);
    ~ProgressBar();  // ends the line
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // The callback to hand to the library: null when stderr is not a
    // terminal, so the library reports nothing.
    ProgressCallback Callback() const;

  private:
    static void LMR_CALL OnProgress(int16_t percent);
    void Draw(int16_t percent);

    std::string strLabel;
    int nLast = -1;
    bool bActive = false;
};

}  // namespace lmr_cli
