// In-process timings of the two conversions on the large test photograph.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lumora/lumora.h"
#include "platform/win32.h"

namespace {

// The size in the name matters to the code: both benchmarks hard-code 5120 x 2880 in their item
// counts, so another picture needs those changed too.
const std::string kPhoto = std::string(LMR_TESTIMAGES_DIR) + "/photo-5120x2880-420.jpg";

void BM_ConvertFile(benchmark::State& state) {
    if (!std::filesystem::exists(kPhoto)) return state.SkipWithError("test photograph absent");
    const std::string out = (std::filesystem::temp_directory_path() / "lmr-bench.bmp").string();
    for (auto _ : state) {
        if (LMR_Convert_File(kPhoto.c_str(), out.c_str(), nullptr) != LMR_OK)
            return state.SkipWithError("conversion failed");
    }
    std::filesystem::remove(out);
    // Items are pixels, 5120 * 2880 = 14,745,600 per conversion, so the reported rate is pixels
    // per second.
    state.SetItemsProcessed(state.iterations() * 5120 * 2880);
}
BENCHMARK(BM_ConvertFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertMemory(benchmark::State& state) {
    std::ifstream in(kPhoto, std::ios::binary);
    if (!in) return state.SkipWithError("test photograph absent");
    // The file is read and copied into the global block before the loop, so disk time stays out of
    // this figure, unlike in BM_ConvertFile.
    const std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
    HGLOBAL src = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(src), bytes.data(), bytes.size());
    GlobalUnlock(src);
    for (auto _ : state) {
        void* out = nullptr;
        if (LMR_Convert_Memory(src, &out, nullptr) != LMR_OK)
            return state.SkipWithError("conversion failed");
        // Each successful conversion hands over a new block that the caller owns. Freeing it here
        // is part of the timed work, and without it every iteration would leak a whole bitmap.
        GlobalFree(out);
    }
    GlobalFree(src);
    state.SetItemsProcessed(state.iterations() * 5120 * 2880);
}
BENCHMARK(BM_ConvertMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
