/* Why the last failing call failed: a companion of lumora.h for the library's
   own tools. Not part of the installed interface. */
#ifndef LUMORA_CAUSE_H
#define LUMORA_CAUSE_H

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

#ifdef __cplusplus
}
#endif

#endif
