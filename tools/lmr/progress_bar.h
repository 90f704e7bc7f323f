// The progress line on stderr: one line per file, redrawn in place, with the
// file's place in the batch ("3 of 6"), the bytes moved, the rate and the
// time left when the library says how large the transfer is. Drawn only when
// stderr is a terminal, unless --progress forces it or --quiet silences it.
// The line is ended when the file is done and when a signal (Ctrl-C) stops
// the program. The library's callback carries no context, so the line is one
// per process.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "lumora/lumora.h"

namespace lmr_cli {

enum class ProgressMode { Auto, Never, Always };
void SetProgressMode(ProgressMode mode);

// The place of the next lines in a batch: file `index` (from 1) of `count`.
// A count of 0 leaves it out.
void SetProgressPosition(int index, int count);

// Ends the line being drawn, if any, so that what is printed next starts on
// a line of its own.
void EndProgressLine();

// "1.2 MB", "350 kB", "912 bytes" (SI units, as file managers show sizes).
std::string ByteSize(long long bytes);
// "12 s", "4 min 05 s", "1 h 02 min".
std::string Duration(long long seconds);

class ProgressBar {
  public:
    // Starts a line labelled `label`; Callback() then feeds it. `transfer`:
    // a camera download or upload, whose size the library reports.
    explicit ProgressBar(std::string label, bool transfer = false);
    ~ProgressBar();  // ends the line
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // The callback to hand to the library: null when no line is drawn, so
    // the library reports nothing.
    ProgressCallback Callback() const;

    // The text of the line at `percent` after `elapsed` seconds of a
    // transfer of `total` bytes (0: unknown), in fewer than `width` columns:
    // what Draw puts on the terminal.
    static std::string Line(const std::string& label, int percent, long long total, double elapsed,
                            int width);

  private:
    static void LMR_CALL OnProgress(int16_t percent);
    void Draw(int16_t percent);

    std::string strLabel;
    bool bTransfer = false;
    int nLast = -1;
    bool bActive = false;
    std::chrono::steady_clock::time_point tStart;
    std::chrono::steady_clock::time_point tDrawn;
};

}  // namespace lmr_cli
