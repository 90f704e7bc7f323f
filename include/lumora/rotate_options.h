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

/* LMR_RotateFile with options; the same return codes, and the same cause
   through lmr_failure_cause. */
LMR_API int16_t LMR_CALL lmr_rotate_file(const char* fileName, const char* newFileName,
                                         int16_t degrees, unsigned options,
                                         ProgressCallback callback);

#ifdef __cplusplus
}
#endif

#endif
