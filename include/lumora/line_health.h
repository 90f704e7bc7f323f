/* What the serial line has shown since the camera was opened: a companion of
   lumora.h, used by lmr to tell a person when the line is bad and what helps. */
#ifndef LUMORA_LINE_HEALTH_H
#define LUMORA_LINE_HEALTH_H

#include <stdint.h>

#include "lumora/lumora.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The counts since the last successful LMR_OpenCamera (a reconnection after
   the camera stopped answering keeps them; LMR_CloseCamera leaves them to be
   read). */
typedef struct lmr_line_health {
    int32_t nSize;               /* set by the caller: sizeof(lmr_line_health) */
    uint32_t nPackets;           /* data packets and register values taken */
    uint32_t nRefused;           /* of those that came, how many arrived damaged and
                                    were asked for again (negative acknowledgements) */
    uint32_t nPicturesReadAgain; /* pictures read a second time because the first
                                    copy was in doubt (not those --verify reads) */
    uint32_t nResets;            /* times the camera reset itself and was woken */
} lmr_line_health;

/* Fills `health`. Returns 0, or -1 for a null record or an nSize smaller than
   the record (nothing is written then). A line that damaged packets can also
   damage one in a way the packets' 16-bit sum does not see; a download then
   relies on the checks of the picture itself, and reading every picture twice
   (lmr_set_download_verify in tool_options.h) is the sure way. */
LMR_API int LMR_CALL lmr_get_line_health(lmr_line_health* health);

#ifdef __cplusplus
}
#endif

#endif
