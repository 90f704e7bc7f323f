/*
 * Defines and checks the gallery's options, then runs one session. The worker and the HTTP server
 * share an event hub; the address goes to stdout, and the main thread polls until a signal, the
 * page's close request or the worker's own end. The port is bound before the worker starts, so a
 * failed bind returns without starting it. The end has a fixed order too: worker, a short pause,
 * server, then the join of the serving thread.
 */
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "camera_worker.h"
#include "lmr_os.h"
#include "download_files.h"
#include "download_names.h"
#include "event_hub.h"
#include "gallery.h"
#include "gallery_server.h"
#include "request_guard.h"
#include "return_code_names.h"
#include "thumbnail_cache.h"

namespace lmr_cli {

namespace {

namespace fs = std::filesystem;

// Raised in signal context and read by the loop in RunGallery, so it has to be atomic. The first
// interrupt only raises the count, which leaves the orderly close to the main thread.
std::atomic<int> gSignals{0};

#if defined(_WIN32)
bool OnConsoleEvent(bool interrupt) {
    if (!interrupt) return false;
    // fetch_add yields the count before the add, so only the first interrupt returns true.
    return gSignals.fetch_add(1) == 0;  // a second Ctrl-C ends at once
}
void CatchSignals() {
    AddConsoleEventHandler(OnConsoleEvent);
}
#else
void OnSignal(int sig) {
    if (gSignals.fetch_add(1) == 0) return;
    // The default has to be back before the raise, or the signal would only reach this handler
    // again. It is blocked while the handler runs, so the raised one ends the process as the
    // handler returns.
    std::signal(sig, SIG_DFL);  // a second Ctrl-C ends at once
    std::raise(sig);
}
void CatchSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    // Writing to a socket the browser has closed can raise SIGPIPE, whose default action ends the
    // process; ignored, only the write fails.
    std::signal(SIGPIPE, SIG_IGN);
}
#endif

bool Loopback(const std::string& host) {
    return host == "127.0.0.1" || host == "::1" || host == "localhost" ||
           host.rfind("127.", 0) == 0;
}

}  // namespace

void DefineGalleryOptions(CLI::App& app, GalleryOptions& o) {
    app.description(
        "Serve the camera's pictures to a browser: a grid of thumbnails, each picture's\n"
        "information, download, turn, protect, erase, take, settings and upload. The first\n"
        "line printed is the address to open; it carries the session's token. Runs until\n"
        "Ctrl-C or the page's \"Close camera\", and closes the camera either way.");
    app.add_option("--listen", o.listen,
                   "ADDR:PORT to listen on (default 127.0.0.1 and a free port); an address "
                   "that is not loopback opens the camera to the network, with a warning");
    app.add_option("--into", o.into,
                   "Folder the page downloads into (default: the current folder); nothing on "
                   "the page reads or writes elsewhere");
    app.add_option("--filename", o.pattern,
                   "Name pattern of the downloads, as for sync (default %k%n.jpg)");
    app.add_flag("--open", o.bOpen, "Open the address in the desktop's browser");
}

bool ValidateGalleryOptions(GalleryOptions& o, std::string& why) {
    if (o.pattern.empty()) o.pattern = "%k%n.jpg";
    if (!ValidPattern(o.pattern, why)) return false;
    // A pattern such as sub/%n.jpg is refused, and so is one with two dots in a row anywhere.
    if (o.pattern.find('/') != std::string::npos || o.pattern.find("..") != std::string::npos) {
        why = "--filename: the gallery keeps its downloads in the --into folder itself";
        return false;
    }
    if (!o.listen.empty()) {
        std::string host = o.listen, port;
        // The last colon marks a port only if it is also the first: a bare ::1 has two, so it is
        // taken whole as the host, with port 0.
        const size_t colon = o.listen.rfind(':');
        if (o.listen[0] == '[') {  // [::1]:8080
            const size_t close = o.listen.find(']');
            if (close == std::string::npos) {
                why = "--listen " + o.listen + ": no closing ]";
                return false;
            }
            // In [::1]:8080 the bracket closes at index 4, so the host is the 3 characters from 1
            // and the port starts at 6.
            host = o.listen.substr(1, close - 1);
            if (close + 1 < o.listen.size()) {
                if (o.listen[close + 1] != ':') {
                    why = "--listen " + o.listen + ": give ADDR:PORT";
                    return false;
                }
                port = o.listen.substr(close + 2);
            }
        } else if (colon != std::string::npos && o.listen.find(':') == colon) {
            host = o.listen.substr(0, colon);
            port = o.listen.substr(colon + 1);
        }
        // Five digits at most keep p within 99999, so it cannot overflow before the test against
        // 65535. An empty port passes as 0, a free one.
        long p = 0;
        bool ok = port.size() <= 5;
        for (char c : port) {
            ok = ok && c >= '0' && c <= '9';
            if (ok) p = p * 10 + (c - '0');
        }
        if (!ok || p > 65535 || host.empty()) {
            why = "--listen " + o.listen +
                  ": give ADDR:PORT, e.g. 127.0.0.1:8080 (port 0: a free one)";
            return false;
        }
        o.host = host;
        o.nPort = static_cast<int>(p);
    }
    // With an error code these calls do not throw. A folder that does not exist yet passes; only
    // something else under that name is refused.
    std::error_code ec;
    if (fs::exists(o.into, ec) && !fs::is_directory(o.into, ec)) {
        why = "--into " + o.into + " is not a folder";
        return false;
    }
    return true;
}

