// lmr camera gallery: the camera's pictures in a browser, served by lmr on
// the loopback address until Ctrl-C or the page's "Close camera".
#pragma once
#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace lmr_cli {

struct GalleryOptions {
    std::string listen;  // ADDR:PORT as given
    std::string host = "127.0.0.1";
    int nPort = 0;  // 0: a free port
    std::string into = ".";
    std::string pattern;  // as sync's --filename
    bool bOpen = false;
};

void DefineGalleryOptions(CLI::App& app, GalleryOptions& options);
// Checks that need no camera; false with the reason (a usage error).
bool ValidateGalleryOptions(GalleryOptions& options, std::string& why);

// The camera command's own connection steps, run on the gallery's worker.
struct GalleryCamera {
    std::function<bool()> open;
    std::function<void()> close;
    std::function<std::string(int)> portLabel;
};

// Serves until Ctrl-C or the page closes the camera; false when the server
// could not start or the camera could not be opened.
bool RunGallery(const GalleryOptions& options, const GalleryCamera& camera);

}  // namespace lmr_cli
