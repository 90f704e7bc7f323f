// The camera on the wire: the port table, the link state, the packet
// exchange (response bytes, sending a packet until the camera takes it,
// wake-up, line speed), the register transfers and the upload stream. The
// camera's command set (CCamera) is built on it.
#pragma once

#include <cstdint>

#include "link/serial_port_ops.h"
#include "platform/status.h"

class CObjectTarget;
class CDataSink;
class CTransferSourceBase;

// Sizes of the fixed-size objects the camera keeps in its registers.
enum {
    kCameraTextSize = 32,      // registers 22, 25, 26, 48
    kCameraTypeTextSize = 64,  // register 27
    kCameraText37Size = 256,   // register 37
    kCameraRecord47Size = 32,  // register 47
    kCameraItem57Size = 72,    // register 57
    kCameraItem58HeaderSize = 12,
    kLinkBufferSize = 4096,  // packet buffer and header buffer
    kMaxVarLenWrite = 2040,  // data bytes of one type-3 packet
};

// What a variable-length read saw on the way: data packets taken, and data
// packets that arrived damaged (checksum, length or short) and were asked
// for again. A line that damages packets can also damage one in a way the
// 16-bit sum does not see (a bit set in one byte, the same bit cleared in
// another), so the download reads such a picture again.
struct LinkReport {
    unsigned nPackets = 0;
    unsigned nDamaged = 0;
};

// What the line has shown since the connection was opened (the open clears
// it; reopening after a silence does not): the data packets and values the
// camera sent, those that arrived damaged and were asked for again, and the
// camera's resets the link woke it from; and the pictures a download read
// again because the first copy was in doubt.
struct LineHistory {
    unsigned long nPackets = 0;
    unsigned long nDamaged = 0;
    unsigned nResets = 0;
    unsigned nPicturesReadAgain = 0;
};

class CCameraLink {
  public:
    CCameraLink();
    virtual ~CCameraLink() = default;
    CCameraLink(const CCameraLink&) = delete;
    CCameraLink& operator=(const CCameraLink&) = delete;

    // Ok when awake; otherwise why not, at the port: no port open, the port
    // does not take the connection's rate or 19200, no camera answered the
    // wake-up byte, or the camera did not take the connection's rate.
    virtual lmr::Status WakeCamera(bool force);
    // 9600 .. 230400; negotiated with the camera when connected.
    virtual lmr::Status SetBaudRate(long baudRate);

    // Packet exchange.
    bool GetCameraResponse_b_b(unsigned char* response);
    unsigned char writecamresponse(const unsigned char* packet, unsigned length, unsigned* written,
                                   int extraWaits);
    bool SendCameraByte(unsigned char byte);

    // Register transfers. A failure says which register or action, and what
    // the camera answered instead, that it did not answer, or that the port
    // went away.
    lmr::Status SendCameraSetLong(int reg, long value);
    lmr::Status SendCameraGetLong(int reg, long* value);
    lmr::Status SendCameraAction(int action, int argument);
    lmr::Status SendCameraSetVarLen(int reg, const void* data, int length);
    lmr::Status SendCameraSetLongPair(int reg, long first, long second, int extraWaits);
    lmr::Status SendCameraGetLongPair(int reg, long* first, long* second);
    lmr::Status SendCameraGetVarLen(int reg, void* buffer, int capacity, int* received);
    // A text register of size bytes: a longer text is read whole and cut to
    // size (*cut is then true).
    lmr::Status GetText(int reg, char* text, int size, bool* cut);
    // The object into a sink, which passes its results up: a sink that
    // cannot take the data or cannot be closed fails the read with its own
    // cause. report, when given, counts the packets on the way.
    lmr::Status SendCameraGetVarLenCallback(int reg, CDataSink* sink, LinkReport* report = nullptr);
    // The upload stream; a stream that failed because the camera stopped
    // answering is a NoAnswer fault.
    lmr::Status SendCameraData(int reg, CTransferSourceBase* source, int inlineLength,
                               const void* inlineData, unsigned* sent);

    // The port table. A test or an in-process camera model swaps in its own;
    // the table is copied.
    void SetPortOps(const SerialPortOps& ops);
    const SerialPortOps& GetPortOps() const { return m_ops; }

    // Link state, for the connection logic and for tests.
    int GetPace() const { return nPace; }
    void SetPace(int pace) { nPace = pace; }
    bool IsCommandPending() const { return bCommandPending; }
    bool IsUploading() const { return bUploading; }

    // The last WakeCamera wrote the wake-up byte: the line was set to 19200
    // and the camera may have begun to answer.
    bool WakeReachedLine() const { return bWakeReachedLine; }

    const LineHistory& History() const { return m_history; }
    void ClearHistory() { m_history = LineHistory(); }
    void NotePictureReadAgain() { ++m_history.nPicturesReadAgain; }

  protected:
    // The end-of-connection packet, exchanged like any other.
    void SendEndOfConnection();

    short nPortIndex;
    long lBaudRate;
    bool bUploading;
    bool bCommandPending;
    int nPace;
    SerialPortOps m_ops;

  private:
    lmr::Status WakeCameraOnce(bool force);
    bool CancelVarLen();
    // A bare 0x18, then its acknowledgement (and anything before it) taken
    // off the line.
    void CancelTransfer_v();
    // The exchange of one data packet of an upload stream (see its body).
    unsigned char ExchangeDataPacket(const unsigned char* packet, unsigned length,
                                     unsigned* written);
    // A command packet of opcode and register alone, sent until the camera
    // accepts it; the camera's answer.
    unsigned char SendRequest(unsigned char opcode, int reg);
    // The one variable-length read: every data packet of the register's
    // object into target.
    lmr::Status ReceiveObject(int reg, CObjectTarget& target, LinkReport* report);
    bool ReadExact(unsigned char* buffer, unsigned length);
    // A camera that reset itself talks at 19200 baud again: its 0xFF reaches
    // a faster line as a stray byte, or not at all, where an answer was due.
    // Wakes it at once (which also sets the line speed again); true when it
    // answered.
    bool RecoverFromReset();

    bool bWakeReachedLine = false;
    LineHistory m_history;
    // The last response read ended in silence after stray bytes.
    bool bStrayThenSilence = false;
};
