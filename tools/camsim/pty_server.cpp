/*
 * Connects a camera model to a pseudo-terminal. Open() creates the terminal, sets it up and makes
 * the optional link; it must succeed before Run() is called. Run() is a single loop that moves the
 * model's output to the master side, waits for input or the next model event, and passes received
 * bytes to the model. The model is handed the time in microseconds since Open() with these calls.
 * The destructor undoes whatever part of Open() was completed.
 */
#include "camsim/pty_server.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace lmr::camsim {

namespace {

// The B constants are codes that need not equal the rate. Unknown ones give 0, which
// PollHostRate() ignores.
int BaudOf(speed_t speed) {
    switch (speed) {
        case B300:
            return 300;
        case B600:
            return 600;
        case B1200:
            return 1200;
        case B2400:
            return 2400;
        case B4800:
            return 4800;
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        case B230400:
            return 230400;
        default:
            return 0;
    }
}

}  // namespace

CPtyServer::CPtyServer(CCameraModel& model, const PtyServerOptions& options)
    : model_(model), options_(options) {}

CPtyServer::~CPtyServer() {
    if (bLinked_) {
        // Remove the link only while it still points at our terminal.
        char target[4096];
        // readlink() adds no terminating NUL, so one byte of the buffer is kept free for it.
        ssize_t n = readlink(options_.sLinkPath.c_str(), target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            if (sSlavePath_ == target) unlink(options_.sLinkPath.c_str());
        }
    }
    if (nSlave_ >= 0) close(nSlave_);
    if (nMaster_ >= 0) close(nMaster_);
}

// Uses the monotonic clock, so setting the system time does not disturb the model's delays.
uint64_t CPtyServer::NowMicros() const {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t t =
        static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
    return t - nStart_;
}

bool CPtyServer::Open(std::string* error) {
    // Takes the reason from errno, so it has to be called before anything else can change it.
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + std::strerror(errno);
        return false;
    };
    // O_NOCTTY keeps the new terminal from becoming the process's controlling terminal.
    nMaster_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (nMaster_ < 0) return fail("cannot open a pseudo-terminal");
    if (grantpt(nMaster_) != 0 || unlockpt(nMaster_) != 0)
        return fail("cannot unlock the pseudo-terminal");
    const char* name = ptsname(nMaster_);
    if (!name) return fail("no slave name");
    sSlavePath_ = name;
    // Holding the slave open keeps the terminal and its settings alive
    // between hosts, and lets the server read the speed a host has set.
    nSlave_ = open(sSlavePath_.c_str(), O_RDWR | O_NOCTTY);
    if (nSlave_ < 0) return fail("cannot open " + sSlavePath_);
    termios tio;
    if (tcgetattr(nSlave_, &tio) != 0) return fail("cannot read the terminal settings");
    // Raw mode turns off echo, line editing, signal characters and line-end translation. Otherwise
    // the host's bytes would be echoed back and binary values such as 0x03 would be acted on.
    cfmakeraw(&tio);
    cfsetispeed(&tio, B19200);
    cfsetospeed(&tio, B19200);
    if (tcsetattr(nSlave_, TCSANOW, &tio) != 0) return fail("cannot set the terminal raw");
    // With a non-blocking master, a full terminal buffer cannot stall the loop in Run(); unsent
    // bytes wait in out.
    int flags = fcntl(nMaster_, F_GETFL);
    if (flags < 0 || fcntl(nMaster_, F_SETFL, flags | O_NONBLOCK) != 0) return fail("fcntl");

    if (!options_.sLinkPath.empty()) {
        struct stat st;
        // lstat() looks at the link itself, so a leftover link whose terminal is gone is still
        // found and replaced.
        if (lstat(options_.sLinkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                // lstat() succeeded, so errno is set by hand to give fail() a fitting reason.
                errno = EEXIST;
                return fail("will not replace " + options_.sLinkPath + " (not a symbolic link)");
            }
            if (unlink(options_.sLinkPath.c_str()) != 0)
                return fail("cannot replace " + options_.sLinkPath);
        }
        if (symlink(sSlavePath_.c_str(), options_.sLinkPath.c_str()) != 0)
            return fail("cannot link " + options_.sLinkPath);
        bLinked_ = true;
    }
    // NowMicros() subtracts nStart_, so it must be 0 while the starting point is read. Later calls
    // then count from about 0.
    nStart_ = 0;
    nStart_ = NowMicros();
    return true;
}

