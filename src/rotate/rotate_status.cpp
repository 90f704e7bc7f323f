#include "rotate/rotate_status.h"

#include <string>

using lmr::Fault;
using lmr::Status;

void NoteForCaller(const std::string& note) {
    const Status& last = lmr::LastWarning();
    lmr::SetLastWarning(
        Status::Fail(Fault::Unsupported, last.ok() ? note : last.reason() + "; " + note));
}

namespace {
thread_local bool tRecoded = false;
}  // namespace

void NoteRecoded() {
    tRecoded = true;
    NoteForCaller(
        "the picture is re-coded, as its size is not a whole number of MCUs: the partial edge "
        "blocks come to the left or top");
}
bool LastTurnRecoded() {
    return tRecoded;
}
void ClearTurnNotes() {
    tRecoded = false;
    lmr::ClearLastWarning();
}
