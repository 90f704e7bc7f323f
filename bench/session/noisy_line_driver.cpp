// Downloads pictures again and again from the camera on COM2 over a line that
// damages bytes, and counts what came home: identical to the reference
// copies, a clean failure, or different bytes reported as success (silent
// corruption). Also the slowest call.
//
//   lmr-bench-noisy-line REFERENCE_DIR DOWNLOADS [BAUD] [verify]
//
// REFERENCE_DIR holds pictNNNN.jpg, the camera's pictures as stored.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lumora/globalmem.h"
#include "lumora/lumora.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<unsigned char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s REFERENCE_DIR DOWNLOADS [BAUD] [verify]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int downloads = std::atoi(argv[2]);
    const long baud = argc > 3 ? std::atol(argv[3]) : 115200;
    // Looked up, so that the driver also runs over a library without it.
    if (argc > 4 && std::strcmp(argv[4], "verify") == 0) {
        auto* verify =
            reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "lmr_set_download_verify"));
        if (verify == nullptr) {
            std::fprintf(stderr, "this library has no verifying reads\n");
            return 2;
        }
        verify(1);
    }
    int16_t r = LMR_OpenCamera(2, baud);
    for (int i = 0; r != LMR_OK && i < 5; ++i) r = LMR_OpenCamera(2, baud);
    if (r != LMR_OK) {
        std::fprintf(stderr, "open failed: %d\n", r);
        return 1;
    }
    int count = -1;
    for (int i = 0; count < 1 && i < 5; ++i) count = LMR_GetNumberPicturesTaken();
    if (count < 1) {
        std::fprintf(stderr, "no picture count\n");
        return 1;
    }
    std::vector<std::vector<unsigned char>> reference(count + 1);
    for (int n = 1; n <= count; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/pict%04d.jpg", n);
        reference[n] = ReadAll(dir + name);
    }
    int identical = 0, failed = 0, silent = 0;
    double slowest = 0, total = 0;
    for (int i = 0; i < downloads; ++i) {
        const int n = 1 + i % count;
        void* block = nullptr;
        const auto start = Clock::now();
        r = LMR_GetPicture_Memory(static_cast<int16_t>(n), 0, &block, nullptr);
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        total += s;
        if (s > slowest) slowest = s;
        if (r != LMR_OK) {
            ++failed;
            if (!LMR_IsCameraOpen()) LMR_OpenCamera(2, baud);
            continue;
        }
        const size_t size = GlobalSize(block);
        const auto* p = static_cast<const unsigned char*>(GlobalLock(block));
        const bool same =
            size == reference[n].size() && std::memcmp(p, reference[n].data(), size) == 0;
        GlobalUnlock(block);
        GlobalFree(block);
        if (same) {
            ++identical;
        } else {
            ++silent;
            std::printf("silent corruption: picture %d, download %d\n", n, i + 1);
        }
    }
    LMR_CloseCamera();
    std::printf(
        "%d downloads: %d identical, %d clean failures, %d silent corruptions; "
        "slowest call %.1f s, mean %.2f s\n",
        downloads, identical, failed, silent, slowest, total / downloads);
    return silent == 0 ? 0 : 3;
}
