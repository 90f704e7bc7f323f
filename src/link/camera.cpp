// The camera object: construction, connection, readiness and the commands
// that wait for the camera to finish.
#include "link/camera.h"

#include <cstdio>
#include <string>

#include "link/link_buffers.h"
#include "link/port_gone.h"
#include "link/registers.h"
#include "link/serial_port.h"
#include "link/waits.h"
#include "lumora_build_config.h"
#include "platform/serial_ports.h"
#include "platform/tick_source.h"
#include "platform/trace.h"

using namespace lmr::link;

namespace {

// The picture-upload guard value written to register 32 before a picture
// stream; fixed when the library is built.
constexpr long kUploadGuard =
    static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(LMR_UPLOAD_GUARD)));

// Completion wait after an upload: so many ms per kilobyte sent, at least
// 15 seconds.
constexpr unsigned kPictureMsPerKilobyte = 20;
constexpr unsigned kItemMsPerKilobyte = 35;
// "30 seconds", "1.5 seconds".
std::string Seconds(unsigned ms) {
    // The remainder is padded to three digits before its trailing zeros go, so 1050 ms becomes "1"
    // plus ".050", cut to ".05": "1.05 seconds". The strip loop must stop, because a nonzero
    // remainder has a nonzero digit.
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03u", ms % 1000);
        std::string f = fraction;
        while (f.back() == '0') f.pop_back();
        text += f;
    }
    return text + (ms == 1000 ? " second" : " seconds");
}

// A zero timeout stands for a single poll, so that message names no duration.
lmr::Status NotReady(unsigned timeout) {
    if (timeout == 0) return lmr::Status::Fail(lmr::Fault::NoAnswer, "the camera is not ready");
    return lmr::Status::Fail(lmr::Fault::NoAnswer,
                             "the camera did not become ready within " + Seconds(timeout));
}

// Whole kilobytes count and a remainder is dropped. At 20 ms each, 500 KB gives 10000 ms, which is
// raised to the minimum, while 1 MB gives 1024 * 20 = 20480 ms. The product is formed in 64 bits
// so that it cannot wrap before it is clamped.
unsigned UploadCompletionTimeout(unsigned sent, unsigned msPerKilobyte) {
    const unsigned long long t = static_cast<unsigned long long>(sent / 1024) * msPerKilobyte;
    return t < kWaitUploadCompletionMin
               ? kWaitUploadCompletionMin
               : (t > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned>(t));
}

}  // namespace

// As a static object it is destroyed at normal program exit, and its destructor then closes a port
// that is still open.
CCamera g_Camera;

CCamera& TheCamera() {
    return g_Camera;
}

CCamera::CCamera() = default;

CCamera::~CCamera() {
    // The port table can be swapped, so its entry is tested before it is called. Within a
    // destructor the virtual call reaches this class's Disconnect, not an override in a derived
    // class.
    if (m_ops.IsPortOpen != nullptr && m_ops.IsPortOpen()) Disconnect();
}

lmr::Status CCamera::Connect() {
    // Port indexes count from 0 and COM labels from 1: index 0 is COM1.
    const std::string at = lmr::platform::ComPortLabel(static_cast<unsigned>(nPortIndex + 1));
    // Never leak a handle: a stale port is closed before the stored one opens.
    if (m_ops.IsPortOpen()) m_ops.ClosePort();
    // Clears the cause kept from an earlier attempt, so that what is read after a failed open
    // belongs to this one.
    lmr::platform::ResetComPortOpen();
    if (!m_ops.OpenPort(nPortIndex)) {
        // The port's own cause when its backend gave one.
        const lmr::Status& open = lmr::platform::LastComPortOpen();
        if (!open.ok()) return open;
        return lmr::Status::Fail(lmr::Fault::NoAnswer, "no camera answered", at);
    }
    lmr::Status woken = WakeCamera(true);
    if (woken.ok()) return woken;
    // A camera may have begun to answer the wake-up: nothing of it is kept.
    if (WakeReachedLine()) m_ops.PurgePort();
    // A failed wake-up leaves no port open, so IsConnected cannot report a camera that never
    // answered.
    m_ops.ClosePort();
    return woken;
}

