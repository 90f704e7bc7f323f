#include "rotate/file_turn.h"

#include <optional>
#include <string>

#include "engine/ljt_types.h"
#include "lumora/rotate_options.h"
#include "rotate/rotate_status.h"
#include "rotate/rotation.h"

using lmr::Fault;
using lmr::Status;

// The tools' transform numbers are the engine's opcodes.
static_assert(LMR_TRANSFORM_FLIP_H == LJT_OP_FLIP_H && LMR_TRANSFORM_FLIP_V == LJT_OP_FLIP_V &&
              LMR_TRANSFORM_ROT_180 == LJT_OP_ROT_180 &&
              LMR_TRANSFORM_TRANSPOSE == LJT_OP_TRANSPOSE &&
              LMR_TRANSFORM_ROT_CW == LJT_OP_ROT_90_CW &&
              LMR_TRANSFORM_ROT_CCW == LJT_OP_ROT_90_CCW &&
              LMR_TRANSFORM_TRANSVERSE == LJT_OP_TRANSVERSE);

namespace {

Status Turned(Status status, const char* fileName) {
    if (!status.ok()) {
        ClearTurnNotes();
        return status;
    }
    if (!lmr::LastWarning().ok() && lmr::LastWarning().where().empty())
        lmr::SetLastWarning(Status(lmr::LastWarning()).At(fileName));
    return status;
}

}  // namespace

RotateOptions RotateOptionsOf(unsigned flags) {
    RotateOptions options;
    options.bTrim = (flags & LMR_ROTATE_TRIM) != 0;
    options.bSyncFolderLater = (flags & LMR_ROTATE_SYNC_FOLDER_LATER) != 0;
    options.bOwnTemporary = (flags & LMR_ROTATE_OWN_TEMPORARY) != 0;
    options.bPreserveTimes = (flags & LMR_ROTATE_PRESERVE) != 0;
    options.bPerfect = (flags & LMR_ROTATE_PERFECT) != 0;
    options.bOptimize = (flags & LMR_ROTATE_OPTIMIZE) != 0;
    options.bCopyUnchanged = (flags & LMR_ROTATE_COPY_UNCHANGED) != 0;
    if (flags & LMR_ROTATE_HOLD) options.pHeld = &HeldTurns();
    return options;
}

Status TurnFile(const FileTurnRequest& request, CProgressBase* progress) {
    const unsigned transform = (request.flags & LMR_ROTATE_TRANSFORM_MASK) >> 16;
    const bool upright = (request.flags & LMR_ROTATE_UPRIGHT) != 0;
    std::optional<CRotation> turn = CRotation::FromDegrees(request.degrees);
    if (turn && transform != LMR_TRANSFORM_NONE) {
        if (!turn->IsIdentity())
            return Turned(Status::Fail(Fault::BadArgument, "a turn and a transform at once")
                              .WithResult(LMR_ERR_ROTATE_FAILED),
                          request.fileName);
        turn = CRotation::FromOpcode(static_cast<int>(transform));
    }
    if (!turn || (upright && !turn->IsIdentity()))
        return Turned(Status::Fail(Fault::BadArgument, "a turn is 0, 90, 180 or 270 degrees, not " +
                                                           std::to_string(request.degrees))
                          .WithResult(LMR_ERR_ROTATE_FAILED),
                      request.fileName);
    if (request.fileName == nullptr)
        return Turned(
            Status::Fail(Fault::BadArgument, "no file name").WithResult(LMR_ERR_FILE_OPEN),
            request.fileName);
    ClearTurnNotes();
    if (request.newFileName == nullptr && turn->IsIdentity() && !upright) return Status::Ok();
    return Turned(RotateJpegFile_i(request.fileName, *turn, RotateOptionsOf(request.flags),
                                   progress, request.newFileName),
                  request.fileName);
}

CSafeTargetGroup& HeldTurns() {
    // Never destroyed: a host that ends without a commit leaves the held files
    // to the system, which drops them with the process, rather than closing
    // them after the file layer.
    static CSafeTargetGroup* const group = new CSafeTargetGroup;
    return *group;
}
