// The two exports that need neither a camera nor a file.
#include "api/export_barrier.h"
#include "lumora/lumora.h"

extern "C" {

LMR_API int16_t LMR_CALL LMR_GetAPIVersion(int16_t* major, int16_t* minor) {
    return lmr::Guarded(LMR_ERR_NULL_ARGUMENT, [&]() -> int16_t {
        if (major == nullptr || minor == nullptr) return LMR_ERR_NULL_ARGUMENT;
        *major = 1;
        *minor = 20;
        return LMR_OK;
    });
}

LMR_API int16_t LMR_CALL LMR_Internal1(int32_t, int32_t, int32_t, int32_t) {
    return lmr::Guarded(LMR_OK, [] { return LMR_OK; });
}

}  // extern "C"