bool CCamera::Disconnect() {
    if (m_ops.IsPortOpen()) {
        int waiting = 0;
        // The packet goes out only when the count was read and is zero. If bytes are waiting or
        // the count fails, the port is purged and closed without it.
        if (m_ops.GetInputCount(&waiting) && waiting < 1) SendEndOfConnection();
        m_ops.PurgePort();
        m_ops.ClosePort();
    }
    return true;
}

bool CCamera::IsConnected() {
    return m_ops.IsPortOpen();
}

// count is an exclusive upper bound on the index, not a number of ports: first 2 and count 5 try
// indexes 2, 3 and 4, that is COM3 to COM5. On success the stored index stays at the port that
// answered.
lmr::Status CCamera::ConnectSearch(short first, short count) {
    if (m_ops.IsPortOpen()) m_ops.ClosePort();
    for (short index = first; index < count; ++index) {
        SetPortIndex(index);
        if (Connect().ok()) return lmr::Status::Ok();
        // Connect closes the port after a failed wake-up but not after a failed open; this covers
        // both before the next index.
        m_ops.ClosePort();
    }
    SetPortIndex(-1);
    return lmr::Status::Fail(lmr::Fault::NoAnswer, "no camera answered on COM" +
                                                       std::to_string(first + 1) + "\u2013COM" +
                                                       std::to_string(count));
}

lmr::Status CCamera::ConnectDefault() {
    return ConnectSearch(0, 4);
}

void CCamera::SetPortIndex(short index) {
    // Only stores the index. A port already open stays as it is until the next Connect.
    nPortIndex = index;
}

short CCamera::GetPortIndex() {
    return nPortIndex;
}

long CCamera::GetBaudRate() {
    return lBaudRate;
}

bool CCamera::AlwaysTrue() {
    return true;
}

short CCamera::GetCameraClass() {
    // One byte more than the register holds, so a text that fills all 64 bytes still ends in a
    // zero.
    char text[kCameraTypeTextSize + 1] = {};
    if (!GetCameraTypeText(text)) return kCameraClassUnknown;
    return CameraClassFromTypeText(text);
}

bool CCamera::IsReady() {
    // While a command is pending its completion byte is due first, so it is taken off the line
    // before the ready register is asked. Silence or another byte leaves the flag set, and the
    // next call looks for the byte again.
    if (bCommandPending) {
        unsigned char answer = 0;
        if (!GetCameraResponse_b_b(&answer) || answer != kByteDone) return false;
        bCommandPending = false;
    }
    long value = 0;
    return SendCameraGetLong(kRegReady, &value).ok() && value != 0;
}

lmr::Status CCamera::WaitReady(unsigned timeout) {
    if (timeout == 0) {
        if (IsReady()) return lmr::Status::Ok();
        return IsPortGone() ? PortGone() : NotReady(0);
    }
    const uint32_t start = lmr::platform::ReadTickCount();
    for (;;) {
        if (IsReady()) return lmr::Status::Ok();
        // The unsigned 32-bit difference stays right when the tick counter wraps: from 0xFFFFFFF0
        // to 0x10 is 32 ms. The test follows a poll, so the camera is asked at least once.
        if (static_cast<uint32_t>(lmr::platform::ReadTickCount() - start) > timeout)
            return NotReady(timeout);
        if (IsPortGone()) return PortGone();
    }
}

lmr::Status CCamera::WaitCompletion(unsigned timeout) {
    const uint32_t start = lmr::platform::ReadTickCount();
    unsigned char answer = 0;
    bool got = false;
    for (;;) {
        got = GetCameraResponse_b_b(&answer);
        if (got || static_cast<uint32_t>(lmr::platform::ReadTickCount() - start) > timeout ||
            IsPortGone())
            break;
    }
    // Cleared whatever the outcome, so a later IsReady goes straight to the ready register and
    // does not wait for a byte that this call has taken or given up on.
    bCommandPending = false;
    if (!got && IsPortGone()) return PortGone();
    if (!got)
        return lmr::Status::Fail(
            lmr::Fault::NoAnswer,
            "the camera did not report the command done within " + Seconds(timeout));
    if (answer != kByteDone)
        return lmr::Status::Fail(
            lmr::Fault::Protocol,
            "the camera answered " + ByteText(answer) + " instead of reporting the command done");
    // The completion byte has already settled the result. This wait only gives the camera time to
    // become ready, and running out of it is no failure.
    static_cast<void>(WaitReady(kWaitReadyAfterCompletion));
    return lmr::Status::Ok();
}

