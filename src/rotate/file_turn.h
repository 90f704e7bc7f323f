// A turn of a picture file as the exports ask for it: the request checked,
// the turn made, its notes for the caller, and the turns held for one commit.
#pragma once

#include <cstdint>

#include "io/progress.h"
#include "io/safe_target_file.h"
#include "platform/status.h"
#include "rotate/rotate_file.h"

struct FileTurnRequest {
    const char* fileName = nullptr;
    const char* newFileName = nullptr;  // null: in place
    int16_t degrees = 0;                // 0, 90 (counter-clockwise), 180 or 270
    unsigned flags = 0;                 // LMR_ROTATE_*, a transform among them
};

// The options of LMR_ROTATE_* flags; a held turn goes into HeldTurns().
RotateOptions RotateOptionsOf(unsigned flags);

// Checks the request and turns the file (RotateJpegFile_i). Failures carry the
// return code of LMR_RotateFile; the notes of the turn (lmr_rotate_warning)
// are cleared first, and on success name the file.
lmr::Status TurnFile(const FileTurnRequest& request, CProgressBase* progress);

// The turns held by LMR_ROTATE_HOLD until CommitHeldTurns (the host calls the
// library from one thread at a time).
CSafeTargetGroup& HeldTurns();
