#include "link/port_gone.h"

#include <utility>

namespace lmr::link {

namespace {
// One port per process, used from one thread at a time.
Status gGone;
}  // namespace

void NotePortGone(Status cause) {
    if (gGone.ok()) gGone = std::move(cause);
}

const Status& PortGone() {
    return gGone;
}

bool IsPortGone() {
    return !gGone.ok();
}

void ClearPortGone() {
    gGone = Status();
}

}  // namespace lmr::link
