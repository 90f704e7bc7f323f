// Downloads one picture from the camera on COM2 the way a host does and
// reports the throughput against the line's byte rate, with the time between
// data packets (taken from the progress reports, one per packet).
//
//   lmr-bench-download PICTURE [BAUD] [REPEAT]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lumora/globalmem.h"
#include "lumora/lumora.h"

namespace {

using Clock = std::chrono::steady_clock;
std::vector<Clock::time_point> gPackets;
void LMR_CALL OnPacket(int16_t) {
    gPackets.push_back(Clock::now());
}

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PICTURE [BAUD] [REPEAT]\n", argv[0]);
        return 2;
    }
    const int16_t picture = static_cast<int16_t>(std::atoi(argv[1]));
    const long baud = argc > 2 ? std::atol(argv[2]) : 230400;
    const int repeat = argc > 3 ? std::atoi(argv[3]) : 1;

    const auto openStart = Clock::now();
    int16_t r = LMR_OpenCamera(2, baud);
    if (r != LMR_OK) {
        std::fprintf(stderr, "open failed: %d\n", r);
        return 1;
    }
    const double openSeconds = Seconds(openStart, Clock::now());

    // One register round trip: the frame's readiness read and the count read.
    const auto countStart = Clock::now();
    const int16_t count = LMR_GetNumberPicturesTaken();
    const double roundTrip = Seconds(countStart, Clock::now()) / 2;
    if (count < picture) {
        std::fprintf(stderr, "the camera holds %d pictures\n", count);
        return 1;
    }

    const double lineBytesPerSecond = baud / 10.0;
    double best = 0;
    size_t size = 0;
    std::vector<double> gaps;
    for (int i = 0; i < repeat; ++i) {
        gPackets.clear();
        void* block = nullptr;
        const auto start = Clock::now();
        r = LMR_GetPicture_Memory(picture, 0, &block, OnPacket);
        const auto end = Clock::now();
        if (r != LMR_OK) {
            std::fprintf(stderr, "download failed: %d\n", r);
            LMR_CloseCamera();
            return 1;
        }
        size = GlobalSize(block);
        GlobalFree(block);
        const double rate = size / Seconds(start, end);
        best = std::max(best, rate);
        for (size_t k = 1; k < gPackets.size(); ++k)
            gaps.push_back(Seconds(gPackets[k - 1], gPackets[k]));
        std::printf("run %d: %zu bytes in %.3f s, %.0f B/s\n", i + 1, size, Seconds(start, end),
                    rate);
    }
    LMR_CloseCamera();

    std::sort(gaps.begin(), gaps.end());
    const double medianGap = gaps.empty() ? 0 : gaps[gaps.size() / 2];
    const double packetLine = (4096 + 6) / lineBytesPerSecond;  // one full data packet on the wire
    std::printf("open %.2f s; register round trip %.1f ms\n", openSeconds, roundTrip * 1000);
    std::printf(
        "data packets: %zu, median %.1f ms apart; a 4102-byte packet takes %.1f ms on the line\n",
        gPackets.size(), medianGap * 1000, packetLine * 1000);
    std::printf("per-packet turnaround (gap - line time): %.1f ms\n",
                (medianGap - packetLine) * 1000);
    std::printf("throughput: %.0f payload B/s over %.0f line B/s = %.3f\n", best,
                lineBytesPerSecond, best / lineBytesPerSecond);
    return 0;
}
