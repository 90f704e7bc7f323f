// Debug trace hook of the rotate-file operation. It does nothing in the
// library as built; no result depends on it.
#pragma once

namespace lmr::jpegxform {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline void
Trace(const char* /*format*/, ...) {
}

}  // namespace lmr::jpegxform
