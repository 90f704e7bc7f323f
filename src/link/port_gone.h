// The device behind the camera's port is gone: a USB adapter pulled out, a
// pseudo-terminal whose other side closed. A port table's operations report
// it here when the system says so (a hang-up, an I/O error); from then on the
// link ends every exchange at once with that cause instead of repeating
// packets into a line that no longer exists. A camera that only falls silent
// is not gone: its exchanges keep every repetition and wait.
#pragma once

#include <cstdint>

#include "platform/status.h"

namespace lmr::link {

// Records that the port's device is gone; the first cause is kept.
void NotePortGone(Status cause);
// Ok while the port is there, else why it went away.
const Status& PortGone();
bool IsPortGone();
// A port was opened: what went away before does not hold for it.
void ClearPortGone();

}  // namespace lmr::link
