// The engine's two passes share the caller's one progress range: the index
// pass covers 0 to 10 percent, writing the scan 10 to 100.
#include "rotate/rotate_file.h"
#include "engine/ljt_types.h"

namespace {

int Forward(void* progress, int value) {
    auto* holder = static_cast<CProgressBase*>(progress);
    if (holder == nullptr) return LJT_OK;
    return holder->Report(value) == PROGRESS_STOP ? LJT_ERR_CALLBACK : LJT_OK;
}

}  // namespace

int ParseProgress_i(void* progress, int percent) {
    return Forward(progress, percent * 10 / 100);
}

int WriteProgress_i(void* progress, int percent) {
    return Forward(progress, percent * 90 / 100 + 10);
}
