/*
 * Wraps the port's calls so that each passes its arguments to CSerialPort, reports the call and
 * returns CSerialPort's own result unchanged. Callers reach the wrappers through one constant
 * table, handed out by reference. The port-open query and the input count sit in it unwrapped, so
 * polling them leaves no trace lines.
 */
#include "link/line_trace.h"

#include "link/serial_port.h"
#include "platform/trace.h"

namespace lmr::link {
namespace {

bool OpenPort(int index) {
    const bool ok = CSerialPort::OpenPort(index);
    Trace("open COM%d: %s", index + 1, ok ? "ok" : "failed");
    return ok;
}

bool ConfigurePort(int baudRate) {
    const bool ok = CSerialPort::ConfigurePort(baudRate);
    Trace("line speed %d baud: %s", baudRate, ok ? "ok" : "failed");
    return ok;
}

bool ClosePort() {
    const bool ok = CSerialPort::ClosePort();
    Trace("close");
    return ok;
}

bool WritePort(const unsigned char* buffer, int length, unsigned* written, int pace) {
    // Counted locally so that the trace knows how many bytes went out even when the caller passes
    // null for written.
    unsigned count = 0;
    const bool ok = CSerialPort::WritePort(buffer, length, &count, pace);
    if (written != nullptr) *written = count;
    if (trace::On()) {
        trace::Bytes(ok ? "out" : "out (failed)", buffer, count);
        // A pace of 1 is reported as 2 ms per byte; a negative pace means unpaced and is not
        // mentioned.
        if (pace >= 0) Trace("  paced, %d ms per byte", pace * 2);
    }
    return ok;
}

bool ReadPort(void* buffer, int length, unsigned* read) {
    unsigned count = 0;
    const bool ok = CSerialPort::ReadPort(buffer, length, &count);
    if (read != nullptr) *read = count;
    if (trace::On()) {
        if (!ok)
            Trace("in: read failed after %u of %d bytes", count, length);
        else if (count == 0)
            Trace("in: nothing within the time-out (%d wanted)", length);
        else
            trace::Bytes("in", buffer, count);
    }
    return ok;
}

bool PurgePort() {
    const bool ok = CSerialPort::PurgePort();
    Trace("purge");
    return ok;
}

bool Delay(unsigned milliseconds) {
    Trace("wait %u ms", milliseconds);
    return CSerialPort::Delay(milliseconds);
}

// Filled by position, so the entries must keep the order of SerialPortOps' members.
constexpr SerialPortOps kTracedOps = {
    &OpenPort, &CSerialPort::IsPortOpen,    &ConfigurePort, &ClosePort, &WritePort,
    &ReadPort, &CSerialPort::GetInputCount, &PurgePort,     &Delay,
};

}  // namespace

const SerialPortOps& TracedSerialPortOps() {
    return kTracedOps;
}

}  // namespace lmr::link
