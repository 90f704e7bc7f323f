// The table of port operations through which the camera object reaches its
// serial port. The library fills it with CSerialPort's operations; a test or
// an in-process camera model may supply its own table with the same contract.
#pragma once

// Every entry is a plain function pointer; all results are true on success.
struct SerialPortOps {
    // Opens COM1 + index (0 to 8); the line settings are not touched.
    bool (*OpenPort)(int index);
    // True while a port is open.
    bool (*IsPortOpen)();
    // 8N1 at baudRate with the read/write time-outs of the link.
    bool (*ConfigurePort)(int baudRate);
    // Purges and closes an open port; always true.
    bool (*ClosePort)();
    // Writes length bytes; *written is set to 0 first and ends as the count
    // the port accepted. pace < 0: bulk (split 1/3/rest from 96 bytes on);
    // pace >= 0: one byte per call, with about 2 x pace ms before each byte.
    bool (*WritePort)(const unsigned char* buffer, int length, unsigned* written, int pace);
    // One read of up to length bytes under the port's time-outs; *read is the
    // count that arrived. A short read is not a failure.
    bool (*ReadPort)(void* buffer, int length, unsigned* read);
    // Bytes waiting in the input queue.
    bool (*GetInputCount)(int* count);
    // Discards both queues; false when no port is open.
    bool (*PurgePort)();
    // Busy wait of at least the given time; recalibrates the write pause for
    // waits above 500 ms. Always true.
    bool (*Delay)(unsigned milliseconds);
};