// Both sides of the terminal share one set of settings, so the speed a host sets shows up on the
// slave descriptor held here. The model is told only when the rate changes.
void CPtyServer::PollHostRate(uint64_t now) {
    termios tio;
    if (tcgetattr(nSlave_, &tio) != 0) return;
    int baud = BaudOf(cfgetospeed(&tio));
    if (baud > 0 && baud != model_.HostRate()) {
        if (options_.bVerbose) std::fprintf(stderr, "host port now at %d baud\n", baud);
        model_.SetHostRate(baud, now);
    }
}

int CPtyServer::Run() {
    std::vector<uint8_t> out;  // answers the terminal has not taken yet
    uint8_t buf[8192];
    // Starting from the current count means only uploads stored during this run are saved.
    uint32_t uploadsSaved = model_.Stats().nUploadsStored;
    while (!bStop_) {
        uint64_t now = NowMicros();
        PollHostRate(now);
        size_t n = model_.Transmit(buf, sizeof buf, now);
        out.insert(out.end(), buf, buf + n);
        if (!out.empty()) {
            ssize_t w = write(nMaster_, out.data(), out.size());
            // A write may take only part: if 300 of 500 bytes go out, the other 200 stay at the
            // front for the next round.
            if (w > 0)
                out.erase(out.begin(), out.begin() + w);
            else if (w < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) {
                std::perror("lmr-camsim: write");
                return 1;
            }
        }
        if (!options_.sSaveUploadsDir.empty()) {
            while (uploadsSaved < model_.Stats().nUploadsStored) {
                // Counted before saving, so a failed save is reported once and not tried again.
                ++uploadsSaved;
                int number = static_cast<int>(model_.Store().Count());
                char name[64];
                std::snprintf(name, sizeof name, "/upload-%03u.jpg", uploadsSaved);
                std::string path = options_.sSaveUploadsDir + name;
                std::string why;
                if (!model_.Store().SavePicture(number, path, &why))
                    std::fprintf(stderr, "lmr-camsim: %s\n", why.c_str());
                else if (options_.bVerbose)
                    std::fprintf(stderr, "upload saved as %s\n", path.c_str());
            }
        }

        uint64_t next = model_.NextEventMicros(now);
        int timeout = 50;  // the host's speed is looked at this often at least
        // poll() below watches only for input, so unsent output is retried after 1 ms.
        if (!out.empty()) timeout = 1;
        if (next != std::numeric_limits<uint64_t>::max()) {
            // Rounds up to whole milliseconds: 1200 us wait 2 ms. Rounding down would wake the
            // loop early and make it spin during the last millisecond. An event already due gives
            // 0.
            uint64_t wait = next > now ? (next - now + 999) / 1000 : 0;
            if (wait < static_cast<uint64_t>(timeout)) timeout = static_cast<int>(wait);
        }
        pollfd pfd{nMaster_, POLLIN, 0};
        int r = poll(&pfd, 1, timeout);
        if (r < 0) {
            // Goes back to the loop condition, which is how a stop signal ends the wait.
            if (errno == EINTR) continue;
            std::perror("lmr-camsim: poll");
            return 1;
        }
        if (r > 0 && (pfd.revents & POLLIN)) {
            ssize_t got = read(nMaster_, buf, sizeof buf);
            if (got > 0) {
                // The wait may have lasted up to 50 ms, so the time is read afresh. The speed is
                // also checked again before the bytes are handed over, since the host may have
                // changed it just before sending them.
                uint64_t at = NowMicros();
                PollHostRate(at);
                model_.Receive(buf, static_cast<size_t>(got), at);
            } else if (got < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) {
                std::perror("lmr-camsim: read");
                return 1;
            }
        } else if (r > 0 && (pfd.revents & (POLLHUP | POLLERR))) {
            // No host has the terminal open; look again shortly.
            poll(nullptr, 0, 5);
        }
    }
    return 0;
}

}  // namespace lmr::camsim
