/* The library's trace: what went over the serial line and why a step failed,
   one line at a time, for a bug report. An extension of lumora.h. */
#ifndef LUMORA_TRACE_H
#define LUMORA_TRACE_H

#include "lumora/lumora.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Receives one trace line, UTF-8 without the newline, for example
   "    1042 ms  out 8 bytes: 1B 43 02 00 01 0A 0B 00". The line starts with
   the milliseconds since lmr_set_trace was called. The text is valid only
   during the call. */
typedef void(LMR_CALL* LmrTraceCallback)(void* context, const char* line);

/* Sends the library's trace to `callback`, called with `context` on the
   thread of the library call that traces: every byte written to and read
   from the camera's port (the first 64 of each transfer shown in hex, with
   the count), line-speed changes, purges, fixed waits, and the failure
   points of the camera link, conversions and rotations. A null callback turns
   the trace off, which is the default; then the library does no trace work
   at all. Process-wide; call it between library calls, not during one.
   Exported by the shared library on POSIX; on Windows, linked in by programs
   built with the library's parts (as lmr is). */
LMR_API void LMR_CALL lmr_set_trace(LmrTraceCallback callback, void* context);

#ifdef __cplusplus
}
#endif

#endif
