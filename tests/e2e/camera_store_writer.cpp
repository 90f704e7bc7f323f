// Writes a picture store the way lmr-camsim serves it: the pictures into a
// folder that lmr-camsim loads with --pictures, and, loaded back exactly as
// lmr-camsim loads them, every picture and thumbnail object as the camera
// will send it, for comparison with what a host downloads.
//
//   lmr-camera-store DIR COUNT [WIDTH HEIGHT NOISE]
//
// Without a size the camera's default samples are used (the largest about
// 1 MB); with one, COUNT generated pictures of that size.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "camsim/camera_model.h"
#include "camsim/picture_store.h"
#include "camsim/sample_pictures.h"

namespace fs = std::filesystem;
using namespace lmr::camsim;

namespace {

bool Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 6) {
        std::fprintf(stderr, "usage: %s DIR COUNT [WIDTH HEIGHT NOISE]\n", argv[0]);
        return 2;
    }
    const fs::path dir = argv[1];
    const int count = std::atoi(argv[2]);
    const CameraConfig config;  // lmr-camsim's defaults
    CPictureStore made;
    if (argc == 3) {
        made = CPictureStore::Samples(config.sCameraType, count);
    } else {
        for (int i = 1; i <= count; ++i) {
            SamplePictureSpec spec;
            spec.nWidth = std::atoi(argv[3]);
            spec.nHeight = std::atoi(argv[4]);
            spec.nNoise = std::atoi(argv[5]);
            spec.nSeed = static_cast<uint32_t>(i);
            spec.info.sType = config.sCameraType;
            CameraPicture p = MakeSamplePicture(spec);
            StoredPicture s;
            s.picture = std::move(p.picture);
            s.thumbnail = std::move(p.thumbnail);
            made.Add(std::move(s));
        }
    }
    fs::create_directories(dir / "pictures");
    fs::create_directories(dir / "expected");
    for (size_t n = 1; n <= made.Count(); ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "picture%02zu.jpg", n);
        std::string error;
        if (!made.SavePicture(static_cast<int>(n), (dir / "pictures" / name).string(), &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }

    // Loaded back as lmr-camsim --pictures does.
    AdoptContext context;
    context.sCameraType = config.sCameraType;
    context.sSerial = config.sSerial;
    context.sVersion = config.sVersion;
    context.lTimeDate = config.lClockBase;
    context.eForm = config.eCaptureForm;
    CPictureStore served;
    std::string error;
    if (!served.LoadDirectory((dir / "pictures").string(), context, &error) ||
        served.Count() != made.Count()) {
        std::fprintf(stderr, "reloading the pictures failed: %s\n", error.c_str());
        return 1;
    }
    for (size_t n = 1; n <= served.Count(); ++n) {
        const StoredPicture* p = served.Find(static_cast<int>(n));
        if (!Write(dir / "expected" / ("p" + std::to_string(n) + ".jpg"), p->picture) ||
            !Write(dir / "expected" / ("t" + std::to_string(n) + ".jpg"), p->thumbnail)) {
            return 1;
        }
        std::printf("%zu %zu %zu\n", n, p->picture.size(), p->thumbnail.size());
    }
    return 0;
}
