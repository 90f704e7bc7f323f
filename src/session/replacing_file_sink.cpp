/*
 * Runs the base sink's open, write and close and hands its status to the library's last-failure
 * record when one of them fails.
 */
#include "session/replacing_file_sink.h"

int CReplacingFileSink::OpenWrite() {
    lmr::ClearLastFailure();
    const int result = CSafeFileSink::OpenWrite();
    if (result != 0) lmr::SetLastFailure(LastStatus());
    return result;
}

int CReplacingFileSink::Write(const void* buffer, int count) {
    const int result = CSafeFileSink::Write(buffer, count);
    if (result != count) lmr::SetLastFailure(LastStatus());
    return result;
}

int CReplacingFileSink::CloseWrite() {
    const int result = CSafeFileSink::CloseWrite();
    // A close that fails with an ok status leaves the cause already recorded in place.
    if (result != 0 && !LastStatus().ok()) lmr::SetLastFailure(LastStatus());
    return result;
}
