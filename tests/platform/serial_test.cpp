// Serial ports against a real pseudo-terminal pair: the library's side opens
// the slave as COM5 (LMR_COM5), the test plays the device on the master.
//
// Time bounds are deliberately loose: they tell a time-out that works from
// one that is missing or ten times too long, and never depend on the load.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class SerialTest : public ::testing::Test {
  protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slaveName_ = ptsname(master_);
        setenv("LMR_COM5", slaveName_.c_str(), 1);
        port_ = CreateFileA("COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                            nullptr);
        ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
    }
    void TearDown() override {
        if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
        if (master_ >= 0) close(master_);
        unsetenv("LMR_COM5");
    }

    void SetTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
        COMMTIMEOUTS t = {interval, multiplier, constant, 0, 0};
        ASSERT_TRUE(SetCommTimeouts(port_, &t));
    }
    void DeviceSends(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Waits until the port reports `count` bytes in its input queue.
    void WaitForInput(DWORD count) {
        const auto start = Clock::now();
        COMSTAT stat = {};
        while (MsSince(start) < 3000) {
            ASSERT_TRUE(ClearCommError(port_, nullptr, &stat));
            if (stat.cbInQue >= count) break;
            usleep(1000);
        }
        ASSERT_EQ(stat.cbInQue, count);
    }
    std::string DeviceReceives(size_t count) {
        std::string got;
        const auto start = Clock::now();
        while (got.size() < count && MsSince(start) < 3000) {
            struct pollfd p = {master_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    std::string Read(DWORD count, BOOL* ok = nullptr) {
        std::vector<char> buf(count + 1);
        DWORD n = 12345;
        const BOOL r = ReadFile(port_, buf.data(), count, &n, nullptr);
        if (ok) *ok = r;
        EXPECT_LE(n, count);
        return std::string(buf.data(), n <= count ? n : 0);
    }

    int master_ = -1;
    std::string slaveName_;
    HANDLE port_ = INVALID_HANDLE_VALUE;
};

TEST_F(SerialTest, OpensRaw8N1AndKeepsEverySpeed) {
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(port_, &dcb));
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);

    struct termios t;
    for (DWORD speed : {9600u, 19200u, 38400u, 57600u, 115200u, 230400u}) {
        SCOPED_TRACE(speed);
        dcb.BaudRate = speed;
        ASSERT_TRUE(SetCommState(port_, &dcb));
        DCB now = {};
        ASSERT_TRUE(GetCommState(port_, &now));
        EXPECT_EQ(now.BaudRate, speed);
        EXPECT_EQ(now.ByteSize, 8);
        ASSERT_EQ(tcgetattr(master_, &t), 0);  // the device sees the same line
    }
    // Speeds termios does not name are refused, and the line stays as it was.
    for (DWORD speed : {CBR_14400, CBR_56000, CBR_128000, CBR_256000, 0u, 12345u}) {
        SCOPED_TRACE(speed);
        dcb.BaudRate = speed;
        EXPECT_FALSE(SetCommState(port_, &dcb));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        DCB now = {};
        ASSERT_TRUE(GetCommState(port_, &now));
        EXPECT_EQ(now.BaudRate, 230400u);
    }
    dcb.BaudRate = 19200;
    dcb.ByteSize = 4;
    EXPECT_FALSE(SetCommState(port_, &dcb));
    dcb.ByteSize = 8;
    dcb.StopBits = TWOSTOPBITS;
    ASSERT_TRUE(SetCommState(port_, &dcb));
    DCB now = {};
    ASSERT_TRUE(GetCommState(port_, &now));
    EXPECT_EQ(now.StopBits, TWOSTOPBITS);
    EXPECT_EQ(now.BaudRate, 19200u);

    // A pseudo-terminal is always 8 bits without parity: a request for 7E1
    // either takes effect or fails and leaves the line as it was.
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = ONESTOPBIT;
    const BOOL took = SetCommState(port_, &dcb);
    ASSERT_TRUE(GetCommState(port_, &now));
    EXPECT_EQ(now.ByteSize, took ? 7 : 8);
    EXPECT_EQ(now.Parity, took ? EVENPARITY : NOPARITY);
    EXPECT_EQ(now.StopBits, took ? ONESTOPBIT : TWOSTOPBITS);
}

TEST_F(SerialTest, BytesPassBothWaysUnchanged) {
    SetTimeouts(500, 1, 500);
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));  // CR, LF, XON, XOFF too
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(port_, all.data(), static_cast<DWORD>(all.size()), &n, nullptr));
    EXPECT_EQ(n, 256u);
    EXPECT_EQ(DeviceReceives(256), all);
    DeviceSends(all);
    EXPECT_EQ(Read(256), all);
}

TEST_F(SerialTest, TotalTimeOutEndsAReadWithWhatArrived) {
    SetTimeouts(0, 0, 300);
    auto start = Clock::now();
    BOOL ok = FALSE;
    EXPECT_EQ(Read(10, &ok), "");
    EXPECT_TRUE(ok);  // a time-out is not a failure
    EXPECT_GE(MsSince(start), 280);
    EXPECT_LT(MsSince(start), 3000);

    DeviceSends("abc");
    start = Clock::now();
    EXPECT_EQ(Read(10, &ok), "abc");  // a partial read
    EXPECT_TRUE(ok);
    EXPECT_GE(MsSince(start), 280);
    EXPECT_LT(MsSince(start), 3000);

    // The multiplier counts per byte asked for.
    SetTimeouts(0, 20, 0);
    start = Clock::now();
    EXPECT_EQ(Read(20), "");
    EXPECT_GE(MsSince(start), 380);
    EXPECT_LT(MsSince(start), 4000);
}

