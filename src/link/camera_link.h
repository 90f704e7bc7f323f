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

    // 0 when awake, else -1 (port closed), -2 / -3 (port refused the
    // connection's rate / 19200), -4 (no answer to the wake-up), -5 (line
    // speed not restored).
    virtual int WakeCamera(bool force);
    // 9600 .. 230400; negotiated with the camera when connected.
    virtual bool SetBaudRate(long baudRate);

    // Packet exchange.
    bool GetCameraResponse_b_b(unsigned char* response);
    unsigned char writecamresponse(const unsigned char* packet, unsigned length, unsigned* written,
                                   int extraWaits);
    bool SendCameraByte(unsigned char byte);

    // Register transfers with the cause of a failure: the register or action,
    // what the camera answered instead, or that it did not answer.
    lmr::Status SetLong(int reg, long value);
    lmr::Status GetLong(int reg, long* value);
    lmr::Status RunAction(int action, int argument);
    lmr::Status GetData(int reg, void* buffer, int capacity, int* received);
    // A text register of size bytes: a longer text is read whole and cut to
    // size (*cut is then true).
    lmr::Status GetText(int reg, char* text, int size, bool* cut);

    // The same register transfers as the camera's command set uses them.
    bool SendCameraSetLong(int reg, long value);
    bool SendCameraGetLong(int reg, long* value);
    bool SendCameraAction(int action, int argument);
    bool SendCameraSetVarLen(int reg, const void* data, int length);
    bool SendCameraSetLongPair(int reg, long first, long second, int extraWaits);
    bool SendCameraGetLongPair(int reg, long* first, long* second);
    bool SendCameraGetVarLen(int reg, void* buffer, int capacity, int* received);
    bool SendCameraGetVarLenCallback(int reg, CDataSink* sink);
    bool SendCameraData(int reg, CTransferSourceBase* source, int inlineLength,
                        const void* inlineData, unsigned* sent);

    // The same transfers with the cause of a failure. ReadObject passes the
    // sink's results up: a sink that cannot take the data or cannot be closed
    // fails the read with its own cause.
    lmr::Status ReadObject(int reg, CDataSink* sink, LinkReport* report);
    lmr::Status SendData(int reg, CTransferSourceBase* source, int inlineLength,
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

    // The result of the last WakeCamera, and why it failed (the port's line
    // speed, no answer, a refused speed, at which port); ok after a wake-up
    // that worked.
    int LastWakeResult() const { return nLastWake; }
    const lmr::Status& LastWakeStatus() const { return m_wakeStatus; }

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
    int WakeCameraOnce(bool force);
    lmr::Status WakeStatus(int result) const;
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

    int nLastWake = 0;
    LineHistory m_history;
    // The last response read ended in silence after stray bytes.
    bool bStrayThenSilence = false;
    lmr::Status m_wakeStatus;
};
