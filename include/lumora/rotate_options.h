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

/* Refuse a turn that cannot keep every sample: one that moves the partial
   edge blocks of a picture whose size is not a whole number of MCUs to the
   left or top (as jpegtran -perfect refuses it). Without this option and
   without LMR_ROTATE_TRIM such a turn re-codes the picture. */
#define LMR_ROTATE_PERFECT 0x40u
/* Build the output's Huffman tables from the turned picture's own symbols
   (as jpegtran -optimize does): a smaller file, the same picture. */
#define LMR_ROTATE_OPTIMIZE 0x80u

/* Into a new file: a turn that changes no sample (0 degrees, or upright on a
   picture that already stands upright) copies the file's bytes as they are,
   instead of writing the picture anew through the transformation engine
   (which LMR_RotateFile does, keeping only what the picture needs). */
#define LMR_ROTATE_COPY_UNCHANGED 0x100u

/* The turned picture is written completely but does not replace its target
   yet: it is held until lmr_rotate_commit_held, which makes the data of all
   held pictures durable in one round and only then puts each in place (the
   folders' entries as with LMR_ROTATE_SYNC_FOLDER_LATER: the caller syncs
   each folder once). Until the commit, every target is its old self; a
   process that ends or is killed before it leaves no file behind. A held
   picture keeps one file open: commit every few dozen pictures. The held
   pictures are put in place early, and their results kept for the next
   commit, when a turn is of a file that a held turn is still to replace, and
   when together they reach 64 MiB (they take disk space beside their files). */
#define LMR_ROTATE_HOLD 0x20u

/* With degrees 0: one of the eight ways a picture maps onto its own grid
   instead of a turn, given as LMR_ROTATE_TRANSFORM(LMR_TRANSFORM_...). Like a
   turn it applies to the picture as it is shown. A mirror cannot be recorded
   in the camera's picture-information block: a picture that holds one is
   refused (LMR_ERR_ROTATE_FAILED). */
#define LMR_TRANSFORM_NONE 0u
#define LMR_TRANSFORM_FLIP_H 1u /* left and right exchanged */
#define LMR_TRANSFORM_FLIP_V 2u /* top and bottom exchanged */
#define LMR_TRANSFORM_ROT_180 3u
#define LMR_TRANSFORM_TRANSPOSE 4u  /* mirrored about the top-left to bottom-right diagonal */
#define LMR_TRANSFORM_ROT_CW 5u     /* a quarter turn clockwise */
#define LMR_TRANSFORM_ROT_CCW 6u    /* a quarter turn counter-clockwise */
#define LMR_TRANSFORM_TRANSVERSE 7u /* mirrored about the other diagonal */
#define LMR_ROTATE_TRANSFORM(t) (((unsigned)(t)&7u) << 16)
#define LMR_ROTATE_TRANSFORM_MASK (7u << 16)

/* LMR_RotateFile with options; the same return codes, and the same cause
   through lmr_failure_cause. */
LMR_API int16_t LMR_CALL lmr_rotate_file(const char* fileName, const char* newFileName,
                                         int16_t degrees, unsigned options,
                                         ProgressCallback callback);

/* 1 when the last successful turn on the calling thread re-coded the
   picture (its size is not a whole number of MCUs and the turn moved the
   partial edge to the left or top): its samples are close to, not exactly,
   the source's. 0 otherwise. */
LMR_API int LMR_CALL lmr_rotate_recoded(void);

/* Called by lmr_rotate_commit_held once for each held turn, in the order
   the turns were held, with the file name given to lmr_rotate_file and the
   turn's return code; lmr_failure_cause gives its cause meanwhile. */
typedef void(LMR_CALL* lmr_held_turn_callback)(const char* fileName, int16_t result, void* user);

/* Puts every held turn in place (see LMR_ROTATE_HOLD); when making their
   data durable fails, none replaces its target and each reports the failure.
   Returns the number of turns that failed; callback may be null. */
LMR_API int LMR_CALL lmr_rotate_commit_held(lmr_held_turn_callback callback, void* user);

#ifdef __cplusplus
}
#endif

#endif
