// Serves a camera model on a pseudo-terminal in real time: the host opens
// the slave side as its serial port; the server reads the host's bytes from
// the master, hands them to the model, and writes the model's answers back,
// paced at the line speed when asked. The host port's speed is read from the
// slave's settings, so a host that talks at the wrong speed gets garbage, as
// on a real line.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "camsim/camera_model.h"

namespace lmr::camsim {

struct PtyServerOptions {
    std::string sLinkPath;        // a symbolic link to the slave, made and removed by the server
    bool bPace = false;           // bytes take their line time in both directions
    bool bVerbose = false;        // packets and events to stderr
    std::string sSaveUploadsDir;  // every stored upload is also written here
};

class CPtyServer {
  public:
    CPtyServer(CCameraModel& model, const PtyServerOptions& options);
    ~CPtyServer();

    // Opens the pseudo-terminal and makes the link; false with a reason.
    bool Open(std::string* error);
    const std::string& SlavePath() const { return sSlavePath_; }
    // Serves until Stop() or a signal; returns 0, or 1 after an I/O error.
    int Run();
    void Stop() { bStop_ = true; }

  private:
    uint64_t NowMicros() const;
    void PollHostRate(uint64_t now);

    CCameraModel& model_;
    PtyServerOptions options_;
    int nMaster_ = -1;
    int nSlave_ = -1;
    std::string sSlavePath_;
    bool bLinked_ = false;
    std::atomic<bool> bStop_{false};
    uint64_t nStart_ = 0;
};

}  // namespace lmr::camsim
