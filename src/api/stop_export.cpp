// A host's request to stop the call whose progress it is being told.
#include "lumora/stop.h"

#include "io/progress.h"

extern "C" LMR_API void LMR_CALL lmr_stop_call(void) {
    AskToStop();
}
