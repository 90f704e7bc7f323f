// Win32 serial communications over termios.
//
// COMn is the device named by the environment variable LMR_COMn, else
// /dev/ttyS<n-1>. The descriptor stays non-blocking; ReadFile and WriteFile
// wait with poll so that the Win32 time-outs can be kept exactly.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/serial.h>
#endif

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "platform/posix/kernel_object.h"
#include "platform/serial_ports.h"
#include "platform/tick_source.h"

using namespace lmr::platform::posix;

namespace {

// Pairs a Win32 baud rate with its termios code. The two are not interchangeable: on Linux the
// value of B9600 is not 9600.
struct SpeedEntry {
    DWORD nBaud;
    speed_t code;
};

// The speeds termios names. CBR_14400, CBR_56000, CBR_128000 and CBR_256000
// are not among them and are refused.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},         {110, B110},     {150, B150},     {200, B200},
    {300, B300},         {600, B600},       {1200, B1200},   {1800, B1800},   {2400, B2400},
    {4800, B4800},       {9600, B9600},     {19200, B19200}, {38400, B38400}, {57600, B57600},
    {115200, B115200},   {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

// Leaves `code` unset when the rate is not in the table, so callers must check the result before
// using it.
bool SpeedCode(DWORD baud, speed_t* code) {
    for (const SpeedEntry& e : kSpeeds) {
        if (e.nBaud == baud) {
            *code = e.code;
            return true;
        }
    }
    return false;
}

// The reverse lookup, with 0 for a speed outside the table. GetCommState passes that 0 on, while
// WaitUntilSent replaces it before dividing.
DWORD SpeedBaud(speed_t code) {
    for (const SpeedEntry& e : kSpeeds)
        if (e.code == code) return e.nBaud;
    return 0;
}

#ifndef CMSPAR
// As 0 the flag drops out of every mask below, and SetCommState tests for it to refuse mark and
// space parity.
#define CMSPAR 0
#endif

// Accepts 1 to 255 and nothing after the digits. The limit is tested after each digit, so a long
// string stops early and cannot overflow `v`: "256" passes through 2 and 25 and is refused at 256.
// `value` is written only on success.
bool ParseNumber(const char* s, unsigned* value) {
    if (*s < '1' || *s > '9') return false;  // no leading zero, no sign
    unsigned v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        v = v * 10 + static_cast<unsigned>(*s - '0');
        if (v > 255) return false;
    }
    if (*s != '\0') return false;
    *value = v;
    return true;
}

// The comparisons stop at the first mismatch, so a string shorter than three characters is not
// read past its terminator.
bool IsCom(const char* s) {
    return (s[0] == 'C' || s[0] == 'c') && (s[1] == 'O' || s[1] == 'o') &&
           (s[2] == 'M' || s[2] == 'm');
}

// Waits for `events` on `fd` for at most `micros` (negative: for ever).
// Returns poll's revents, 0 on time-out.
short WaitFor(int fd, short events, int64_t micros) {
    struct pollfd p = {fd, events, 0};
    // Rounded up to whole milliseconds: 1500 microseconds become 2 ms. Rounding down would turn
    // 500 into 0 and make the caller's loop spin until its deadline. The cap keeps the value
    // within an int; callers work out the remaining time again after a return of 0.
    const int ms =
        micros < 0 ? -1 : static_cast<int>(std::min<int64_t>((micros + 999) / 1000, 1 << 30));
    for (;;) {
        const int r = ::poll(&p, 1, ms);
        // May hold POLLHUP, POLLERR or POLLNVAL although only `events` was asked for; poll reports
        // these unrequested.
        if (r > 0) return p.revents;
        if (r == 0) return 0;
        // A failure of poll itself is reported like a line error, so callers need only look at the
        // event bits.
        if (errno != EINTR) return POLLERR;
    }
}

// Waits until the output queue is empty or the deadline (0: none) passed.
void WaitUntilSent(KernelObject& port, int64_t deadline) {
    for (;;) {
        int queued = 0;
        // A device that cannot report its queue counts as drained, otherwise the loop would have
        // no way to end.
        if (::ioctl(port.fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
        struct termios t;
        DWORD baud = ::tcgetattr(port.fd, &t) == 0 ? SpeedBaud(cfgetospeed(&t)) : 0;
        // Stands in for an unknown speed, and keeps the division below from dividing by 0.
        if (baud == 0) baud = 9600;
        // About the time the queue needs, in small steps.
        int64_t wait = static_cast<int64_t>(queued) * 10 * 1000000 / baud;
        // Ten bits are reckoned per byte. 96 bytes at 9600 baud need 100000 microseconds and are
        // cut to 2000, so the queue is looked at again soon; 1 byte at 115200 needs 86 and is
        // raised to 100, so the loop does not spin.
        wait = std::clamp<int64_t>(wait, 100, 2000);
        if (deadline != 0) {
            const int64_t left = deadline - MonotonicMicros();
            if (left <= 0) return;
            wait = std::min(wait, left);
        }
        lmr::platform::SleepForMicros(static_cast<uint32_t>(wait));
    }
}

// Sets or clears the given line alone; the other modem lines keep their state. The ioctl takes a
// pointer, hence the local copy.
void ApplyModemLine(int fd, int line, bool on) {
    int bits = line;
    ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);  // not every device has the lines
}

}  // namespace

namespace lmr::platform::posix {

// Takes two forms. The device prefix allows any number ParseNumber accepts, so \\.\COM12 gives 12.
// Without the prefix COM12 is refused, because the character after the first digit is neither the
// end nor a final colon. `number` is written only on success.
bool ParseComPortName(const char* name, unsigned* number) {
    if (name[0] == '\\' && name[1] == '\\' && name[2] == '.' && name[3] == '\\') {
        return IsCom(name + 4) && ParseNumber(name + 7, number);
    }
    if (!IsCom(name)) return false;
    // A bare name is a device only for COM1..COM9, optionally with a colon.
    if (name[3] < '1' || name[3] > '9') return false;
    // name[5] is read only after name[4] proved to be a colon, so the test stays within the
    // string.
    if (name[4] != '\0' && !(name[4] == ':' && name[5] == '\0')) return false;
    *number = static_cast<unsigned>(name[3] - '0');
    return true;
}

// Opens the device, takes it for exclusive use, puts the line into raw 8N1 and only then makes a
// HANDLE. Each failure records a cause through SetComPortOpen as well as the last error, and
// leaves no descriptor open.
HANDLE OpenComPort(unsigned number, DWORD access) {
    const std::string device = lmr::platform::ComPortDevice(number);
    const std::string label = lmr::platform::ComPortLabel(number);

    const bool canRead = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
    const bool canWrite = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
    // Without read or write access the device is still opened, read-only, but bCanRead stays false
    // and SerialRead refuses. O_NOCTTY keeps the port from becoming the controlling terminal,
    // O_NONBLOCK keeps open from waiting for a carrier, and O_CLOEXEC keeps the descriptor out of
    // programs started later.
    const int flags =
        (canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::open(device.c_str(), flags);
    if (fd < 0) {
        // Saved at once, since the calls that build and record the status may change errno.
        const int e = errno;
        // The OS text says why: no such file, permission denied, busy.
        lmr::platform::SetComPortOpen(
            lmr::Status::Os(static_cast<uint32_t>(e), "cannot open the port", label));
        SetLastError((e == EBUSY || e == EACCES || e == EPERM) ? ERROR_ACCESS_DENIED
                                                               : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // For use only while this function still owns `fd`. Closing it also releases the flock, and
    // the last error is set at the end so that nothing done here overwrites it.
    auto fail = [fd, &label](DWORD error, lmr::Status cause) {
        ::close(fd);
        lmr::platform::SetComPortOpen(std::move(cause).At(label));
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    };
    struct termios t;
    // Turns away anything that is not a terminal device before any setting is touched. The
    // settings read here are the base for the ones applied below.
    if (!::isatty(fd) || ::tcgetattr(fd, &t) != 0) {
        return fail(ERROR_FILE_NOT_FOUND,
                    lmr::Status::Fail(lmr::Fault::NotFound, "not a serial device"));
    }
    // One user at a time, also within this process (flock), and against other
    // processes that open the device without asking (TIOCEXCL).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        // TIOCEXCL has not been set at this point, so there is nothing to undo but the descriptor;
        // the mark on the device may belong to the current holder.
        return fail(
            ERROR_ACCESS_DENIED,
            lmr::Status::Fail(lmr::Fault::Refused, "the port is in use by another program"));
    }
    ::ioctl(fd, TIOCEXCL);

    // Opening resets the format but not the speed: the line keeps the output speed it had, which
    // is applied to both directions below.
    const speed_t speed = cfgetospeed(&t);
    ::cfmakeraw(&t);
    // The size is a field of several bits, so it is cleared before CS8 is put in. CLOCAL makes the
    // line ignore carrier detect, and CREAD enables the receiver.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    // With both at 0 a read never waits in the driver; the waiting is left to WaitFor, where the
    // Win32 time-outs apply.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        // errno is kept for the report before the next ioctl can change it. The exclusive mark is
        // lifted while the descriptor is still open, since `fail` closes it.
        const int e = errno;
        ::ioctl(fd, TIOCNXCL);
        return fail(ErrorFromErrno(e),
                    lmr::Status::Os(static_cast<uint32_t>(e), "cannot set the line format"));
    }

    // From this call on the descriptor belongs to AdoptDescriptor, even when it fails, so `fail`
    // must not be used any more: it would close the number twice.
    const HANDLE handle = AdoptDescriptor(ObjectKind::SerialPort, fd, [&](KernelObject& object) {
        object.bCanRead = canRead;
        object.bCanWrite = canWrite;
#if defined(__linux__)
        struct serial_icounter_struct counts;
        // The driver's counters are running totals. Taking them as the baseline keeps the first
        // ClearCommError from reporting errors that happened before the port was opened. Where the
        // ioctl is not supported the baseline stays 0.
        if (::ioctl(fd, TIOCGICOUNT, &counts) == 0) {
            object.serial.nOverruns = static_cast<uint32_t>(counts.overrun + counts.buf_overrun);
            object.serial.nParityErrors = static_cast<uint32_t>(counts.parity);
            object.serial.nFrameErrors = static_cast<uint32_t>(counts.frame);
            object.serial.nBreaks = static_cast<uint32_t>(counts.brk);
        }
#endif
    });
    if (handle == INVALID_HANDLE_VALUE) {
        // Building the status may itself run out of memory, and an exception must not replace the
        // plain failure return.
        try {
            lmr::platform::SetComPortOpen(
                lmr::Status::Fail(lmr::Fault::NoMemory, "no memory for the port's handle")
                    .At(label));
        } catch (const std::bad_alloc&) {
            // The code says it all the same.
        }
        // Set again, because recording the status may have changed it since AdoptDescriptor.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return handle;
    }
    SetLastError(NO_ERROR);
    return handle;
}

// Alternates between reading what is buffered and waiting in WaitFor until `count` bytes are in or
// a time-out ends the wait. A time-out is a success with fewer bytes, possibly 0; only a line
// error or hang-up returns FALSE, and `read` then still tells how many bytes were stored.
BOOL SerialRead(KernelObject& port, void* buffer, DWORD count, DWORD* read) {
    *read = 0;
    if (!port.bCanRead) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (count == 0) return TRUE;
    const COMMTIMEOUTS& to = port.serial.timeouts;
    // MAXDWORD interval with no total time-out: whatever is waiting, at once.
    const bool immediate =
        to.ReadIntervalTimeout == MAXDWORD && to.ReadTotalTimeoutConstant == 0 &&
        (to.ReadTotalTimeoutMultiplier == 0 || to.ReadTotalTimeoutMultiplier == MAXDWORD);
    // Waits up to the constant for a first byte, then returns with what is there. With a constant
    // of 0 `immediate` holds too and ends the read before any wait.
    const bool firstByteOnly =
        to.ReadIntervalTimeout == MAXDWORD && to.ReadTotalTimeoutMultiplier == MAXDWORD;
    const bool useInterval =
        !firstByteOnly && to.ReadIntervalTimeout != 0 && to.ReadIntervalTimeout != MAXDWORD;
    uint64_t totalMs;
    // In this mode the multiplier is only a marker and must not be multiplied. Otherwise a
    // multiplier of 2, a constant of 50 and 100 bytes give 250 ms; the 64-bit product cannot
    // overflow.
    if (firstByteOnly)
        totalMs = to.ReadTotalTimeoutConstant;
    else
        totalMs = static_cast<uint64_t>(to.ReadTotalTimeoutMultiplier) * count +
                  to.ReadTotalTimeoutConstant;
    // A total of 0 means no total limit. With all time-outs 0, as after opening, the read waits
    // until `count` bytes have come, and `deadline` is not used.
    const bool useTotal = !immediate && totalMs != 0;
    const int64_t start = MonotonicMicros();
    // The cap is applied before the conversion to microseconds, so the sum stays within 64 bits.
    const int64_t deadline =
        start + static_cast<int64_t>(std::min<uint64_t>(totalMs, 1ull << 40) * 1000);

    auto* p = static_cast<unsigned char*>(buffer);
    DWORD got = 0;
    int64_t lastByte = start;
    bool hungUp = false;
    for (;;) {
        const ssize_t n = ::read(port.fd, p + got, count - got);
        if (n > 0) {
            got += static_cast<DWORD>(n);
            lastByte = MonotonicMicros();
            if (got == count) break;
            // Reads again before looking at the time-outs, so bytes already buffered are collected
            // even when the deadline has passed.
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            *read = got;
            SetLastError(errno == EIO ? ERROR_GEN_FAILURE : ErrorFromErrno(errno));
            return FALSE;
        }
        // Reached only when a read made after the hang-up brought nothing, so the buffered bytes
        // have been handed over by then.
        if (hungUp) {  // the other end is gone and nothing more will come
            *read = got;
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        if (immediate || (firstByteOnly && got > 0)) break;
        const int64_t now = MonotonicMicros();
        int64_t wait = -1;
        if (useTotal) {
            if (now >= deadline) break;
            wait = deadline - now;
        }
        // The gap between bytes counts only once a first byte has come; until then only the total
        // limit applies.
        if (useInterval && got > 0) {
            // With an interval of 20 ms and the last byte at 5000 microseconds, the read ends at
            // 25000 unless another byte moves the limit on.
            const int64_t intervalEnd =
                lastByte + static_cast<int64_t>(to.ReadIntervalTimeout) * 1000;
            if (now >= intervalEnd) break;
            // A negative `wait` means no limit and would win the min, so it is replaced instead of
            // compared.
            wait = wait < 0 ? intervalEnd - now : std::min(wait, intervalEnd - now);
        }
        // A hung-up terminal polls readable and reads 0 for ever; only what
        // is still buffered may be read after the hang-up.
        const short events = WaitFor(port.fd, POLLIN, wait);
        // Only noted here: the next pass reads once more before the hang-up is reported.
        if (events & (POLLHUP | POLLERR | POLLNVAL)) hungUp = true;
    }
    *read = got;
    return TRUE;
}

// Hands the bytes to the driver, waiting for room when its queue is full, and then waits for the
// queue to empty. One deadline covers both phases. As in SerialRead, a time-out is a success and
// `written` is set on every return.
BOOL SerialWrite(KernelObject& port, const void* buffer, DWORD count, DWORD* written) {
    *written = 0;
    if (!port.bCanWrite) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (count == 0) return TRUE;
    const COMMTIMEOUTS& to = port.serial.timeouts;
    const uint64_t totalMs = static_cast<uint64_t>(to.WriteTotalTimeoutMultiplier) * count +
                             to.WriteTotalTimeoutConstant;
    // 0 stands for no deadline. A multiplier of 1, a constant of 100 and 50 bytes allow 150 ms
    // from here.
    const int64_t deadline =
        totalMs == 0 ? 0
                     : MonotonicMicros() +
                           static_cast<int64_t>(std::min<uint64_t>(totalMs, 1ull << 40) * 1000);
    const auto* p = static_cast<const unsigned char*>(buffer);
    DWORD done = 0;
    while (done < count) {
        const ssize_t n = ::write(port.fd, p + done, count - done);
        if (n > 0) {
            // The driver may take only part of the data; the loop carries on behind what it took.
            done += static_cast<DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            *written = done;
            SetLastError(errno == EIO ? ERROR_GEN_FAILURE : ErrorFromErrno(errno));
            return FALSE;
        }
        int64_t wait = -1;
        if (deadline != 0) {
            wait = deadline - MonotonicMicros();
            if (wait <= 0) break;  // a write time-out: success with fewer bytes
        }
        const short events = WaitFor(port.fd, POLLOUT, wait);
        // When the device also reports room, the write is tried again and its own errno decides
        // the outcome.
        if ((events & (POLLHUP | POLLERR | POLLNVAL)) && !(events & POLLOUT)) {
            *written = done;
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
    }
    // Like the Win32 driver, return once the bytes have left, so that a
    // read time-out that follows starts after the transmission.
    WaitUntilSent(port, deadline);
    *written = done;
    // `written` counts the bytes the driver accepted, which may still be queued if the deadline
    // ended the wait.
    return TRUE;
}

// Passes no deadline, so it returns only when the queue is empty or can no longer be queried,
// however long that takes.
BOOL SerialFlush(KernelObject& port) {
    WaitUntilSent(port, 0);
    return TRUE;
}

// Lifts the exclusive mark set by OpenComPort. CloseHandle calls this before CloseNow because the
// ioctl needs the open descriptor; the flock goes with the descriptor itself.
void SerialBeforeClose(KernelObject& port) {
    if (port.fd >= 0) ::ioctl(port.fd, TIOCNXCL);
}

}  // namespace lmr::platform::posix

extern "C" {

// Rebuilds the DCB from the device's current termios settings. The DTR and RTS modes come from the
// port object, since termios does not hold them, except that hardware flow control overrides the
// RTS mode.
BOOL GetCommState(HANDLE file, LPDCB dcb) {
    ObjectRef port = LookupSerialPort(file);
    if (!port) return FALSE;
    if (dcb == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct termios t;
    if (::tcgetattr(port->fd, &t) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    memset(dcb, 0, sizeof *dcb);
    dcb->DCBlength = sizeof *dcb;
    dcb->BaudRate = SpeedBaud(cfgetospeed(&t));
    dcb->fBinary = 1;
    dcb->fParity = (t.c_iflag & INPCK) ? 1 : 0;
    // termios has one flag for both directions, so CTS output flow and the RTS handshake are
    // reported together.
    dcb->fOutxCtsFlow = (t.c_cflag & CRTSCTS) != 0;
    dcb->fDtrControl = static_cast<DWORD>(port->serial.nDtrControl) & 3u;
    dcb->fRtsControl = (t.c_cflag & CRTSCTS) ? RTS_CONTROL_HANDSHAKE
                                             : static_cast<DWORD>(port->serial.nRtsControl) & 3u;
    dcb->fOutX = (t.c_iflag & IXON) ? 1 : 0;
    dcb->fInX = (t.c_iflag & IXOFF) ? 1 : 0;
    // Fixed values: termios has no such thresholds, and SetCommState does not read these fields.
    dcb->XonLim = 2048;
    dcb->XoffLim = 512;
    switch (t.c_cflag & CSIZE) {
        case CS5:
            dcb->ByteSize = 5;
            break;
        case CS6:
            dcb->ByteSize = 6;
            break;
        case CS7:
            dcb->ByteSize = 7;
            break;
        default:
            dcb->ByteSize = 8;
            break;
    }
    // PARODD changes its meaning with CMSPAR: together they are mark parity, while CMSPAR without
    // PARODD is space. PARODD by itself is odd.
    if (!(t.c_cflag & PARENB))
        dcb->Parity = NOPARITY;
    else if (CMSPAR != 0 && (t.c_cflag & CMSPAR))
        dcb->Parity = (t.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    else
        dcb->Parity = (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    // One flag serves for both longer forms; with 5 data bits it means one and a half stop bits,
    // otherwise two.
    dcb->StopBits =
        !(t.c_cflag & CSTOPB) ? ONESTOPBIT : (dcb->ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS);
    dcb->XonChar = static_cast<char>(t.c_cc[VSTART]);
    dcb->XoffChar = static_cast<char>(t.c_cc[VSTOP]);
    return TRUE;
}

// Checks the whole request first, then changes a copy of the current settings, applies it and
// reads it back. The stored DTR and RTS modes change only after the device has taken the format,
// so a refused request leaves them as they were.
BOOL SetCommState(HANDLE file, LPDCB dcb) {
    ObjectRef port = LookupSerialPort(file);
    if (!port) return FALSE;
    speed_t speed;
    // The null test must come first, as the rest reads `dcb`. Past this check `speed` is set and
    // ByteSize lies in 5 to 8. The stop bit rules follow from the single CSTOPB flag, and equal
    // XON and XOFF characters are refused only when software flow control would use them.
    if (dcb == nullptr || !SpeedCode(dcb->BaudRate, &speed) || dcb->ByteSize < 5 ||
        dcb->ByteSize > 8 || dcb->Parity > SPACEPARITY || dcb->StopBits > TWOSTOPBITS ||
        (dcb->StopBits == ONE5STOPBITS && dcb->ByteSize != 5) ||
        (dcb->StopBits == TWOSTOPBITS && dcb->ByteSize == 5) ||
        ((dcb->Parity == MARKPARITY || dcb->Parity == SPACEPARITY) && CMSPAR == 0) ||
        ((dcb->fOutX || dcb->fInX) && dcb->XonChar == dcb->XoffChar)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct termios old, t;
    if (::tcgetattr(port->fd, &old) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    t = old;
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // ByteSize 7 picks index 2, CS7; the check above keeps the index within the table.
    t.c_cflag |= kSizes[dcb->ByteSize - 5] | CLOCAL | CREAD;
    switch (dcb->Parity) {
        case ODDPARITY:
            t.c_cflag |= PARENB | PARODD;
            break;
        case EVENPARITY:
            t.c_cflag |= PARENB;
            break;
        case MARKPARITY:
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case SPACEPARITY:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    if (dcb->StopBits != ONESTOPBIT) t.c_cflag |= CSTOPB;
    // Either request turns on the one flag that governs both directions.
    if (dcb->fOutxCtsFlow || dcb->fRtsControl == RTS_CONTROL_HANDSHAKE) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    if (dcb->fOutX) t.c_iflag |= IXON;
    if (dcb->fInX) t.c_iflag |= IXOFF;
    // Without software flow control the characters in the DCB are ignored and the device keeps its
    // old ones.
    if (dcb->fOutX || dcb->fInX) {
        t.c_cc[VSTART] = static_cast<cc_t>(dcb->XonChar);
        t.c_cc[VSTOP] = static_cast<cc_t>(dcb->XoffChar);
    }
    if (dcb->fParity && dcb->Parity != NOPARITY) t.c_iflag |= INPCK;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    // A device that cannot do the speed or the format changes what it can;
    // then the whole request is refused and the line kept as it was.
    constexpr tcflag_t kFormat = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    struct termios now;
    // tcsetattr reports success when it could make at least one of the changes, so only reading
    // the settings back shows whether the speed and format were really taken.
    if (::tcsetattr(port->fd, TCSANOW, &t) != 0 || ::tcgetattr(port->fd, &now) != 0 ||
        cfgetospeed(&now) != speed || (now.c_cflag & kFormat) != (t.c_cflag & kFormat)) {
        ::tcsetattr(port->fd, TCSANOW, &old);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    port->serial.nDtrControl = static_cast<int>(dcb->fDtrControl);
    port->serial.nRtsControl = static_cast<int>(dcb->fRtsControl);
    // In handshake mode the line is left alone; otherwise it is switched on or off at once to
    // match the mode.
    if (dcb->fDtrControl != DTR_CONTROL_HANDSHAKE)
        ApplyModemLine(port->fd, TIOCM_DTR, dcb->fDtrControl == DTR_CONTROL_ENABLE);
    if (dcb->fRtsControl == RTS_CONTROL_ENABLE || dcb->fRtsControl == RTS_CONTROL_DISABLE)
        ApplyModemLine(port->fd, TIOCM_RTS, dcb->fRtsControl == RTS_CONTROL_ENABLE);
    return TRUE;
}

BOOL GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
    ObjectRef port = LookupSerialPort(file);
    if (!port) return FALSE;
    if (timeouts == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *timeouts = port->serial.timeouts;
    return TRUE;
}

BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
    ObjectRef port = LookupSerialPort(file);
    if (!port) return FALSE;
    // MAXDWORD in all three read fields is refused, so `firstByteOnly` in SerialRead never meets a
    // constant of MAXDWORD.
    if (timeouts == nullptr || (timeouts->ReadIntervalTimeout == MAXDWORD &&
                                timeouts->ReadTotalTimeoutMultiplier == MAXDWORD &&
                                timeouts->ReadTotalTimeoutConstant == MAXDWORD)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    port->serial.timeouts = *timeouts;
    return TRUE;
}

BOOL PurgeComm(HANDLE file, DWORD flags) {
    ObjectRef port = LookupSerialPort(file);
    if (!port) return FALSE;
    if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // No overlapped operations exist, so the two ABORT bits have nothing to
    // cancel.
    const bool rx = (flags & PURGE_RXCLEAR) != 0;
    const bool tx = (flags & PURGE_TXCLEAR) != 0;
    // tcflush takes one selector, so a request for both queues needs its own value. With neither
    // CLEAR bit set nothing is flushed and the call succeeds.
    if ((rx || tx) && ::tcflush(port->fd, rx && tx ? TCIOFLUSH : (rx ? TCIFLUSH : TCOFLUSH)) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

// Reports line errors as the difference between the driver's running counters and the values
// stored at the last call, then stores the new ones. With 3 overruns stored and 5 counted,
// CE_OVERRUN is set once; the next call finds 5 against 5 and reports none.
BOOL ClearCommError(HANDLE file, LPDWORD errors, LPCOMSTAT status) {
    ObjectRef port = LookupSerialPort(file);
    if (!port) return FALSE;
    int in = 0;
    if (::ioctl(port->fd, FIONREAD, &in) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    int out = 0;
    // The output count is optional: a device without it reports 0, while a failed input count
    // fails the call.
    if (::ioctl(port->fd, TIOCOUTQ, &out) != 0) out = 0;
    DWORD seen = 0;
#if defined(__linux__)
    struct serial_icounter_struct counts;
    if (::ioctl(port->fd, TIOCGICOUNT, &counts) == 0) {
        SerialState& s = port->serial;
        const auto overruns = static_cast<uint32_t>(counts.overrun + counts.buf_overrun);
        // Compared for inequality, not for growth, so a counter that wrapped round is noticed too.
        if (overruns != s.nOverruns) seen |= CE_OVERRUN;
        if (static_cast<uint32_t>(counts.parity) != s.nParityErrors) seen |= CE_RXPARITY;
        if (static_cast<uint32_t>(counts.frame) != s.nFrameErrors) seen |= CE_FRAME;
        if (static_cast<uint32_t>(counts.brk) != s.nBreaks) seen |= CE_BREAK;
        s.nOverruns = overruns;
        s.nParityErrors = static_cast<uint32_t>(counts.parity);
        s.nFrameErrors = static_cast<uint32_t>(counts.frame);
        s.nBreaks = static_cast<uint32_t>(counts.brk);
    }
#endif
    // The baseline has already moved on, so errors found in a call that passes null here are not
    // reported again.
    if (errors) *errors = seen;
    if (status) {
        memset(status, 0, sizeof *status);
        status->cbInQue = static_cast<DWORD>(std::max(in, 0));
        status->cbOutQue = static_cast<DWORD>(std::max(out, 0));
    }
    return TRUE;
}

// The requested queue sizes are ignored; the call only checks that the handle is a serial port.
BOOL SetupComm(HANDLE file, DWORD, DWORD) {
    return LookupSerialPort(file) ? TRUE : FALSE;
}

}  // extern "C"

namespace lmr::platform {

// A success clears the recorded cause, so that a later failure is not explained by an old one. A
// failure adds a general cause only when none is recorded, which keeps the more exact one from
// OpenComPort.
void NoteComPortOpen(unsigned number, bool opened) {
    if (opened) {
        ResetComPortOpen();
        return;
    }
    // OpenComPort recorded the cause with errno when it got that far.
    if (LastComPortOpen().ok()) {
        SetComPortOpen(Status::Fail(Fault::NotFound, "cannot open the port", ComPortLabel(number)));
    }
}

}  // namespace lmr::platform
