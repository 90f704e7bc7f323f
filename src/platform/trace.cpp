#include "platform/trace.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/tick_source.h"
#include "platform/win32.h"

namespace lmr::trace {
namespace detail {
std::atomic<Sink> g_sink{nullptr};
}

namespace {

void* g_context = nullptr;
DWORD g_start = 0;

void Emit(std::string line) {
    const Sink sink = detail::g_sink.load(std::memory_order_relaxed);
    if (sink == nullptr) return;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    char stamp[24];
    std::snprintf(stamp, sizeof stamp, "%8lu ms  ",
                  static_cast<unsigned long>(GetTickCount() - g_start));
    sink(g_context, (stamp + line).c_str());
}

}  // namespace

void SetSink(Sink sink, void* context) {
    detail::g_sink.store(nullptr, std::memory_order_relaxed);
    g_context = context;
    g_start = GetTickCount();
    detail::g_sink.store(sink, std::memory_order_relaxed);
}

void Write(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    Emit(buffer);
}

void Bytes(const char* what, const void* data, size_t count) {
    constexpr size_t kShown = 64;
    std::string line =
        std::string(what) + " " + std::to_string(count) + " byte" + (count == 1 ? "" : "s");
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (count > 0 && bytes != nullptr) {
        line += ":";
        char hex[4];
        for (size_t i = 0; i < count && i < kShown; ++i) {
            std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
            line += hex;
        }
        if (count > kShown) line += " ...";
    }
    Emit(std::move(line));
}

}  // namespace lmr::trace
