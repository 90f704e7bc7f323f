// Uploads one picture file to the camera on a port and reports, as
// "key value" lines, how long each stage of the call took: the checks before
// the stream, the stream itself (from the first progress report, which comes
// with the first packet, to the last), and the completion and readiness
// waits after it.
//
//   lmr-bench-upload FILE [PORT] [BAUD]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lumora/lumora.h"

namespace {

using Clock = std::chrono::steady_clock;
std::vector<Clock::time_point> g_reports;

void LMR_CALL Record(int16_t) {
    g_reports.push_back(Clock::now());
}

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: lmr-bench-upload FILE [PORT] [BAUD]\n");
        return 2;
    }
    const int16_t port = static_cast<int16_t>(argc > 2 ? std::atoi(argv[2]) : 0);
    const long baud = argc > 3 ? std::atol(argv[3]) : 0;

    const Clock::time_point opening = Clock::now();
    int16_t rc = LMR_OpenCamera(port, baud);
    if (rc != LMR_OK) {
        std::fprintf(stderr, "lmr-bench-upload: opening the camera: %d\n", rc);
        return 1;
    }
    tagCONNECTIONINFO connection{};
    LMR_GetConnectionInfo(&connection);
    const Clock::time_point start = Clock::now();
    g_reports.reserve(4096);
    rc = LMR_SetPicture_File(argv[1], Record);
    const Clock::time_point end = Clock::now();
    LMR_CloseCamera();
    if (rc != LMR_OK || g_reports.empty()) {
        std::fprintf(stderr, "lmr-bench-upload: uploading %s: %d\n", argv[1], rc);
        return 1;
    }
    std::printf("baud %ld\n", static_cast<long>(connection.lBaudRate));
    std::printf("open_s %.3f\n", Seconds(opening, start));
    std::printf("call_s %.3f\n", Seconds(start, end));
    std::printf("before_stream_s %.3f\n", Seconds(start, g_reports.front()));
    std::printf("stream_s %.3f\n", Seconds(g_reports.front(), g_reports.back()));
    std::printf("after_stream_s %.3f\n", Seconds(g_reports.back(), end));
    // One report per packet read from the file, the empty last one included.
    std::printf("reports %zu\n", g_reports.size());
    return 0;
}
