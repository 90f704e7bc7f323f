// Turning whole JPEG picture files losslessly: the worker behind LMR_RotateFile,
// the engine run over a pair of file streams, and the walk over the input's
// marker segments that writes the output in the input's order.
//
// A requested turn applies to the picture as it is shown: a picture whose
// EXIF block says it is stored turned or mirrored is first set upright, so
// that every viewer shows the result turned by exactly the request, and the
// block then says so (Orientation 1).
#pragma once

#include <string>
#include <vector>

#include "io/byte_streams.h"
#include "io/progress.h"
#include "io/safe_target_file.h"
#include "engine/ljt_types.h"
#include "platform/status.h"
#include "rotate/rotation.h"

// What a turn does beyond the rotation itself.
struct RotateOptions {
    // Drop the partial MCU column and row that the turn would move to the
    // left or top edge, so that every sample kept is exactly the source's.
    bool bTrim = false;
    // The rename is not waited for on the disk (the caller syncs the folder
    // once for a batch); the output's data still is.
    bool bSyncFolderLater = false;
    // A temporary file of the turn's own, so that turns in one folder can run
    // at the same time: every turn's new file is its own already (it has no
    // name while written, or one made from its target's).
    bool bOwnTemporary = false;
    // The output keeps the source's access and modification times.
    bool bPreserveTimes = false;
    // Refuse a turn that would re-code the picture (partial edge blocks moved
    // to the left or top) instead of making it.
    bool bPerfect = false;
    // Huffman tables built from the turned picture's own symbols.
    bool bOptimize = false;
    // A turn that changes no sample copies the source's bytes into the new
    // file instead of running the engine.
    bool bCopyUnchanged = false;
    // When set, the complete output does not replace its target yet: it is
    // held in this group and put in place by CommitHeldTurns, its data made
    // durable in one round with the others. The turn's source name labels it.
    CSafeTargetGroup* pHeld = nullptr;
};

inline constexpr unsigned kRotateMinimumFileSize = 100;
// Largest picture-information segment the walk rewrites.
inline constexpr unsigned kMaxPictureInfoSegment = 4096;

// Turns source by `turn` into target, or in place when target is null. The
// source and an existing target are left untouched by every failure; the
// complete output replaces the target in one step, flushed first when it replaces a file
// (CSafeTargetFile). A picture that already stands upright and is to be turned by nothing is left
// alone in place. Failures carry the return code of LMR_RotateFile: LMR_ERR_FILE_OPEN for a
// source without a name, missing or unreadable; LMR_ERR_ROTATE_TARGET for a read-only source
// turned in place, too little free disk space (1.5 times the file) or an output that cannot be
// made; LMR_ERR_FILE_INFO for a source below kRotateMinimumFileSize bytes; LMR_ERR_ROTATE_FAILED
// for the rest (the engine's refusal, a damaged picture, an output that cannot replace its
// target).
lmr::Status RotateJpegFile_i(const char* source, const CRotation& turn,
                             const RotateOptions& options, CProgressBase* progress,
                             const char* target);

// The outcome of a held turn: its source's name and its result, as
// RotateJpegFile_i would give it.
struct HeldTurn {
    std::string source;
    lmr::Status result;
};

// Puts every turn held in `group` in place (CSafeTargetGroup::CommitAll);
// the outcomes of all turns held since the last call, in the order they were
// held (a turn of a file already held commits the group early).
std::vector<HeldTurn> CommitHeldTurns(CSafeTargetGroup& group);

// Index pass over input, then the turned picture written to output.
lmr::Status DoJPEGOperation(CInputStream* input, COutputStream* output, const CRotation& turn,
                            const RotateOptions& options, CProgressBase* progress);

// What the walk needs besides the engine's view.
struct WalkPlan {
    CRotation turn;             // what the stored samples undergo
    bool bRewriteExif = false;  // the EXIF blocks change
    bool bRewriteXmp = false;   // the XMP blocks change
};

// view: the engine's transformed view of input.
lmr::Status WriteTransformedJpeg(const LjtContext* view, CInputStream* input, COutputStream* output,
                                 const WalkPlan& plan, CProgressBase* progress);

// Skips a marker segment whose length field is next in input.
bool SkipSegment_b(CInputStream* input);

// Engine progress of the index pass (0 to 10) and of the scan (10 to 100),
// reported through the CProgressBase passed as user.
int ParseProgress_i(void* progress, int percent);
int WriteProgress_i(void* progress, int percent);
