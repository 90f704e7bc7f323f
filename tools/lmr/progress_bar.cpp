/*
 * The library's progress callback has no context argument, so a static function passes each
 * percentage to the bar that g_current points to. The newest active bar receives the calls until
 * it is destroyed.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <cstdio>

namespace lmr_cli {
namespace {
ProgressBar* g_current = nullptr;
}

ProgressBar::ProgressBar(std::string label) : strLabel(std::move(label)) {
    bActive = isatty(STDERR_FILENO) != 0;
    if (bActive) g_current = this;
}

ProgressBar::~ProgressBar() {
    if (!bActive) return;
    if (nLast >= 0) std::fputc('\n', stderr);
    // A newer bar may have taken over, and its pointer must stay.
    if (g_current == this) g_current = nullptr;
}

ProgressCallback ProgressBar::Callback() const {
    return bActive ? &ProgressBar::OnProgress : nullptr;
}

void LMR_CALL ProgressBar::OnProgress(int16_t percent) {
    if (g_current != nullptr) g_current->Draw(percent);
}

void ProgressBar::Draw(int16_t percent) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    // Repeated percentages are not redrawn.
    if (percent == nLast) return;
    nLast = percent;
    constexpr int kWidth = 30;
    // With a width of 30, 50 percent fills 15 places.
    const int filled = percent * kWidth / 100;
    // The carriage return goes back to the line's start, and the label is padded or cut to 24
    // characters, so each drawing covers the last.
    std::fprintf(stderr, "\r%-24.24s [", strLabel.c_str());
    for (int i = 0; i < kWidth; ++i) std::fputc(i < filled ? '#' : '.', stderr);
    std::fprintf(stderr, "] %3d%%", percent);
    std::fflush(stderr);
}

}  // namespace lmr_cli
