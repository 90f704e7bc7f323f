// Exports whose bodies are not built yet. None of them claims success: a
// camera function finds no connection, a file function fails.
#include "lumora/lumora.h"

extern "C" {

LMR_API int16_t LMR_CALL LMR_RotateFile(const char*, const char*, int16_t, ProgressCallback) {
    return LMR_ERR_FILE_OPEN;
}

}  // extern "C"