bool RunGallery(const GalleryOptions& o, const GalleryCamera& camera) {
    using namespace lmr_gallery;
    if (!Loopback(o.host))
        std::fprintf(stderr,
                     "lmr: warning: listening on %s: anyone who can reach this machine and has the "
                     "address with its token can use the camera\n",
                     o.host.c_str());
    std::string cacheDir = DefaultCacheDir();
    std::error_code ec;
    // parent_path drops the last folder, so the uploads lie beside the thumbnails:
    // lumora/thumbnails gives lumora/uploads.
    const std::string uploadDir = cacheDir.empty()
                                      ? (fs::temp_directory_path(ec) / "lumora-uploads").string()
                                      : (fs::path(cacheDir).parent_path() / "uploads").string();
    // The server keeps references to the hub and the worker, so both are declared before it and
    // destroyed after it.
    EventHub events;
    CameraWorker worker(GalleryConfig{o.into, o.pattern, cacheDir},
                        CameraHooks{camera.open, camera.close, camera.portLabel}, events);
    GalleryServer server(worker, events, uploadDir);
    const std::string token = NewToken();
    std::string why;
    const int port = server.Bind(o.host, o.nPort, token, why);
    if (port < 0) {
        ReportProblem("starting the gallery", why);
        return false;
    }
    // An IPv6 address needs brackets in a URL, or its colons would run into the port's.
    const std::string shownHost =
        o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
    const std::string url = "http://" + shownHost + ":" + std::to_string(port) + "/#token=" + token;
    std::printf("%s\n", url.c_str());
    // Output to a pipe is buffered, so without the flush a program reading the address could wait
    // for it until the end.
    std::fflush(stdout);
    std::fprintf(stderr, "lmr: the gallery serves %s; Ctrl-C closes the camera\n",
                 o.into == "." ? "the current folder" : o.into.c_str());

    std::atomic<bool> closeAsked{false};
    // Set before the serving thread starts. It runs on a server thread, so it only sets the flag
    // and leaves the shutdown to the loop below.
    server.onClose = [&closeAsked] { closeAsked = true; };
    // Ctrl-C asks for a clean close here, instead of the cleanup's ending at
    // once; the temporary files go with the command they belong to.
    InstallTemporaryCleanup();
    CatchSignals();
    worker.Start();
    std::thread serving([&server] { server.Serve(); });
    if (o.bOpen && !OpenBrowser(url))
        std::fprintf(stderr, "lmr: could not start xdg-open: open %s in a browser\n", url.c_str());
    // A signal handler may not wake a condition variable, so the loop looks at all three reasons
    // to end every 50 ms.
    while (gSignals == 0 && !closeAsked && !worker.Finished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ReapBrowsers();
    }
    // The running command ends cleanly (a download stops at its next
    // packet), then the camera closes, then the pages are let go.
    worker.Stop();
    // The pages hear that the camera closed before they are let go.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.Stop();
    // The thread uses the server and the worker, so it must have ended before they go out of
    // scope.
    serving.join();
    // The worker's state text tells the outcome: a failed state makes the command return false
    // although the server ran.
    const bool opened = worker.StateJson().find("\"state\":\"failed\"") == std::string::npos;
    if (opened) std::fprintf(stderr, "lmr: the gallery closed the camera\n");
    return opened;
}

}  // namespace lmr_cli
