/*
 * Lumora camera library: stopping a long call from its progress callback.
 *
 * A ProgressCallback returns nothing. A host that wants to end the call it is
 * reporting for (a user pressed Cancel, a script was interrupted) calls
 * lmr_stop_call from within the callback: the call stops at that report and
 * returns its usual failure code, with the cause "... was stopped":
 *
 *   - a download (LMR_GetPicture_File/_Memory): LMR_ERR_DOWNLOAD_FAILED; the
 *     camera is told to stop sending and stays connected; no file is
 *     written, no block is returned;
 *   - an upload (LMR_SetPicture_File/_Memory): LMR_ERR_UPLOAD_FAILED;
 *   - a conversion (LMR_Convert_File/_Memory): LMR_ERR_CONVERT_FAILED;
 *   - a turn (LMR_RotateFile): LMR_ERR_ROTATE_FAILED; the target is as it was.
 *
 * Called outside a callback, or from a callback of a call that cannot stop,
 * it does nothing: the request ends with the report it was made in.
 */
#ifndef LUMORA_STOP_H
#define LUMORA_STOP_H

#include "lumora/lumora.h"

#ifdef __cplusplus
extern "C" {
#endif

LMR_API void LMR_CALL lmr_stop_call(void);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_STOP_H */
