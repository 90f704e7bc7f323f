// lmr camera gallery: the gallery (tools/lmr/gallery) as a camera command,
// on the run's port and connection.
#include <cstdio>

#include "camera_commands.h"
#include "gallery/gallery.h"

namespace lmr_cli {
namespace {

class GalleryCommand : public Command {
  public:
    void Define(CLI::App& app) override { DefineGalleryOptions(app, options); }
    bool Validate(std::string& why) override { return ValidateGalleryOptions(options, why); }
    bool NeedsCamera() const override { return false; }
    bool Run(CameraRun& run) override {
        return RunGallery(options, {[&run] { return run.Open(); }, [&run] { run.Close(); },
                                    [&run](int n) { return run.PortLabel(n); }});
    }

  private:
    GalleryOptions options;
};

}  // namespace

std::unique_ptr<Command> MakeGalleryCommand() {
    return std::make_unique<GalleryCommand>();
}

}  // namespace lmr_cli
