/* Options of the library's own tools (lmr): not part of the installed
   interface. */
#ifndef LUMORA_TOOL_OPTIONS_H
#define LUMORA_TOOL_OPTIONS_H

#include "lumora/lumora.h"

#ifdef __cplusplus
extern "C" {
#endif

/* With a nonzero value every later picture download reads the picture twice
   and compares the two copies byte for byte (a third and a fourth read when
   they differ); 0 restores the default, in which a picture is read again
   only when the first copy fails the library's checks. Process-wide. */
LMR_API void LMR_CALL lmr_set_download_verify(int on);

/* The size in bytes of the picture or thumbnail that the download or upload
   in progress moves, as the camera reported it or as the file holds it: what
   a ProgressCallback's percentage is a share of. 0 before the size is known.
   Process-wide; meant to be read from within the callback. */
LMR_API long LMR_CALL lmr_transfer_size(void);

#ifdef __cplusplus
}
#endif

#endif
