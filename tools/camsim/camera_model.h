// The camera as a device: bytes in, bytes out, and time. A host's bytes go
// into Receive at the time it writes them; the camera's answers come out of
// Transmit once they have crossed the line. Between the two the model keeps
// its own time: packets are framed and checked, registers read and written,
// actions acknowledged at once and completed later with 0x05, the line speed
// changed after the acknowledgement has gone out, the camera falls asleep
// when idle and answers 0xFF until it is woken with 0x00.
//
// The model is lazy: every call catches up to the time it is given, and
// NextEventMicros tells a transport when something will next change. Time is
// in microseconds on any clock that only moves forward.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "camsim/fault_plan.h"
#include "camsim/packet_framer.h"
#include "camsim/picture_store.h"
#include "camsim/serial_line.h"

namespace lmr::camsim {

// Line-speed codes of register 17; 0 ends the connection.
int BaudForCode(int code);  // 0 for an unknown code
int CodeForBaud(int baud);  // 0 for an unknown rate

struct CameraConfig {
    std::string sCameraType = "QA64";    // register 27: the type code leads the text
    std::string sMakerText;              // register 48; empty: the build's maker name
    uint32_t nUploadGuard = 0;           // register 32; 0: the build's guard value
    bool bUploadGuardSet = false;        // true when nUploadGuard was given
    int nTopBaud = 230400;               // line speeds above this are refused with 0x15
    bool bLineTiming = true;             // bytes take their line time
    uint32_t nResponseDelayUs = 1000;    // from a packet's last byte to the answer
    uint32_t nWakeDelayMs = 300;         // from the wake-up byte to 0x15 when asleep
    uint32_t nCompletionMs = 150;        // from an action's acknowledgement to 0x05
    uint32_t nBusyMs = 250;              // register 18 reads 0 this long after an action
    uint32_t nSleepAfterMs = 0;          // idle time before the camera sleeps; 0 never
    uint32_t nPacketTimeoutMs = 100;     // a packet left incomplete this long is refused
    uint32_t nTransferTimeoutMs = 3000;  // an unacknowledged object is dropped after this
    uint32_t nDataPacketSize = 4096;     // data bytes per packet of a variable-length read
    bool bEmptyLastPacket = false;       // end objects with an empty 0x03 packet
    bool bOverlongTexts = false;         // send a text longer than its register whole
    // Registers that read these values whatever the store holds: a camera
    // that reports what cannot be true.
    std::map<int, int32_t> forcedRegisters;
    uint32_t nSlowWriteMs = 1200;    // register 71 answers a write this late
    bool bStartAsleep = true;        // a camera just switched on must be woken
    int nCapacity = 40;              // pictures the store has room for
    int32_t lClockBase = 946684800;  // TimeDate at time 0 (2000-01-01)
    std::string sSerial = "10000001";
    std::string sVersion = "1.20";
    InfoForm eCaptureForm = InfoForm::kFixed;
};

struct CameraStats {
    uint32_t nCommands = 0;    // good command packets
    uint32_t nBadPackets = 0;  // refused for checksum, length or time-out
    uint32_t nNaksSent = 0;
    uint32_t nDataPacketsOut = 0;
    uint32_t nDataPacketsIn = 0;
    uint32_t nWakeUps = 0;
    uint32_t nRateChanges = 0;
    uint32_t nUploadsStored = 0;
    uint32_t nStrayBytesIn = 0;
};

class CCameraModel {
  public:
    explicit CCameraModel(const CameraConfig& config = CameraConfig());
    CCameraModel(const CameraConfig& config, CPictureStore store);

    // --- the wire ---------------------------------------------------------
    // The rate of the host's port: the host sends at it and listens at it.
    void SetHostRate(int baud, uint64_t now);
    int HostRate() const { return nHostBaud_; }
    // Host bytes put on the line at now; gapMicros idles before each byte.
    void Receive(const uint8_t* data, size_t size, uint64_t now, double gapMicros = 0.0);
    // When the host's last byte has left its port (writes block until then).
    uint64_t HostLineFreeMicros() const { return rx_.BusyUntilMicros(); }
    // Bytes that have reached the host by now, up to max.
    size_t Transmit(uint8_t* out, size_t max, uint64_t now);
    // Bytes waiting for the host (its input queue).
    size_t Pending(uint64_t now);
    // The host discards its input queue.
    void PurgeHostInput(uint64_t now);
    // The earliest time after now at which the model acts or a byte
    // completes; UINT64_MAX when nothing is due.
    uint64_t NextEventMicros(uint64_t now);
    // Catches up to now.
    void Advance(uint64_t now);

    // --- state ------------------------------------------------------------
    int LineRate() const { return nLineBaud_; }
    bool IsAsleep() const { return bAsleep_; }
    bool IsBusy(uint64_t now) const { return now < nBusyUntil_; }
    int LcdMode() const { return nLcdMode_; }
    int32_t Register(int reg) const;  // a 32-bit register as the camera would read it
    void SetRegister(int reg, int32_t value);
    std::string Text(int reg) const;  // text registers 22, 25, 26, 27, 37, 48
    void SetText(int reg, const std::string& text);
    const CameraConfig& Config() const { return config_; }
    CPictureStore& Store() { return store_; }
    const CPictureStore& Store() const { return store_; }
    CFaultPlan& Faults() { return faults_; }
    const CameraStats& Stats() const { return stats_; }
    uint32_t ShutterCount() const { return nShutterCount_; }

