// The real serial port table over a pseudo-terminal standing in for COM9.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "link/serial_port.h"
#include "platform/win32.h"

namespace {

// Runs the static CSerialPort functions against a pseudo-terminal whose master end plays the
// device. SetUp puts the terminal's path in LMR_COM9 before it opens port index 8, since indexes
// start at 0, and then sets the line speed. The tests write through the port and collect the bytes
// with ReadMaster, or write to the master and read through the port. The open port is shared
// static state, so TearDown closes it after every test.
class PtyPort : public ::testing::Test {
  protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        // The terminal must be granted and unlocked before its other end can be opened. The &&
        // chain stops at the first step that fails.
        ASSERT_TRUE(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            << "no pseudo-terminals here";
        setenv("LMR_COM9", ptsname(master), 1);
        ASSERT_TRUE(CSerialPort::OpenPort(8));
        ASSERT_TRUE(CSerialPort::ConfigurePort(19200));
    }
    void TearDown() override {
        CSerialPort::ClosePort();
        unsetenv("LMR_COM9");
        // TearDown runs even when an ASSERT in SetUp failed, so master may still be -1.
        if (master >= 0) close(master);
    }
    std::vector<unsigned char> ReadMaster(size_t want) {
        std::vector<unsigned char> got;
        while (got.size() < want) {
            // Bytes can arrive in pieces, so reading goes on until enough are there or two seconds
            // pass without any. The result may be shorter or longer than asked, and the caller's
            // comparison catches both.
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) break;
            unsigned char buf[256];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }
    int master = -1;
};

TEST_F(PtyPort, EveryPaceDeliversEveryByteAndRestoresThePriority) {
    std::vector<unsigned char> data(100);
    // The values wrap past 255 (index 86 gives 258, stored as 2), but none repeats within 100
    // bytes, so a lost or swapped byte shows.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 3);
    const int before = GetThreadPriority(GetCurrentThread());
    for (int pace : {-1, 0, 1}) {
        for (int length : {12, 95, 96, 100}) {
            unsigned written = 12345;
            EXPECT_TRUE(CSerialPort::WritePort(data.data(), length, &written, pace))
                << pace << " " << length;
            EXPECT_EQ(written, static_cast<unsigned>(length));
            // This also empties the line, so that the next length starts with nothing left over.
            EXPECT_EQ(ReadMaster(static_cast<size_t>(length)),
                      std::vector<unsigned char>(data.begin(), data.begin() + length));
            EXPECT_EQ(GetThreadPriority(GetCurrentThread()), before);
        }
    }
}

TEST_F(PtyPort, ReadsCountsAndPurges) {
    const unsigned char reply[5] = {0x03, 0x00, 0x04, 0x00, 0x07};
    ASSERT_EQ(write(master, reply, 5), 5);
    int waiting = 0;
    // The bytes need not be visible at once, so the count is polled for about 200 ms.
    for (int i = 0; i < 100 && waiting < 5; ++i) {
        ASSERT_TRUE(CSerialPort::GetInputCount(&waiting));
        if (waiting < 5) usleep(2000);
    }
    EXPECT_EQ(waiting, 5);
    unsigned char got[8] = {};
    unsigned n = 0;
    // Only two of the five bytes are taken, which leaves three for the purge to discard.
    EXPECT_TRUE(CSerialPort::ReadPort(got, 2, &n));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(got[0], 0x03);
    EXPECT_TRUE(CSerialPort::PurgePort());
    ASSERT_TRUE(CSerialPort::GetInputCount(&waiting));
    EXPECT_EQ(waiting, 0);
    // A read that times out is not a failure; it reports what came.
    EXPECT_TRUE(CSerialPort::ReadPort(got, 1, &n));
    // n still held 2 from the earlier read, so the zero was stored by this call.
    EXPECT_EQ(n, 0u);

    EXPECT_TRUE(CSerialPort::ClosePort());
    EXPECT_FALSE(CSerialPort::IsPortOpen());
    EXPECT_FALSE(CSerialPort::PurgePort());
}

}  // namespace