lmr::Status CCamera::SelectPicture(long picture) {
    return SendCameraSetLong(kRegPictureSelect, picture);
}

lmr::Status CCamera::EraseLast() {
    return SendCameraAction(kActionEraseLast, 0);
}

lmr::Status CCamera::EraseAll() {
    return SendCameraAction(kActionEraseAll, 0);
}

lmr::Status CCamera::Capture() {
    return SendCameraAction(kActionCapture, 0);
}

lmr::Status CCamera::RunAction4() {
    return SendCameraAction(kActionAction4, 0);
}

lmr::Status CCamera::CapturePictureZero() {
    return SendCameraAction(kActionCapturePictureZero, 0);
}

lmr::Status CCamera::EraseOne(long picture) {
    // The erase acts on whatever picture the camera has selected, so a failed selection must
    // return here or another picture could be erased.
    LMR_TRY(SelectPicture(picture));
    return SendCameraAction(kActionEraseSelected, 0);
}

lmr::Status CCamera::Protect(long picture, bool on) {
    LMR_TRY(SelectPicture(picture));
    return SendCameraAction(kActionProtect, on ? 1 : 0);
}

lmr::Status CCamera::SetLcdMode(int argument) {
    return SendCameraAction(kActionLcdMode, argument);
}

lmr::Status CCamera::UploadPicture(CTransferSourceBase* source) {
    // Bytes left over from earlier traffic could otherwise be taken for answers to this upload.
    m_ops.PurgePort();
    bUploading = true;
    if (!SendCameraSetLong(kRegUploadGuard, kUploadGuard).ok()) {
        // This exit bypasses FinishUpload, which otherwise clears the flag, so it is cleared here.
        bUploading = false;
        return lmr::Status::Fail(lmr::Fault::Refused, "the camera did not take the upload guard",
                                 "register " + std::to_string(kRegUploadGuard));
    }
    BusyWait(kWaitBeforeStream);
    unsigned sent = 0;
    lmr::Status streamed = SendCameraData(kRegPictureUpload, source, 0, nullptr, &sent);
    return FinishUpload(std::move(streamed), sent, kPictureMsPerKilobyte);
}

lmr::Status CCamera::UploadItem58(const void* header, CTransferSourceBase* source) {
    // Tested before the purge and the flag, so a refused call leaves the link untouched.
    if (header == nullptr || source == nullptr)
        return lmr::Status::Fail(lmr::Fault::BadArgument, "no item header or data source");
    m_ops.PurgePort();
    bUploading = true;
    unsigned sent = 0;
    lmr::Status streamed =
        SendCameraData(kRegItemUpload, source, kCameraItem58HeaderSize, header, &sent);
    return FinishUpload(std::move(streamed), sent, kItemMsPerKilobyte);
}

// After a stream: the store action, then the camera's completion byte within
// a time that grows with the bytes sent. The completion wait's result does
// not change the outcome.
lmr::Status CCamera::FinishUpload(lmr::Status streamed, unsigned sent, unsigned msPerKilobyte) {
    // A failed stream passes through here too: both steps below are skipped, the flag is still
    // cleared and the stream's own cause is returned.
    lmr::Status result = std::move(streamed);
    if (result.ok()) {
        BusyWait(kWaitBeforeStore);
        if (!SendCameraAction(kActionStoreUpload, 0).ok())
            result =
                lmr::Status::Fail(lmr::Fault::Refused, "the camera did not take the store command",
                                  "action " + std::to_string(kActionStoreUpload));
    }
    if (result.ok()) {
        BusyWait(kWaitBeforeCompletion);
        static_cast<void>(WaitCompletion(UploadCompletionTimeout(sent, msPerKilobyte)));
    }
    bUploading = false;
    return result;
}

lmr::Status CCamera::RunItemAction13(long index) {
    // The action takes no index of its own and works on the item selected here. Unlike an upload,
    // the result of the completion wait is passed to the caller.
    LMR_TRY(SendCameraSetLong(kRegItemSelect, index));
    LMR_TRY(SendCameraAction(kActionItem13, 0));
    BusyWait(kWaitBeforeCompletion);
    return WaitCompletion(kWaitItemCompletion);
}
