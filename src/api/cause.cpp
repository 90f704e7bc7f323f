// The library-internal accessor that lets lmr say why a call failed.
#include "lumora/cause.h"

#include <cstring>
#include <string>

#include "platform/status.h"

extern "C" LMR_API int LMR_CALL lmr_failure_cause(char* text, int size) {
    if (text == nullptr && size != 0) return -1;
    try {
        const lmr::Status& last = lmr::LastFailure();
        std::string line = last.ok() ? std::string() : last.Describe();
        if (size > 0) {
            size_t n = line.size() < static_cast<size_t>(size - 1) ? line.size()
                                                                   : static_cast<size_t>(size - 1);
            std::memcpy(text, line.data(), n);
            text[n] = '\0';
        }
        return static_cast<int>(line.size());
    } catch (...) {
        if (size > 0) text[0] = '\0';
        return 0;
    }
}
