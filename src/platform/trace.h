// The library's debug trace hook: the failure points call it with a text
// and its values. It does nothing in the library as built; no result
// depends on it.
#pragma once

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline void
Trace(const char* /*format*/, ...) {
}
