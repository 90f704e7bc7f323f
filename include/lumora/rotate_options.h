/* Turning picture files with the options of the library's own tools: a
   companion of lumora.h, not part of the installed interface. */
#ifndef LUMORA_ROTATE_OPTIONS_H
#define LUMORA_ROTATE_OPTIONS_H

#include "lumora/lumora.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Drop the partial MCU column and row that the turn would move to the left or
   top edge: every sample kept is exactly the source's. */
#define LMR_ROTATE_TRIM 0x1u
/* With degrees 0: set the picture upright from its EXIF orientation, in place
   too; a picture that already stands upright is left untouched in place. */
#define LMR_ROTATE_UPRIGHT 0x2u
/* In place: the turned picture is on the disk before it replaces the source,
   but the folder's new entry is not waited for. For a batch: the caller makes
   each folder durable once when its pictures are done (lmr syncs the folder).
   Until then a crash leaves either the old or the new picture, never a part. */
#define LMR_ROTATE_SYNC_FOLDER_LATER 0x4u
/* Pictures of one folder may be turned side by side: every turn writes a new
   file of its own (without a name while it is written, or one made from the
   target's name), so this asks for nothing more. */
#define LMR_ROTATE_OWN_TEMPORARY 0x8u
/* The turned file keeps the source's access and modification times (as
   cp -p does), in place and into a new file. */
#define LMR_ROTATE_PRESERVE 0x10u

/* LMR_RotateFile with options; the same return codes, and the same cause
   through lmr_failure_cause. */
LMR_API int16_t LMR_CALL lmr_rotate_file(const char* fileName, const char* newFileName,
                                         int16_t degrees, unsigned options,
                                         ProgressCallback callback);

#ifdef __cplusplus
}
#endif

#endif