    // Puts the camera to sleep or resets it now, as the fault plan would.
    void FallAsleep(uint64_t now);
    void Reset(uint64_t now);

    // A line of text per packet and event, for a verbose server.
    void SetTrace(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }

  private:
    enum class Conversation { kNone, kRegisterAnswer, kObject, kIntake };
    enum class TimerKind {
        kSend,
        kWakeAnswer,
        kActionDone,
        kApplyRate,
        kPacketTimeout,
        kIdleCheck,
        kTransferTimeout,
        kDiscardEnd
    };
    struct Timer {
        uint64_t nAt;
        uint64_t nSeq;
        TimerKind eKind;
        std::vector<uint8_t> bytes;  // kSend
        int nValue;                  // kApplyRate: baud; kActionDone: action
        int nArg;
        uint64_t nGeneration;  // timers of an earlier generation are void
    };

    void Init();
    void ProcessUntil(uint64_t now);
    void OnByte(uint8_t byte, uint64_t at);
    void StartPacket(CPacketFramer::Kind kind, uint8_t byte, uint64_t at);
    void OnPacketByte(uint8_t byte, uint64_t at);
    // A byte outside any packet while awake; false when it means nothing now.
    bool OnLineByte(uint8_t byte, uint64_t at, bool quiet);
    bool OnAck(uint64_t at);
    void OnTimer(const Timer& timer);
    void Schedule(TimerKind kind, uint64_t at, std::vector<uint8_t> bytes = {}, int value = 0,
                  int arg = 0);
    void Emit(std::vector<uint8_t> bytes, uint64_t at);
    void Answer(std::vector<uint8_t> bytes, uint64_t at);  // with stray-byte faults
    void SendNow(const std::vector<uint8_t>& bytes, uint64_t at);
    void Refuse(uint64_t at, uint8_t byte);
    void StartDiscard(uint64_t at);
    void AbortTransfers();
    void Wake(uint64_t at, bool fromSleep);
    void ArmIdleSleep(uint64_t at);

    void OnCommandPacket(uint64_t at);
    void OnDataPacket(uint64_t at);
    void DoWrite(int kind, int reg, int32_t value, uint64_t at);
    void DoRead(int reg, uint64_t at);
    void DoAction(int action, int arg, uint64_t at);
    void DoWriteData(int reg, const uint8_t* data, size_t size, uint64_t at);
    void DoReadObject(int reg, uint64_t at);
    void SendObjectPacket(uint64_t at);
    void CompleteAction(int action, int arg, uint64_t at);
    bool ApplyEvents(const std::vector<FaultEvent>& events, uint64_t at);
    bool ReadRegister(int reg, int32_t* value) const;
    bool ObjectFor(int reg, std::vector<uint8_t>* out) const;
    bool WritableRegister(int reg, int32_t value) const;
    StoredPicture CapturePicture(uint64_t at);
    void StoreUpload(uint64_t at);
    void TraceLine(const std::string& text);
    int32_t TimeDateAt(uint64_t at) const;

    CameraConfig config_;
    CPictureStore store_;
    CFaultPlan faults_;
    CameraStats stats_;
    CSerialLine rx_;  // host to camera
    CSerialLine tx_;  // camera to host
    std::function<void(const std::string&)> trace_;

    int nHostBaud_ = 19200;
    int nLineBaud_ = 19200;
    bool bAsleep_ = true;
    bool bWaking_ = false;
    int nLcdMode_ = 0;
    uint64_t nNow_ = 0;
    bool bIdleArmed_ = false;
    std::deque<uint8_t> hostInput_;  // arrived at the host, not yet read
    uint64_t nBusyUntil_ = 0;
    uint64_t nTimerSeq_ = 0;
    uint64_t nGeneration_ = 0;
    std::vector<Timer> timers_;  // a small heap

    std::map<int, int32_t> registers_;
    std::map<int, std::string> texts_;
    uint32_t nShutterCount_ = 0;
    uint32_t nNextId_ = 1;

    CPacketFramer wire_;  // the host's bytes as packets

    Conversation eConversation_ = Conversation::kNone;
    std::vector<uint8_t> lastAnswer_;  // the data packet the host may ask again
    std::vector<uint8_t> object_;
    size_t nObjectOffset_ = 0;  // start of the packet in flight
    size_t nObjectPacketLen_ = 0;
    bool bObjectLastSent_ = false;
    uint8_t nObjectSeq_ = 0;
    uint64_t nConversationAt_ = 0;

    // Upload intake.
    int nIntakeRegister_ = 0;
    std::vector<uint8_t> intake_;
    std::vector<uint8_t> intakeHeader_;
    uint8_t nIntakeSeq_ = 0;
    bool bIntakeComplete_ = false;

    // Faults in force.
    uint32_t nSilence_ = 0;
    uint32_t nNakBurst_ = 0;
    uint32_t nCorruptAnswers_ = 0;
    uint32_t nPairAnswers_ = 0;
    uint32_t nDropAnswers_ = 0;
    uint32_t nStrayNext_ = 0;
};

}  // namespace lmr::camsim
