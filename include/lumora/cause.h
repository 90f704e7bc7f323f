/* Why the last failing call failed: a companion of lumora.h for the library's
   own tools. Not part of the installed interface. */
#ifndef LUMORA_CAUSE_H
#define LUMORA_CAUSE_H

#include <stddef.h>

#include "lumora/lumora.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes one line saying why the last LMR_ call on the calling thread that
   failed did so (for example "a.jpg: progressive scans are not supported"),
   or an empty text when the last call succeeded or said nothing more than its
   return code. The text is UTF-8 and always terminated within `size` bytes.
   Returns the length of the whole text (which may exceed size - 1), or -1 for
   a null `text` with a nonzero size. */
LMR_API int LMR_CALL lmr_failure_cause(char* text, int size);

/* Writes one line about damaged data that the last successful conversion on
   the calling thread decoded all the same (for example "a.jpg: the picture
   data ends early (Premature end of JPEG file); the rest is filled in"), or
   an empty text. Same conventions as lmr_failure_cause. */
LMR_API int LMR_CALL lmr_conversion_warning(char* text, int size);

/* Writes one line about what the last successful turn (lmr_rotate_file,
   LMR_RotateFile) on the calling thread did that its caller should know (for
   example "a.jpg: the EXIF thumbnail is carried unchanged, as it cannot be
   decoded (not a JPEG file)"), or an empty text. Same conventions as
   lmr_failure_cause. */
LMR_API int LMR_CALL lmr_rotate_warning(char* text, int size);

/* Writes `size` bytes as the whole new content of the file `path` the way the
   library writes every file: a new file beside it replaces it in one rename
   when complete (and flushed, when it replaces a file); a character device
   or FIFO is written through;
   a directory, socket or block device is refused. Returns 0, or -1 with the
   cause through lmr_failure_cause (also for a null path). */
LMR_API int LMR_CALL lmr_write_file(const char* path, const void* data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
