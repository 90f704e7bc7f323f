// The gallery's HTTP side: the page, what the worker knows, the requests
// that go to the camera, and the events. Every request passes the guard
// first (request_guard.h); changes come by POST only, and name pictures by
// number, never a file.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "camera_worker.h"
#include "event_hub.h"
#include "request_guard.h"

namespace httplib {
class Server;
}

namespace lmr_gallery {

class GalleryServer {
  public:
    GalleryServer(CameraWorker& worker, EventHub& events, std::string uploadDir);
    ~GalleryServer();
    // Binds to host:port (port 0: a free one); the port, or -1 with the reason.
    int Bind(const std::string& host, int port, const std::string& token, std::string& why);
    // Serves until Stop; false when the server could not listen.
    bool Serve();
    void Stop();
    // Called (on a server thread) when the page asks to close the camera.
    std::function<void()> onClose;

  private:
    void Routes();
    std::unique_ptr<httplib::Server> server;
    CameraWorker& worker;
    EventHub& events;
    std::string uploadDir;
    GuardConfig guard;
};

}  // namespace lmr_gallery
