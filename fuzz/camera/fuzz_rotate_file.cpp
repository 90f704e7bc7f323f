// Hostile files through LMR_RotateFile: the segment walk, the thumbnails and
// the picture-information rewrite of the whole-file rotation, into a new
// file and in place.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lumora/lumora.h"

namespace {

std::string ScratchFolder() {
    char pattern[] = "/tmp/lmr-fuzz-rotate-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) std::abort();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Small pictures only: the engine has its own target for large ones.
    if (size < 1 || size > 16384) return 0;
    static const std::string folder = ScratchFolder();
    static const int16_t kAngles[] = {90, 180, 270, 45};
    const int16_t angle = kAngles[data[0] & 3];
    const bool inPlace = (data[0] & 4) != 0;
    ++data;
    --size;
    const std::string source = folder + "/a.jpg";
    const std::string target = folder + "/b.jpg";
    FILE* f = std::fopen(source.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    (void)LMR_RotateFile(source.c_str(), inPlace ? nullptr : target.c_str(), angle, nullptr);
    std::remove(source.c_str());
    std::remove(target.c_str());
    return 0;
}
