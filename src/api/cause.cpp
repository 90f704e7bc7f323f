// The library-internal accessors that let lmr say why a call failed or what a
// conversion noticed, and the one file writer lmr shares with the library.
#include "lumora/cause.h"

#include <cstring>
#include <string>

#include "api/export_barrier.h"
#include "io/safe_target_file.h"
#include "platform/status.h"

namespace {

// Returns the full length of the line even when the copy is cut, so a caller can measure with a
// null text and size 0, then call again with length + 1. A 25-character line with size 10 copies 9
// characters and the terminator, and still returns 25.
int CopyLine(const lmr::Status& status, char* text, int size) {
    if (text == nullptr && size != 0) return -1;
    try {
        std::string line = status.ok() ? std::string() : status.Describe();
        if (size > 0) {
            size_t n = line.size() < static_cast<size_t>(size - 1) ? line.size()
                                                                   : static_cast<size_t>(size - 1);
            std::memcpy(text, line.data(), n);
            text[n] = '\0';
        }
        return static_cast<int>(line.size());
    } catch (...) {
        // Building the line can run out of memory; the caller then gets an empty text, never an
        // unterminated one.
        if (size > 0) text[0] = '\0';
        return 0;
    }
}

}  // namespace

extern "C" LMR_API int LMR_CALL lmr_failure_cause(char* text, int size) {
    return CopyLine(lmr::LastFailure(), text, size);
}

// The kinds are the status's faults, in their order.
static_assert(LMR_FAILURE_OS == static_cast<int>(lmr::Fault::Os) &&
              LMR_FAILURE_NOT_FOUND == static_cast<int>(lmr::Fault::NotFound) &&
              LMR_FAILURE_NO_ANSWER == static_cast<int>(lmr::Fault::NoAnswer) &&
              LMR_FAILURE_REFUSED == static_cast<int>(lmr::Fault::Refused) &&
              LMR_FAILURE_INTERNAL == static_cast<int>(lmr::Fault::Internal));

extern "C" LMR_API int LMR_CALL lmr_failure_kind(unsigned* osError) {
    const lmr::Status& last = lmr::LastFailure();
    // A failure that happened because of an OS call (a reconnection whose
    // port would not open) has its number in its cause.
    if (osError != nullptr) *osError = last.fault() == lmr::Fault::Os ? last.RootOsError() : 0;
    return static_cast<int>(last.fault());
}

extern "C" LMR_API int LMR_CALL lmr_conversion_warning(char* text, int size) {
    return CopyLine(lmr::LastWarning(), text, size);
}

// Turns and conversions keep their notes in the same place: each call clears
// what the one before left.
extern "C" LMR_API int LMR_CALL lmr_rotate_warning(char* text, int size) {
    return CopyLine(lmr::LastWarning(), text, size);
}

extern "C" LMR_API int LMR_CALL lmr_write_file(const char* path, const void* data, size_t size) {
    const int16_t code = lmr::Guarded(-1, [&] {
        if (data == nullptr && size > 0)
            return lmr::Status::Fail(lmr::Fault::BadArgument, "no data to write");
        return WriteFileSafely(path, data, size);
    });
    return code == LMR_OK ? 0 : -1;
}
