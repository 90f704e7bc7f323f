// In-process timings of the engine's passes on the large photograph, beside
// jpegtran on the same file in the same run:
//   BM_IndexPass      ljt_open (header parse and index pass)
//   BM_WriteRotate90  fetch, transform and encode of every MCU (view of a parsed context)
//   BM_EngineRotate90 both, through the buffered file streams, as a host runs it
//   BM_JpegtranRotate90 the jpegtran process (-rotate 90 -perfect)
// With LMR_BENCH_PICTURES naming a folder that make_pictures.sh filled, the
// first two also run on each of its pictures (each sampling and greyscale,
// 1 MP, small, edge path), as BM_IndexPass/NAME and BM_WriteRotate90/NAME.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "io/counting_output_stream.h"
#include "io/file_streams.h"
#include "io/mem_input_stream.h"
#include "engine/ljt_engine.h"

namespace {

// A non-empty environment variable wins over the build-time macro of the same name; the quoted
// name is the variable, the bare one the macro's folder. An empty variable counts as unset.
std::string Photo() {
    const char* env = std::getenv("LMR_TESTIMAGES_DIR");
    return std::string(env && *env ? env : LMR_TESTIMAGES_DIR) + "/photo-5120x2880-420.jpg";
}

// A file that cannot be opened gives an empty vector rather than an error, which is why the
// callers test for empty before timing anything.
std::vector<uint8_t> Load(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
}

// The file is read before the loop, so disk time stays out of the result. Each round needs a new
// stream to start again at the first byte, while one context serves all rounds.
void IndexPass(benchmark::State& state, const std::string& picture) {
    auto data = Load(picture);
    if (data.empty()) return state.SkipWithError("picture missing");
    auto ctx = std::make_unique<LjtContext>();
    for (auto _ : state) {
        CMemInputStream in(data.data(), static_cast<unsigned>(data.size()));
        if (ljt_open(ctx.get(), &in, 0, nullptr, 4, nullptr) != LJT_OK)
            return state.SkipWithError("open");
        // Pairs with the open of the same round, so the context can be opened again; its cost is
        // part of the timed round.
        ljt_release(ctx.get());
    }
    // Throughput is counted in compressed input bytes: 10 rounds over a 3,000,000-byte file report
    // 30,000,000. The casts keep the product in 64 bits.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
void BM_IndexPass(benchmark::State& state) {
    IndexPass(state, Photo());
}
BENCHMARK(BM_IndexPass)->Unit(benchmark::kMillisecond);

// The index pass runs once, outside the loop, so only the writing is timed. The stream and the
// parsed context must stay alive throughout, because the view fetches its source data through
// them.
void WriteRotate90(benchmark::State& state, const std::string& picture) {
    auto data = Load(picture);
    if (data.empty()) return state.SkipWithError("picture missing");
    CMemInputStream in(data.data(), static_cast<unsigned>(data.size()));
    auto ctx = std::make_unique<LjtContext>();
    auto view = std::make_unique<LjtContext>();
    if (ljt_open(ctx.get(), &in, 0, nullptr, 4, nullptr) != LJT_OK)
        return state.SkipWithError("open");
    ljt_transform(ctx.get(), LJT_OP_ROT_90_CW, view.get());
    ljt_enable_edge_fix(view.get());
    for (auto _ : state) {
        CCountingOutputStream out;
        if (ljt_write_scan(view.get(), &out, nullptr, 4, nullptr) != LJT_OK)
            return state.SkipWithError("write");
        // Using the final position keeps the compiler from treating the written output as unused.
        benchmark::DoNotOptimize(out.Tell());
    }
    ljt_release(ctx.get());
}
void BM_WriteRotate90(benchmark::State& state) {
    WriteRotate90(state, Photo());
}
BENCHMARK(BM_WriteRotate90)->Unit(benchmark::kMillisecond);

// The passes on every picture of LMR_BENCH_PICTURES.
void RegisterPictures() {
    const char* dir = std::getenv("LMR_BENCH_PICTURES");
    if (!dir || !*dir) return;
    std::vector<std::filesystem::path> pictures;
    std::error_code ec;
    // With the error code overload a folder that cannot be opened yields an empty range instead of
    // an exception, so no picture is registered.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().extension() == ".jpg") pictures.push_back(e.path());
    // Directory order is unspecified; sorting keeps the report's order the same from run to run.
    std::sort(pictures.begin(), pictures.end());
    for (const auto& p : pictures) {
        // The stem drops folder and extension: /x/small.jpg becomes BM_IndexPass/small.
        const std::string name = p.stem().string(), path = p.string();
        benchmark::RegisterBenchmark(("BM_IndexPass/" + name).c_str(), IndexPass, path)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_WriteRotate90/" + name).c_str(), WriteRotate90, path)
            ->Unit(benchmark::kMillisecond);
    }
}

void BM_EngineRotate90(benchmark::State& state) {
    // The process id keeps two runs at the same time from writing to one file.
    const std::string out = "/tmp/ljt_bench_" + std::to_string(getpid()) + ".jpg";
    auto src = std::make_unique<LjtContext>();
    auto view = std::make_unique<LjtContext>();
    for (auto _ : state) {
        CFileInputStream in;
        CFileOutputStream os;
        if (!in.Open(Photo().c_str(), CAMFILE_READ).ok())
            return state.SkipWithError("photograph missing");
        if (!os.Open(out.c_str(), CAMFILE_READWRITE | CAMFILE_CREATE).ok())
            return state.SkipWithError("output");
        // Setting 2 serves the sequential index pass; 0 is set afterwards for the scattered reads
        // while writing.
        in.SetReadBuffer(2);
        if (ljt_open(src.get(), &in, 0, nullptr, 4, nullptr) != LJT_OK)
            return state.SkipWithError("open");
        in.SetReadBuffer(0);
        // As the rotate-file operation and lmr-bench-ljt-rotate run it.
        in.EnableBlockCache_v(2u << 20);
        ljt_transform(src.get(), LJT_OP_ROT_90_CW, view.get());
        ljt_enable_edge_fix(view.get());
        // The start-of-image marker is written by hand. Tables and frame header must then precede
        // the scan that depends on them, and the end marker comes last.
        os.PutByte(0xFF);
        os.PutByte(0xD8);
        ljt_write_dqt(view.get(), &os);
        ljt_write_sof(view.get(), &os);
        ljt_write_dht(view.get(), &os);
        ljt_write_dri(view.get(), &os);
        ljt_write_scan(view.get(), &os, nullptr, 4, nullptr);
        ljt_write_eoi(view.get(), &os);
        ljt_release(src.get());
        // Closing is inside the timed round, since buffered bytes may reach the file only here,
        // and a failed write may show only now.
        if (!os.Close().ok()) return state.SkipWithError("output");
    }
    unlink(out.c_str());
}
BENCHMARK(BM_EngineRotate90)->Unit(benchmark::kMillisecond);

void BM_JpegtranRotate90(benchmark::State& state) {
    const std::string out = "/tmp/ljt_bench_jt_" + std::to_string(getpid()) + ".jpg";
    // With -perfect jpegtran fails if partial edge blocks cannot be turned. At 5120x2880 with
    // 16x16 MCUs the photograph is exactly 320 by 180 MCUs, so it passes.
    const std::string cmd = "jpegtran -rotate 90 -perfect -outfile " + out + " " + Photo();
    // The time includes starting a shell and the process. The child's work appears in wall time,
    // not in this process's CPU time.
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) return state.SkipWithError("jpegtran failed");
    unlink(out.c_str());
}
BENCHMARK(BM_JpegtranRotate90)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before the run, which sees only benchmarks registered by then.
    RegisterPictures();
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so whatever remains is a mistyped argument and
    // ends the program.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
