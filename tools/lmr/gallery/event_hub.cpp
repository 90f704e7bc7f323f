/*
 * Numbers JSON events and hands them to waiting listeners, each of which holds its own position.
 * Publishing and closing change the shared state under one mutex and wake the waiters after
 * releasing it. A wait that times out on an open hub returns true with nothing added.
 */
#include "event_hub.h"

#include <chrono>

namespace lmr_gallery {

void EventHub::Publish(std::string json) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(json));
        if (events.size() > kKept) events.pop_front();
        ++nLast;
    }
    changed.notify_all();
}

bool EventHub::Wait(uint64_t& after, std::vector<std::string>& out, int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return bClosed || nLast > after; });
    // What came before the close is still delivered.
    if (nLast <= after) return !bClosed;
    // With 3000 published and 2048 kept, the oldest kept is 953: a listener at 10 gets the resync,
    // then 953 to 3000.
    const uint64_t first = nLast - events.size() + 1;
    if (after + 1 < first) {
        out.push_back("{\"type\":\"resync\"}");
        after = first - 1;
    }
    for (uint64_t n = after + 1; n <= nLast; ++n)
        out.push_back(events[static_cast<size_t>(n - first)]);
    after = nLast;
    return true;
}

uint64_t EventHub::Last() const {
    std::lock_guard<std::mutex> lock(mutex);
    return nLast;
}

void EventHub::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        bClosed = true;
    }
    changed.notify_all();
}

}  // namespace lmr_gallery
