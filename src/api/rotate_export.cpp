// LMR_RotateFile: a lossless turn of a JPEG picture file by 0, 90, 180 or 270
// degrees (90 counter-clockwise, 270 clockwise), in place or into a new file;
// and the same turn with the options of the library's own tools.
#include "api/export_barrier.h"
#include "io/progress.h"
#include "lumora/lumora.h"
#include "lumora/rotate_options.h"
#include "rotate/file_turn.h"
#include "rotate/rotate_file.h"
#include "rotate/rotate_status.h"

namespace {

// Both turning exports meet here and differ only in the flags, which are 0 for LMR_RotateFile. The
// progress holder lives on this stack frame, so it is valid only until TurnFile returns, and a
// null callback is passed on as no progress object at all. Turns held by LMR_ROTATE_HOLD are
// finished later by lmr_rotate_commit_held, which reports each one separately.
int16_t Rotate(const char* fileName, const char* newFileName, int16_t degrees, unsigned flags,
               ProgressCallback callback) {
    return lmr::Guarded(LMR_ERR_ROTATE_FAILED, [&] {
        CProgress holder(callback);
        return TurnFile({fileName, newFileName, degrees, flags},
                        callback != nullptr ? &holder : nullptr);
    });
}

}  // namespace

extern "C" {

LMR_API int16_t LMR_CALL LMR_RotateFile(const char* fileName, const char* newFileName,
                                        int16_t degrees, ProgressCallback callback) {
    return Rotate(fileName, newFileName, degrees, 0, callback);
}

LMR_API int16_t LMR_CALL lmr_rotate_file(const char* fileName, const char* newFileName,
                                         int16_t degrees, unsigned options,
                                         ProgressCallback callback) {
    return Rotate(fileName, newFileName, degrees, options, callback);
}

// Runs outside Guarded, so asking leaves the last failure cause in place.
LMR_API int LMR_CALL lmr_rotate_recoded(void) {
    return LastTurnRecoded() ? 1 : 0;
}

LMR_API int LMR_CALL lmr_rotate_commit_held(lmr_held_turn_callback callback, void* user) {
    int failed = 0;
    const int16_t code = lmr::Guarded(LMR_ERR_ROTATE_FAILED, [&]() -> int16_t {
        for (HeldTurn& turn : CommitHeldTurns(HeldTurns())) {
            // Must come before the callback: it stores this turn's cause, or clears the previous
            // one on success, so lmr_failure_cause matches the turn being reported.
            const int16_t result = lmr::ReturnCodeOf(std::move(turn.result), LMR_ERR_ROTATE_FAILED);
            if (result != LMR_OK) ++failed;
            if (callback != nullptr) callback(turn.source.c_str(), result, user);
        }
        return LMR_OK;
    });
    // An exception ends the loop and counts as one more failure: after 2 failed turns the result
    // is 3, and the turns not yet reached are not reported.
    return code == LMR_OK ? failed : failed + 1;
}

}  // extern "C"
