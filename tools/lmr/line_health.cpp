/*
 * Reads the library's packet counts and turns them into messages for the user. The file's
 * variables remember what was already said and whether downloads are verified, so
 * SetDownloadVerify has to come before the calls whose wording depends on it.
 */
#include "line_health.h"

#include <cstdint>
#include <cstdio>

#include "lumora/line_health.h"
#include "lumora/tool_options.h"

namespace lmr_cli {

namespace {

bool gAdvised = false;
bool gVerifying = false;
// The reset count at the last message: two resets between calls give one message, and none is told
// twice.
uint32_t gResetsTold = 0;

bool Health(lmr_line_health* health) {
    *health = lmr_line_health{};
    // The size has to be set after the clearing above, which would wipe it.
    health->nSize = sizeof *health;
    return lmr_get_line_health(health) == 0;
}

bool LineIsBad(const lmr_line_health& h) {
    const unsigned long seen = static_cast<unsigned long>(h.nPackets) + h.nRefused;
    // One refused with 99 accepted is bad (100 >= 100), one with 100 accepted is not (100 < 101).
    // Multiplying avoids the rounding of a division.
    return h.nRefused >= kBadLineRefusals || (h.nRefused > 0 && h.nRefused * 100ul >= seen);
}

}  // namespace

void SetDownloadVerify(bool on) {
    gVerifying = on;
    lmr_set_download_verify(on ? 1 : 0);
}

void AdviseOnBadLine() {
    const bool verifying = gVerifying;
    lmr_line_health h;
    if (!Health(&h)) return;
    if (h.nResets > gResetsTold) {
        gResetsTold = h.nResets;
        std::fprintf(stderr,
                     "lmr: the camera reset itself; it was woken again and the work went on\n");
    }
    if (gAdvised || !LineIsBad(h)) return;
    gAdvised = true;
    std::fprintf(stderr,
                 "lmr: the line is bad: %u of %lu data packets arrived damaged and had to be sent "
                 "again. A lower --baud or a shorter cable helps%s.\n",
                 h.nRefused, static_cast<unsigned long>(h.nPackets) + h.nRefused,
                 verifying ? "" : "; --verify reads every picture twice to be sure of it");
}

void PrintLineHealth() {
    const bool verifying = gVerifying;
    lmr_line_health h;
    if (!Health(&h)) return;
    const unsigned long seen = static_cast<unsigned long>(h.nPackets) + h.nRefused;
    // The total includes the refused packets, and with none at all the rate is given as 0 rather
    // than divided by zero.
    std::printf(
        "line: %lu data packet(s), %u damaged and sent again (%.2f %%), %u picture(s) "
        "read twice, %u camera reset(s)\n",
        seen, h.nRefused, seen > 0 ? 100.0 * h.nRefused / static_cast<double>(seen) : 0.0,
        h.nPicturesReadAgain, h.nResets);
    if (h.nRefused > 0 && !verifying)
        std::fprintf(stderr,
                     "lmr: the line damaged data; a line that does can also damage it unseen: "
                     "sync --verify reads every picture twice and compares\n");
}

}  // namespace lmr_cli
