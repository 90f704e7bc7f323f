// What changed, for every page that listens: each event is one JSON text
// with a rising number; a listener asks for the events after the last it saw.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace lmr_gallery {

class EventHub {
  public:
    void Publish(std::string json);
    // Waits up to `ms` for events after `after`, stores them and moves
    // `after` on; false once the hub is closed and every event was taken. A listener so slow that
    // events it did not see were dropped gets a "resync" event first.
    bool Wait(uint64_t& after, std::vector<std::string>& out, int ms);
    uint64_t Last() const;
    void Close();

  private:
    static constexpr size_t kKept = 2048;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> events;  // the last kKept, ending with number nLast
    uint64_t nLast = 0;
    bool bClosed = false;
};

}  // namespace lmr_gallery
