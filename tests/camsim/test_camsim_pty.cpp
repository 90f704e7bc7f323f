// lmr-camsim over a real pseudo-terminal in real time, driven with raw bytes
// from the protocol tables: wake-up at 19200, the line-speed change to 230400,
// register reads and a variable-length read, all within a few seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "wire_host.h"

using wire::Bytes;

namespace {

#ifdef LMR_CAMSIM_PATH

// Runs the camera simulator as a child process and talks to it through the terminal it creates.
// The process class starts the program, reads the terminal's path from the first line it prints,
// and ends it in the destructor; the terminal class opens that path and exchanges packets with
// deadlines in real time. Each test creates the process before the terminal, sets a speed before
// sending, and changes its own speed only after the camera has acknowledged the change.
class CamsimProcess {
  public:
    explicit CamsimProcess(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            std::string path = LMR_CAMSIM_PATH;
            argv.push_back(path.data());
            for (std::string& a : args) argv.push_back(a.data());
            // execv finds the end of the argument list by this null pointer. The pointers before
            // it refer into path and args, which live until the call.
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            // Reached only if execv failed. _exit ends the child without running the exit handlers
            // and buffers it inherited from the test program.
            _exit(127);
        }
        // The parent must drop its copy of the write end; otherwise a child that dies early would
        // not give an end of file, and the loop below would sit out its 5 seconds.
        close(out[1]);
        // The first line is the terminal's path.
        char c;
        pollfd pfd{out[0], POLLIN, 0};
        while (poll(&pfd, 1, 5000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') slave_ += c;
        close(out[0]);
    }
    ~CamsimProcess() {
        // The check matters because kill with -1 would signal every process the user may signal.
        // waitpid then makes sure the program has really ended before the test goes on.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    const std::string& Slave() const { return slave_; }

  private:
    pid_t pid_ = -1;
    std::string slave_;
};

// The host's end: raw 8N1 on the slave at a chosen speed.
class Terminal {
  public:
    // O_NOCTTY keeps the opened terminal from becoming the controlling terminal of the test
    // program.
    explicit Terminal(const std::string& path) { fd_ = open(path.c_str(), O_RDWR | O_NOCTTY); }
    ~Terminal() {
        if (fd_ >= 0) close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }
    bool SetSpeed(speed_t speed) {
        termios t;
        if (tcgetattr(fd_, &t) != 0) return false;
        cfmakeraw(&t);
        // With both values 0 a read returns at once with whatever is there; the waiting is left to
        // poll in Read.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        return tcsetattr(fd_, TCSANOW, &t) == 0;
    }
    void Send(const Bytes& b) {
        ASSERT_EQ(write(fd_, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    // Returns at most n bytes, and fewer when the time runs out, so callers check the size. The
    // deadline is fixed at the start: bytes trickling in do not extend it.
    Bytes Read(size_t n, int timeoutMs = 500) {
        Bytes out;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < n) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            end - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0) break;
            pollfd pfd{fd_, POLLIN, 0};
            if (poll(&pfd, 1, left) <= 0) break;
            uint8_t buf[4096];
            // Never takes more than is still wanted, so the bytes of a following packet stay in
            // the terminal for the next call.
            ssize_t got = read(fd_, buf, std::min(sizeof buf, n - out.size()));
            if (got > 0) out.insert(out.end(), buf, buf + got);
        }
        return out;
    }
    void Flush() { tcflush(fd_, TCIOFLUSH); }
    bool GetLong(uint8_t reg, int32_t* v) {
        Send(wire::ReadLong(reg));
        // Four header bytes, a value of four bytes and a checksum of two. A count of 2 arrives as
        // 03 00 04 00 02 00 00 00 02 00, where the checksum covers just the value.
        Bytes p = Read(10);
        if (p.size() != 10 || p[0] != 0x03 || p[2] != 4 ||
            wire::Sum(p, 4, 8) != (p[8] | (p[9] << 8)))
            return false;
        *v = static_cast<int32_t>(p[4] | (p[5] << 8) | (p[6] << 16) |
                                  (static_cast<uint32_t>(p[7]) << 24));
        Send({0x06});
        return true;
    }
    bool GetObject(uint8_t reg, Bytes* out) {
        out->clear();
        Send(wire::ReadObject(reg));
        for (;;) {
            Bytes h = Read(4);
            if (h.size() != 4 || (h[0] != 0x02 && h[0] != 0x03))
                return h.size() == 1 && h[0] == 0x06;
            size_t len = h[2] | (h[3] << 8);
            Bytes d = Read(len + 2, 2000);
            if (d.size() != len + 2 || wire::Sum(d, 0, len) != (d[len] | (d[len + 1] << 8)))
                return false;
            out->insert(out->end(), d.begin(), d.begin() + static_cast<long>(len));
            // The camera holds the next packet back until this acknowledgement, which is sent only
            // after the checksum has matched.
            Send({0x06});
            if (h[0] == 0x03) return true;
        }
    }

  private:
    int fd_ = -1;
};

TEST(CamsimPty, WakeSpeedChangeRegistersAndObjectInAFewSeconds) {
    const auto start = std::chrono::steady_clock::now();
    // Packets of 512 bytes make the thumbnail take more than one, so the loop in GetObject is
    // really used.
    CamsimProcess camsim({"--pace", "--samples", "2", "--packet-size", "512"});
    ASSERT_EQ(camsim.Slave().rfind("/dev/", 0), 0u)
        << "no terminal path printed: " << camsim.Slave();
    Terminal host(camsim.Slave());
    ASSERT_TRUE(host.Ok());
    ASSERT_TRUE(host.SetSpeed(B19200));

    // A camera just started is asleep: any packet gets 0xFF.
    host.Send(wire::ReadLong(1));
    EXPECT_EQ(host.Read(1), (Bytes{0xFF}));
    usleep(60 * 1000);
    // Drops leftovers from the refused packet, so that the next byte read can only be the answer
    // to the wake-up.
    host.Flush();
    host.Send({0x00});
    // The wake-up answer comes after a delay, so this read waits longer than the usual 500 ms.
    EXPECT_EQ(host.Read(1, 1200), (Bytes{0x15}));

    // 1B 53 06 00 00 11 06 00 00 00 17 00: acknowledged at 19200, then 230400.
    Bytes speed = wire::LineSpeed(6);
    ASSERT_EQ(speed,
              (Bytes{0x1B, 0x53, 0x06, 0x00, 0x00, 0x11, 0x06, 0x00, 0x00, 0x00, 0x17, 0x00}));
    host.Send(speed);
    EXPECT_EQ(host.Read(1), (Bytes{0x06}));
    ASSERT_TRUE(host.SetSpeed(B230400));
    // Leaves the camera time to move to the new speed before the first request at 230400.
    usleep(60 * 1000);

    int32_t taken = -1, left = -1;
    ASSERT_TRUE(host.GetLong(10, &taken));
    EXPECT_EQ(taken, 2);
    ASSERT_TRUE(host.GetLong(11, &left));
    EXPECT_EQ(left, 38);
    Bytes type;
    ASSERT_TRUE(host.GetObject(27, &type));
    ASSERT_EQ(type.size(), 64u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(type.data())), "QA64");
    host.Send(wire::WriteLong(4, 1));
    ASSERT_EQ(host.Read(1), (Bytes{0x06}));
    Bytes thumb;
    ASSERT_TRUE(host.GetObject(15, &thumb));
    ASSERT_GT(thumb.size(), 512u);  // more than one data packet
    EXPECT_EQ(Bytes(thumb.begin(), thumb.begin() + 4), (Bytes{0xFF, 0xD8, 0xFF, 0xEC}));
    EXPECT_EQ(Bytes(thumb.end() - 2, thumb.end()), (Bytes{0xFF, 0xD9}));

    // A host port left at the wrong speed reads garbage, as on a real line;
    // its slow bytes look like a long low line to the camera, which takes
    // them for a wake-up. The host recovers the way it always does.
    ASSERT_TRUE(host.SetSpeed(B19200));
    usleep(20 * 1000);
    int32_t v = 0;
    EXPECT_FALSE(host.GetLong(10, &v));
    usleep(100 * 1000);
    host.Flush();
    host.Send({0x00});
    EXPECT_EQ(host.Read(1, 1200), (Bytes{0x15}));
    // Waking has put the camera back to 19200, so the higher speed must be agreed again before the
    // registers can be read at 230400.
    host.Send(wire::LineSpeed(6));
    EXPECT_EQ(host.Read(1), (Bytes{0x06}));
    ASSERT_TRUE(host.SetSpeed(B230400));
    usleep(60 * 1000);
    EXPECT_TRUE(host.GetLong(10, &v));

    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(CamsimPty, LinkPathPointsAtTheTerminalAndGoesAway) {
    // The process number in the name keeps test programs running at the same time from using the
    // same link.
    std::string link = "/tmp/camsim-link-" + std::to_string(getpid());
    {
        // The inner block ends the simulator: its destructor waits for the process, so the check
        // after the block sees the state it left behind.
        CamsimProcess camsim({"--link", link, "--awake", "--samples", "1"});
        ASSERT_FALSE(camsim.Slave().empty());
        char target[256] = {0};
        // readlink adds no terminating zero. The array is zeroed and one byte is held back, so
        // target is a proper string for the comparison.
        ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(camsim.Slave(), target);
        Terminal host(link);
        ASSERT_TRUE(host.Ok());
        ASSERT_TRUE(host.SetSpeed(B19200));
        int32_t v = 0;
        EXPECT_TRUE(host.GetLong(10, &v));
        EXPECT_EQ(v, 1);
    }
    EXPECT_NE(access(link.c_str(), F_OK), 0);
}

#endif

}  // namespace
