// lmr-camsim: a camera on a pseudo-terminal, for hosts to talk to without
// hardware. Prints the terminal's path on the first line of its output.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "camsim/camera_model.h"
#include "camsim/pty_server.h"
#include "lumora_build_config.h"

namespace {

// Points at the server only while Run() is active. A signal handler gets no argument of its own,
// so this global is its one way to reach the server; null means there is nothing to stop.
lmr::camsim::CPtyServer* gServer = nullptr;

// Does nothing but ask the server to stop. The signal also makes a waiting poll() in Run() fail
// with EINTR, and the loop then tests bStop_ again. main() so returns normally and the server's
// destructor can remove the link.
void OnSignal(int) {
    if (gServer) gServer->Stop();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lmr::camsim;
    CLI::App app{
        "lmr-camsim: a camera model served on a pseudo-terminal.\n"
        "Prints the terminal's path (the slave side) on its first output line; a host opens\n"
        "that path as its serial port, e.g. LMR_COM2=<path> makes it COM2. The camera starts\n"
        "asleep at 19200 baud and must be woken with 0x00, as after being switched on.",
        "lmr-camsim"};
    app.set_version_flag("--version", "lmr-camsim " LMR_TOOL_VERSION);
    CameraConfig config;
    PtyServerOptions options;
    std::string pictures;
    int samples = 3;
    std::string guardText;
    std::string formText = "fixed";
    bool awake = false;
    uint64_t seed = 1;
    std::vector<std::string> faults;
    double rxLoss = 0, rxCorrupt = 0, txLoss = 0, txCorrupt = 0, strayRate = 0;
    double rxFlip = 0, txFlip = 0, flip = 0;

    app.add_option("--pictures", pictures,
                   "Folder of JPEG pictures to serve (name order); pictures without a "
                   "picture-information block get one. Default: generated sample pictures")
        ->check(CLI::ExistingDirectory);
    app.add_option("--samples", samples, "Number of generated sample pictures (without --pictures)")
        ->check(CLI::Range(0, 99))
        ->capture_default_str();
    app.add_option(
           "--type", config.sCameraType,
           "Camera-type text of register 27: QA70, QA64, QA48, FUPLOAD, QA31, QA27, \"QA9 \", "
           "QA57 or any other text")
        ->capture_default_str();
    app.add_option("--maker", config.sMakerText, "Maker text of register 48")
        ->default_str(LMR_MAKER_NAME);
    app.add_option("--guard", guardText,
                   "Upload guard value the camera expects in register 32 (decimal or 0x hex)")
        ->default_str(std::to_string(static_cast<unsigned long>(LMR_UPLOAD_GUARD)));
    app.add_option("--top-speed", config.nTopBaud,
                   "Highest line speed accepted; faster ones are refused with 0x15")
        ->check(CLI::IsMember({9600, 19200, 38400, 57600, 115200, 230400}))
        ->capture_default_str();
    app.add_option("--link", options.sLinkPath,
                   "Make a symbolic link at this path to the terminal (removed on exit; an "
                   "existing file that is not a link is never replaced)");
    app.add_flag("--pace", options.bPace,
                 "Bytes take their line time at the agreed speed, in both directions");
    app.add_flag("-v,--verbose", options.bVerbose, "Report every packet and event on stderr");
    app.add_flag("--awake", awake, "Start awake instead of asleep");
    app.add_option("--sleep-after", config.nSleepAfterMs,
                   "Fall asleep after this many idle ms (0: never)")
        ->capture_default_str();
    app.add_option("--wake-delay", config.nWakeDelayMs,
                   "ms from the wake-up byte to the answer 0x15")
        ->capture_default_str();
    app.add_option("--response-delay", config.nResponseDelayUs,
                   "Microseconds from a packet's last byte to the answer")
        ->capture_default_str();
    app.add_option("--completion", config.nCompletionMs,
                   "ms from an action's acknowledgement to 0x05")
        ->capture_default_str();
    app.add_option("--busy", config.nBusyMs, "ms after an action during which register 18 reads 0")
        ->capture_default_str();
    app.add_option("--packet-timeout", config.nPacketTimeoutMs,
                   "ms of silence after which an incomplete packet is refused with 0x15")
        ->capture_default_str();
    app.add_option("--packet-size", config.nDataPacketSize,
                   "Data bytes per packet of a variable-length read (1 to 4096)")
        ->check(CLI::Range(1, 4096))
        ->capture_default_str();
    app.add_flag("--empty-last-packet", config.bEmptyLastPacket,
                 "End every object with an empty 0x03 packet");
    app.add_option("--capacity", config.nCapacity, "Pictures the camera has room for")
        ->capture_default_str();
    app.add_option("--info-form", formText,
                   "Picture-information block of new pictures: fixed or variable")
        ->check(CLI::IsMember({"fixed", "variable"}))
        ->capture_default_str();
    app.add_option("--save-uploads", options.sSaveUploadsDir,
                   "Also write every uploaded picture into this folder")
        ->check(CLI::ExistingDirectory);
    app.add_option("--seed", seed, "Seed of the random faults")->capture_default_str();
    app.add_option("--rx-loss", rxLoss, "Chance that a byte from the host is lost")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--rx-corrupt", rxCorrupt, "Chance that a byte from the host is damaged")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--tx-loss", txLoss, "Chance that a byte to the host is lost")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--tx-corrupt", txCorrupt, "Chance that a byte to the host is damaged")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--rx-flip", rxFlip, "Chance that one bit of a byte from the host flips")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--tx-flip", txFlip, "Chance that one bit of a byte to the host flips")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--flip", flip,
                   "Chance that one bit of a byte flips, both directions (a noisy line)")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--stray-rate", strayRate, "Chance that an answer is preceded by a stray byte")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option(
        "--fault", faults,
        "Scripted fault KIND[:COUNT]@TRIGGER:N[/TYPE.REGISTER], repeatable. KIND: silence, "
        "nak, stray, sleep, reset, corrupt, drop, pair (two data bytes changed so that the "
        "checksum stays right). TRIGGER: cmd (n-th command packet, "
        "optionally only of packet TYPE for REGISTER), out (n-th data packet sent), in "
        "(n-th upload packet received). E.g. silence:3@cmd:5, corrupt@out:2, "
        "nak:2@cmd:1/1.10");
    CLI11_PARSE(app, argc, argv);

    if (!guardText.empty()) {
        char* end = nullptr;
        unsigned long long v = std::strtoull(guardText.c_str(), &end, 0);
        if (!end || *end != '\0' || v > 0xFFFFFFFFull) {
            std::fprintf(stderr, "lmr-camsim: bad --guard value '%s'\n", guardText.c_str());
            return 2;
        }
        config.nUploadGuard = static_cast<uint32_t>(v);
        config.bUploadGuardSet = true;
    }
    config.bLineTiming = options.bPace;
    config.bStartAsleep = !awake;
    config.eCaptureForm = formText == "variable" ? InfoForm::kVariable : InfoForm::kFixed;

    CPictureStore store;
    if (!pictures.empty()) {
        AdoptContext context;
        context.sCameraType = config.sCameraType;
        context.sSerial = config.sSerial;
        context.sVersion = config.sVersion;
        context.lTimeDate = config.lClockBase;
        context.eForm = config.eCaptureForm;
        std::string error;
        std::vector<std::string> skipped;
        if (!store.LoadDirectory(pictures, context, &error, &skipped)) {
            std::fprintf(stderr, "lmr-camsim: %s\n", error.c_str());
            return 1;
        }
        for (const std::string& s : skipped)
            std::fprintf(stderr, "lmr-camsim: skipped %s\n", s.c_str());
    } else {
        store = CPictureStore::Samples(config.sCameraType, samples);
    }
    CCameraModel model(config, std::move(store));

    CFaultPlan& plan = model.Faults();
    plan.SetSeed(seed);
    plan.rxRates = {rxLoss, rxCorrupt, flip > 0 ? flip : rxFlip};
    plan.txRates = {txLoss, txCorrupt, flip > 0 ? flip : txFlip};
    plan.dStrayRate = strayRate;
    for (const std::string& f : faults) {
        std::string error;
        if (!plan.AddFromText(f, &error)) {
            std::fprintf(stderr, "lmr-camsim: %s\n", error.c_str());
            return 2;
        }
    }
    if (options.bVerbose)
        model.SetTrace([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });

    CPtyServer server(model, options);
    std::string error;
    if (!server.Open(&error)) {
        std::fprintf(stderr, "lmr-camsim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", server.SlavePath().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "lmr-camsim: camera %s with %zu picture(s) on %s%s%s\n",
                 config.sCameraType.c_str(), model.Store().Count(), server.SlavePath().c_str(),
                 options.sLinkPath.empty() ? "" : ", linked from ", options.sLinkPath.c_str());

    gServer = &server;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    int rc = server.Run();
    gServer = nullptr;
    return rc;
}
