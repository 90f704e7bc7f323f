// The trace extension: hands the library's trace lines to the host.
#include "lumora/trace.h"

#include "platform/trace.h"

namespace {

LmrTraceCallback g_callback = nullptr;
void* g_context = nullptr;

void Forward(void*, const char* line) {
    if (g_callback != nullptr) g_callback(g_context, line);
}

}  // namespace

extern "C" LMR_API void LMR_CALL lmr_set_trace(LmrTraceCallback callback, void* context) {
    lmr::trace::SetSink(nullptr, nullptr);
    g_callback = callback;
    g_context = context;
    if (callback != nullptr) lmr::trace::SetSink(&Forward, nullptr);
}
