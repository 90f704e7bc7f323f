// LMR_RotateFile: a lossless turn of a JPEG picture file by 0, 90, 180 or 270
// degrees (90 counter-clockwise, 270 clockwise), in place or into a new file;
// and the same turn with the options of the library's own tools.
#include "api/export_barrier.h"
#include "engine/ljt_types.h"
#include "io/progress.h"
#include "lumora/lumora.h"
#include "lumora/rotate_options.h"
#include "platform/status.h"
#include "rotate/rotate_file.h"
#include "rotate/rotate_status.h"
#include "rotate/rotation.h"

using lmr::Fault;
using lmr::Status;

namespace {

// The tools' transform numbers are the engine's opcodes.
static_assert(LMR_TRANSFORM_FLIP_H == LJT_OP_FLIP_H && LMR_TRANSFORM_FLIP_V == LJT_OP_FLIP_V &&
              LMR_TRANSFORM_ROT_180 == LJT_OP_ROT_180 &&
              LMR_TRANSFORM_TRANSPOSE == LJT_OP_TRANSPOSE &&
              LMR_TRANSFORM_ROT_CW == LJT_OP_ROT_90_CW &&
              LMR_TRANSFORM_ROT_CCW == LJT_OP_ROT_90_CCW &&
              LMR_TRANSFORM_TRANSVERSE == LJT_OP_TRANSVERSE);

// The one place where a turn's status becomes the export's return code and
// the cause is kept for the caller.
int16_t Finish(Status status) {
    if (status.ok()) {
        lmr::ClearLastFailure();
        return LMR_OK;
    }
    ClearTurnNotes();
    const ReturnCode code = RotateReturnCode(status.ResultOr(ROTATE_OPERATION_FAILED));
    lmr::SetLastFailure(std::move(status).ReplaceResult(code));
    return code;
}

// A turn's notes for its caller (lmr_rotate_warning) name its file.
int16_t FinishTurn(Status status, const char* fileName) {
    const int16_t code = Finish(std::move(status));
    if (code == LMR_OK && !lmr::LastWarning().ok() && lmr::LastWarning().where().empty())
        lmr::SetLastWarning(Status(lmr::LastWarning()).At(fileName));
    return code;
}

// Turns held by LMR_ROTATE_HOLD until lmr_rotate_commit_held (the host
// calls the library from one thread at a time). Never destroyed: a host that
// ends without a commit leaves the held files to the system, which drops
// them with the process, rather than closing them after the file layer.
CSafeTargetGroup& HeldTurns() {
    static CSafeTargetGroup* const group = new CSafeTargetGroup;
    return *group;
}

int16_t Rotate(const char* fileName, const char* newFileName, int16_t degrees,
               const RotateOptions& options, bool upright, ProgressCallback callback,
               unsigned transform = LMR_TRANSFORM_NONE) {
    std::optional<CRotation> turn = CRotation::FromDegrees(degrees);
    if (turn && transform != LMR_TRANSFORM_NONE) {
        if (!turn->IsIdentity())
            return Finish(Status::Fail(Fault::BadArgument, "a turn and a transform at once")
                              .WithResult(ROTATE_OPERATION_FAILED));
        turn = CRotation::FromOpcode(static_cast<int>(transform));
    }
    if (!turn || (upright && !turn->IsIdentity()))
        return Finish(Status::Fail(Fault::BadArgument, "a turn is 0, 90, 180 or 270 degrees, not " +
                                                           std::to_string(degrees))
                          .WithResult(ROTATE_OPERATION_FAILED));
    if (fileName == nullptr)
        return Finish(
            Status::Fail(Fault::BadArgument, "no file name").WithResult(ROTATE_NO_SOURCE_NAME));
    ClearTurnNotes();
    if (newFileName == nullptr && turn->IsIdentity() && !upright) return Finish(Status::Ok());
    CProgress holder(callback);
    return FinishTurn(RotateJpegFile_i(fileName, *turn, options,
                                       callback != nullptr ? &holder : nullptr, newFileName),
                      fileName);
}

}  // namespace

extern "C" {

LMR_API int16_t LMR_CALL LMR_RotateFile(const char* fileName, const char* newFileName,
                                        int16_t degrees, ProgressCallback callback) {
    return lmr::Guarded(LMR_ERR_ROTATE_FAILED, [&] {
        return Rotate(fileName, newFileName, degrees, RotateOptions(), false, callback);
    });
}

LMR_API int16_t LMR_CALL lmr_rotate_file(const char* fileName, const char* newFileName,
                                         int16_t degrees, unsigned options,
                                         ProgressCallback callback) {
    return lmr::Guarded(LMR_ERR_ROTATE_FAILED, [&] {
        RotateOptions internal;
        internal.bTrim = (options & LMR_ROTATE_TRIM) != 0;
        internal.bSyncFolderLater = (options & LMR_ROTATE_SYNC_FOLDER_LATER) != 0;
        internal.bOwnTemporary = (options & LMR_ROTATE_OWN_TEMPORARY) != 0;
        internal.bPreserveTimes = (options & LMR_ROTATE_PRESERVE) != 0;
        internal.bPerfect = (options & LMR_ROTATE_PERFECT) != 0;
        internal.bOptimize = (options & LMR_ROTATE_OPTIMIZE) != 0;
        internal.bCopyUnchanged = (options & LMR_ROTATE_COPY_UNCHANGED) != 0;
        if (options & LMR_ROTATE_HOLD) internal.pHeld = &HeldTurns();
        return Rotate(fileName, newFileName, degrees, internal, (options & LMR_ROTATE_UPRIGHT) != 0,
                      callback, (options & LMR_ROTATE_TRANSFORM_MASK) >> 16);
    });
}

LMR_API int LMR_CALL lmr_rotate_recoded(void) {
    return LastTurnRecoded() ? 1 : 0;
}

LMR_API int LMR_CALL lmr_rotate_commit_held(lmr_held_turn_callback callback, void* user) {
    int failed = 0;
    const int16_t code = lmr::Guarded(LMR_ERR_ROTATE_FAILED, [&]() -> int16_t {
        for (HeldTurn& turn : CommitHeldTurns(HeldTurns())) {
            const int16_t result = Finish(std::move(turn.result));
            if (result != LMR_OK) ++failed;
            if (callback != nullptr) callback(turn.source.c_str(), result, user);
        }
        return LMR_OK;
    });
    return code == LMR_OK ? failed : failed + 1;
}

}  // extern "C"
