// The library's debug trace: the failure points and the serial line report
// here. Nothing is formatted, and no argument is evaluated, unless a host has
// set a trace sink (lmr_set_trace in lumora/trace.h); no result depends on it.
#pragma once

#include <atomic>
#include <cstddef>

namespace lmr::trace {

using Sink = void (*)(void* context, const char* line);

namespace detail {
extern std::atomic<Sink> g_sink;
}

inline bool On() {
    return detail::g_sink.load(std::memory_order_relaxed) != nullptr;
}

// Installs the sink (nullptr turns the trace off).
void SetSink(Sink sink, void* context);

// One line: the milliseconds since the sink was set, then the text (a
// trailing newline is dropped).
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void Write(const char* format, ...);

// One line about bytes on the line: "<what> <count> bytes: 1B 43 ..." with at
// most the first 64 bytes shown.
void Bytes(const char* what, const void* data, size_t count);

}  // namespace lmr::trace

// printf-style; the arguments are evaluated only while a sink is set.
#define Trace(...) (::lmr::trace::On() ? ::lmr::trace::Write(__VA_ARGS__) : void())
