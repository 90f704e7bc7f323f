/* Why the last failing call failed, in words and by kind: a companion of
   lumora.h. */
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

/* What kind of failure the last failing LMR_ call on the calling thread had,
   for a tool that decides what to do next (stop a batch on a full disk, say
   that the camera is gone): one of the LMR_FAILURE_ values, LMR_FAILURE_NONE
   when the last call succeeded or said nothing more than its return code.
   For LMR_FAILURE_OS, *osError (when not null) receives the system's error
   number: errno's (ENOSPC, EACCES, ...) on POSIX, the Win32 error
   (ERROR_DISK_FULL, ...) on Windows; 0 for the other kinds. */
#define LMR_FAILURE_NONE 0
#define LMR_FAILURE_OS 1          /* an operating-system call failed */
#define LMR_FAILURE_ARGUMENT 2    /* the call was given something it cannot take */
#define LMR_FAILURE_NOT_FOUND 3   /* a file, picture or port that is not there */
#define LMR_FAILURE_UNSUPPORTED 4 /* valid input this library does not handle */
#define LMR_FAILURE_CORRUPT 5     /* damaged input */
#define LMR_FAILURE_TRUNCATED 6   /* input that ends early */
#define LMR_FAILURE_PROTOCOL 7    /* the camera answered against the protocol */
#define LMR_FAILURE_NO_ANSWER 8   /* the camera did not answer in time */
#define LMR_FAILURE_REFUSED 9     /* the camera or the system said no */
#define LMR_FAILURE_CANCELLED 10
#define LMR_FAILURE_NO_MEMORY 11
#define LMR_FAILURE_INTERNAL 12
LMR_API int LMR_CALL lmr_failure_kind(unsigned* osError);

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
