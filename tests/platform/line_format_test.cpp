// The device control block the port is given: whatever another program or
// a fresh port left in it, every byte goes through unchanged, on every
// platform (the Windows build runs this against the real DCB).
#include <gtest/gtest.h>

#include <cstring>

#include "platform/serial_line_format.h"

namespace {

using lmr::platform::SetCameraLineFormat;

// A block as a port can come: software flow control, parity checks with a
// replacement character, null stripping, abort on error, hardware handshake.
DCB LeftByAnotherProgram() {
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = 9600;
    dcb.fBinary = FALSE;
    dcb.fParity = TRUE;
    dcb.fOutxCtsFlow = TRUE;
    dcb.fOutxDsrFlow = TRUE;
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fDsrSensitivity = TRUE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    dcb.fErrorChar = TRUE;
    dcb.fNull = TRUE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fAbortOnError = TRUE;
    dcb.XonLim = 100;
    dcb.XoffLim = 200;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ErrorChar = '?';
    dcb.EofChar = 0x1A;
    dcb.EvtChar = 0x0D;
    return dcb;
}

TEST(LineFormat, EveryByteValuePassesWhateverThePortWasLeftIn) {
    for (DWORD rate : {9600u, 19200u, 115200u, 230400u}) {
        DCB dcb = LeftByAnotherProgram();
        SetCameraLineFormat(dcb, rate);
        EXPECT_EQ(dcb.BaudRate, rate);
        EXPECT_EQ(dcb.ByteSize, 8);
        EXPECT_EQ(dcb.Parity, NOPARITY);
        EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
        EXPECT_EQ(dcb.fBinary, 1u);
        EXPECT_EQ(dcb.fOutX, 0u) << "0x13 from the camera would stop our output";
        EXPECT_EQ(dcb.fInX, 0u) << "the driver would send 0x11 and 0x13 of its own";
        EXPECT_EQ(dcb.fTXContinueOnXoff, 1u);
        EXPECT_EQ(dcb.fParity, 0u);
        EXPECT_EQ(dcb.fErrorChar, 0u) << "damaged bytes must not be replaced";
        EXPECT_EQ(dcb.fNull, 0u) << "zero bytes are data";
        EXPECT_EQ(dcb.fAbortOnError, 0u) << "one line error would fail every later read";
        EXPECT_EQ(dcb.fOutxCtsFlow, 0u) << "CTS is not wired";
        EXPECT_EQ(dcb.fOutxDsrFlow, 0u) << "DSR is not wired";
        EXPECT_EQ(dcb.fDsrSensitivity, 0u);
        EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
        EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
        // What does not act on the bytes is left as read.
        EXPECT_EQ(dcb.DCBlength, sizeof dcb);
        EXPECT_EQ(dcb.XonLim, 100);
        EXPECT_EQ(dcb.XoffLim, 200);
        EXPECT_EQ(dcb.EofChar, 0x1A);
    }
}

}  // namespace