TEST_F(SerialTest, ACompleteReadReturnsAtOnce) {
    SetTimeouts(0, 0, 10000);
    DeviceSends("hello");
    const auto start = Clock::now();
    EXPECT_EQ(Read(5), "hello");
    EXPECT_LT(MsSince(start), 2000);
}

TEST_F(SerialTest, IntervalTimeOutStartsWithTheFirstByte) {
    SetTimeouts(100, 0, 10000);
    // Nothing for 300 ms, far longer than the interval: still waiting.
    std::thread device([this] {
        usleep(300000);
        DeviceSends("late");
    });
    const auto start = Clock::now();
    EXPECT_EQ(Read(10), "late");
    const int64_t elapsed = MsSince(start);
    device.join();
    EXPECT_GE(elapsed, 280);
    EXPECT_LT(elapsed, 5000);  // the gap after the bytes ended it, not the 10 s total

    // Bytes 50 ms apart stay within a 400 ms interval and are all collected.
    SetTimeouts(400, 0, 10000);
    std::thread trickle([this] {
        for (char c : std::string("12345")) {
            DeviceSends(std::string(1, c));
            usleep(50000);
        }
    });
    EXPECT_EQ(Read(10), "12345");
    trickle.join();
}

TEST_F(SerialTest, SpecialTimeOutCombinations) {
    // MAXDWORD interval, no total: at once with what is waiting.
    SetTimeouts(MAXDWORD, 0, 0);
    auto start = Clock::now();
    EXPECT_EQ(Read(8), "");
    EXPECT_LT(MsSince(start), 200);
    DeviceSends("xy");
    WaitForInput(2);
    EXPECT_EQ(Read(8), "xy");

    // MAXDWORD interval and multiplier: the first bytes end the read, or the
    // constant passes with none.
    SetTimeouts(MAXDWORD, MAXDWORD, 300);
    start = Clock::now();
    EXPECT_EQ(Read(8), "");
    EXPECT_GE(MsSince(start), 280);
    std::thread device([this] {
        usleep(50000);
        DeviceSends("z");
    });
    start = Clock::now();
    EXPECT_EQ(Read(8), "z");
    device.join();
    EXPECT_LT(MsSince(start), 280);

    COMMTIMEOUTS all = {MAXDWORD, MAXDWORD, MAXDWORD, 0, 0};
    EXPECT_FALSE(SetCommTimeouts(port_, &all));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    COMMTIMEOUTS kept = {};
    ASSERT_TRUE(GetCommTimeouts(port_, &kept));
    EXPECT_EQ(kept.ReadTotalTimeoutConstant, 300u);
}

TEST_F(SerialTest, InputCountAndPurge) {
    SetTimeouts(MAXDWORD, 0, 0);
    DeviceSends("seven!!");
    WaitForInput(7);
    EXPECT_EQ(Read(3), "sev");
    WaitForInput(4);
    ASSERT_TRUE(PurgeComm(port_, PURGE_RXCLEAR));
    WaitForInput(0);
    EXPECT_EQ(Read(8), "");
    ASSERT_TRUE(PurgeComm(port_, PURGE_TXCLEAR));
    ASSERT_TRUE(PurgeComm(port_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
    EXPECT_FALSE(PurgeComm(port_, 0x10));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    DWORD errors = 99;
    COMSTAT stat;
    ASSERT_TRUE(ClearCommError(port_, &errors, &stat));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(stat.cbOutQue, 0u);
    EXPECT_TRUE(SetupComm(port_, 4096, 4096));
}

TEST_F(SerialTest, WriteTimeOutReturnsWhatWentOut) {
    // The device reads nothing, so the queue fills up.
    COMMTIMEOUTS t = {0, 0, 0, 0, 300};
    ASSERT_TRUE(SetCommTimeouts(port_, &t));
    std::vector<char> big(4 << 20, 'w');
    DWORD n = 0;
    const auto start = Clock::now();
    EXPECT_TRUE(WriteFile(port_, big.data(), static_cast<DWORD>(big.size()), &n, nullptr));
    EXPECT_LT(n, big.size());
    EXPECT_GE(MsSince(start), 250);
    EXPECT_LT(MsSince(start), 5000);
}

TEST_F(SerialTest, OpenIsExclusive) {
    SetLastError(NO_ERROR);
    EXPECT_EQ(
        CreateFileA("COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateFileA("\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                          nullptr),
              INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(port_));
    port_ = CreateFileA("\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                        nullptr);
    EXPECT_NE(port_, INVALID_HANDLE_VALUE);
}

TEST_F(SerialTest, PortNamesAndMissingPorts) {
    setenv("LMR_COM6", "/nonexistent/tty", 1);
    EXPECT_EQ(
        CreateFileA("COM6", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A regular file is no port.
    setenv("LMR_COM6", "/proc/self/status", 1);
    EXPECT_EQ(
        CreateFileA("COM6", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    unsetenv("LMR_COM6");
    // The port functions refuse other handles.
    DCB dcb = {};
    EXPECT_FALSE(GetCommState(INVALID_HANDLE_VALUE, &dcb));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(PurgeComm(nullptr, PURGE_RXCLEAR));
    char tmpl[] = "/tmp/lmr-serial-XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    HANDLE file = CreateFileA(tmpl, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(GetCommState(file, &dcb));
    EXPECT_FALSE(ClearCommError(file, nullptr, nullptr));
    CloseHandle(file);
    unlink(tmpl);
}

TEST_F(SerialTest, ADeviceThatGoesAwayFailsTheRead) {
    SetTimeouts(0, 0, 5000);
    close(master_);
    master_ = -1;
    const auto start = Clock::now();
    BOOL ok = TRUE;
    Read(4, &ok);
    EXPECT_FALSE(ok);
    EXPECT_LT(MsSince(start), 4000);
}

}  // namespace
