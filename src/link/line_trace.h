// The serial port's operations as the camera uses them, each reporting to the
// library's trace what went over the line (bytes, line speed, purges, waits)
// when a trace sink is set. Without one they are CSerialPort's own.
#pragma once

#include "link/serial_port_ops.h"

namespace lmr::link {

const SerialPortOps& TracedSerialPortOps();

}  // namespace lmr::link
