// The line's history since the open, for lmr's advice on a bad line.
#include "lumora/line_health.h"

#include "link/camera.h"

namespace {

uint32_t Clamped(unsigned long value) {
    return value > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

}  // namespace

extern "C" LMR_API int LMR_CALL lmr_get_line_health(lmr_line_health* health) {
    if (health == nullptr || health->nSize < static_cast<int32_t>(sizeof(lmr_line_health)))
        return -1;
    const LineHistory& seen = TheCamera().History();
    health->nPackets = Clamped(seen.nPackets);
    health->nRefused = Clamped(seen.nDamaged);
    health->nPicturesReadAgain = seen.nPicturesReadAgain;
    health->nResets = seen.nResets;
    return 0;
}
