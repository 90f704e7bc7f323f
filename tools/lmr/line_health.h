// The serial line's health for a person: the advice that the line is bad as
// soon as the library's counts show it, and the summary a sync ends with.
#pragma once

namespace lmr_cli {

// Called after each picture: says on standard error that the camera reset
// when it did since the last call, and, once per run, that the line is bad
// and what helps, when after a picture the damaged packets are one in a
// hundred or more, or kBadLineRefusals or more in all.
void AdviseOnBadLine();
constexpr unsigned kBadLineRefusals = 8;

// One line on standard output: the packets taken, how many the line damaged
// (and the rate), the pictures read twice, the camera's resets; then, on
// standard error, the advice to read with --verify when the line damaged
// data and the run did not verify.
void PrintLineHealth();

// lmr_set_download_verify, remembered for the advice above.
void SetDownloadVerify(bool on);

}  // namespace lmr_cli
