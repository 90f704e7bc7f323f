// A table of port operations wired to an in-process camera model on the
// virtual clock. A write hands its bytes to the model at the present virtual
// time, records the pace, and (with line timing) returns when its last byte
// is on the line, as a serial write does; a read takes what the model has ready and, while
// bytes are missing, moves the clock toward the read's time-out (500 ms plus
// 1 ms per byte asked, and 500 ms between bytes), letting the model act on
// the way; Delay moves the clock. Every call is logged with its time, so a
// test can state exactly what went over the wire and when.
//
// The table holds plain function pointers, so one port is active at a time:
// the one constructed last, until it is destroyed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camsim/camera_model.h"
#include "link/serial_port_ops.h"
#include "platform/tick_source.h"

namespace lmr::camsim {

enum class PortOp {
    kOpen,
    kIsOpen,
    kConfigure,
    kClose,
    kWrite,
    kRead,
    kInputCount,
    kPurge,
    kDelay
};

struct PortEvent {
    PortOp eOp;
    uint64_t nAtMicros;          // virtual time when the call began
    uint64_t nEndMicros;         // and when it returned
    std::vector<uint8_t> bytes;  // written, or read
    int nArg = 0;                // index, baud, pace, length asked, count, milliseconds
    bool bResult = true;
};

// What sits behind a COM index.
enum class PortState { kMissing, kSilent, kCamera };

class CInProcessPort {
  public:
    // Uses the given clock; does not install it (see CInProcessRig).
    CInProcessPort(CCameraModel& model, lmr::platform::VirtualClock& clock);
    ~CInProcessPort();
    CInProcessPort(const CInProcessPort&) = delete;
    CInProcessPort& operator=(const CInProcessPort&) = delete;

    // The table to hand to the camera object.
    static const SerialPortOps& Ops();
    static CInProcessPort* Active();

    // The camera is on COM1 (index 0) and no other port exists, unless set.
    void SetPortState(int index, PortState state);
    // Rates the host's port refuses (ConfigurePort fails).
    void RefuseRate(int baud);
    // Makes the next count writes fail (nothing reaches the line).
    void FailWrites(int count) { nFailWrites_ = count; }

    // A camera played by a script instead of the model: after every write of
    // the host, the feed returns the bytes that are then waiting for it, and
    // reads take only those (a read that finds too few runs into its
    // time-out). The fuzz targets use it: every byte the host reads comes
    // from their input. An empty feed goes back to the model.
    using Feed = std::function<std::vector<uint8_t>(const uint8_t* written, size_t size)>;
    void SetFeed(Feed feed);
    // Keeping the log costs a copy of every byte; a long run may turn it off.
    void SetLogging(bool on) { bLogging_ = on; }

    // --- inspection ---------------------------------------------------------
    const std::vector<PortEvent>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    std::vector<PortEvent> Events(PortOp op) const;
    std::vector<uint8_t> BytesWritten() const;  // every byte the host wrote, in order
    std::vector<uint8_t> BytesRead() const;     // every byte the host read
    // The writes as separate buffers, with their time and pace.
    std::vector<PortEvent> Writes() const { return Events(PortOp::kWrite); }
    bool IsOpen() const { return bOpen_; }
    int OpenIndex() const { return nOpenIndex_; }
    int HostRate() const { return nHostBaud_; }
    CCameraModel& Model() { return model_; }
    lmr::platform::VirtualClock& Clock() { return clock_; }

    // The operations, callable directly.
    bool OpenPort(int index);
    bool IsPortOpen();
    bool ConfigurePort(int baudRate);
    bool ClosePort();
    bool WritePort(const unsigned char* buffer, int length, unsigned* written, int pace);
    bool ReadPort(void* buffer, int length, unsigned* read);
    bool GetInputCount(int* count);
    bool PurgePort();
    bool Delay(unsigned milliseconds);

  private:
    bool CameraAttached() const;
    void Record(PortOp op, uint64_t start, std::vector<uint8_t> bytes, int arg, bool result);
    PortState StateOf(int index) const;

    CCameraModel& model_;
    lmr::platform::VirtualClock& clock_;
    CInProcessPort* pPrevious_;
    std::vector<PortState> states_;
    std::vector<int> refused_;
    std::vector<PortEvent> log_;
    bool bOpen_ = false;
    int nOpenIndex_ = -1;
    int nHostBaud_ = 19200;
    int nFailWrites_ = 0;
    Feed feed_;
    std::deque<uint8_t> fed_;
    bool bLogging_ = true;
};

// A camera model, a virtual clock installed as the tick source and a port
// over both: what a link or camera-function test starts from.
class CInProcessRig {
  public:
    explicit CInProcessRig(const CameraConfig& config = CameraConfig());
    CInProcessRig(const CameraConfig& config, CPictureStore store);
    ~CInProcessRig();

    lmr::platform::VirtualClock clock;
    CCameraModel model;
    CInProcessPort port;
    const SerialPortOps& Ops() const { return CInProcessPort::Ops(); }
    uint64_t NowMicros() const { return clock.NowMicros(); }
};

}  // namespace lmr::camsim
