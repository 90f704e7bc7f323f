// The camera's registers as operations of the camera object: settings,
// texts, pairs, per-picture registers and items.
#include <cstring>
#include <string>

#include "link/camera.h"
#include "link/link_buffers.h"
#include "link/registers.h"
#include "link/serial_port.h"
#include "link/waits.h"

using namespace lmr::link;

namespace {

// Silent read time-outs the camera may take over register 71.
constexpr int kPair71ExtraWaits = 11;

}  // namespace

// --- helpers ---------------------------------------------------------------

bool CCamera::ReadLongRegister(int reg, long* value) {
    return SendCameraGetLong(reg, value);
}

long CCamera::ReadLongOr(int reg, long failureValue) {
    long value = 0;
    return SendCameraGetLong(reg, &value) ? value : failureValue;
}

bool CCamera::GetChecked(int reg, long* value) {
    long v = 0;
    if (!SendCameraGetLong(reg, &v)) return false;
    if (value != nullptr) *value = v;
    return true;
}

bool CCamera::SetRanged(int reg, long value, long low, long high) {
    if (value < low || value > high) return false;
    return SendCameraSetLong(reg, value);
}

// Fills exactly size bytes as the camera sends them; what it does not send
// stays zero.
// A text longer than the register's size is cut to it and ends in "..." so
// that a person sees that it goes on.
bool CCamera::ReadText(int reg, char* text, int size) {
    if (text == nullptr) return false;
    std::memset(text, 0, static_cast<size_t>(size));
    bool cut = false;
    if (!GetText(reg, text, size, &cut).ok()) return false;
    if (cut && size >= 3) std::memcpy(text + size - 3, "...", 3);
    return true;
}

// The characters up to the terminator, at most maxLength, without the
// terminator. An empty text goes out as one zero byte: a data write without
// data bytes would announce an upload stream to the camera.
bool CCamera::WriteText(int reg, const char* text, int maxLength) {
    if (text == nullptr) return false;
    size_t length = 0;
    while (length < static_cast<size_t>(maxLength) && text[length] != '\0') ++length;
    if (length == 0) {
        const char empty = '\0';
        return SendCameraSetVarLen(reg, &empty, 1);
    }
    return SendCameraSetVarLen(reg, text, static_cast<int>(length));
}

bool CCamera::ReadToSink(int reg, long picture, CDataSink* sink) {
    if (sink == nullptr) return false;
    if (!SelectPicture(picture)) return false;
    return SendCameraGetVarLenCallback(reg, sink);
}

lmr::Status CCamera::ReadPictureObject(long picture, bool thumbnail, CDataSink* sink,
                                       LinkReport* report) {
    if (report != nullptr) *report = LinkReport();
    if (sink == nullptr) return lmr::Status::Fail(lmr::Fault::BadArgument, "no data sink");
    LMR_TRY(SetLong(kRegPictureSelect, picture));
    return ReadObject(thumbnail ? kRegThumbnail : kRegPicture, sink, report);
}

long CCamera::ReadToBuffer(int reg, long picture, void* buffer, int capacity) {
    if (!SelectPicture(picture)) return 0;
    int received = 0;
    if (!SendCameraGetVarLen(reg, buffer, capacity, &received)) return 0;
    return received;
}

// --- texts -----------------------------------------------------------------

bool CCamera::SetText22(const char* text) {
    return WriteText(kRegText22, text, kCameraTextSize);
}
bool CCamera::GetText22(char* text) {
    return ReadText(kRegText22, text, kCameraTextSize);
}
bool CCamera::GetText26(char* text) {
    return ReadText(kRegText26, text, kCameraTextSize);
}
bool CCamera::GetCameraTypeText(char* text) {
    return ReadText(kRegCameraType, text, kCameraTypeTextSize);
}
bool CCamera::GetMakerText(char* text) {
    return ReadText(kRegMaker, text, kCameraTextSize);
}
bool CCamera::GetText25(char* text) {
    return ReadText(kRegText25, text, kCameraTextSize);
}
bool CCamera::SetText37(const char* text) {
    return WriteText(kRegText37, text, kCameraText37Size);
}
bool CCamera::GetText37(char* text) {
    return ReadText(kRegText37, text, kCameraText37Size);
}

// --- pictures ----------------------------------------------------------------

bool CCamera::ReadPicture(long picture, CDataSink* sink) {
    return ReadToSink(kRegPicture, picture, sink);
}
bool CCamera::ReadThumbnail(long picture, CDataSink* sink) {
    return ReadToSink(kRegThumbnail, picture, sink);
}
bool CCamera::ReadPictureData44(long picture, CDataSink* sink) {
    return ReadToSink(kRegPictureData44, picture, sink);
}

long CCamera::ReadPictureToBuffer(long picture, void* buffer, int capacity) {
    return ReadToBuffer(kRegPicture, picture, buffer, capacity);
}

long CCamera::ReadThumbnailToBuffer(long picture, void* buffer, int capacity) {
    return ReadToBuffer(kRegThumbnail, picture, buffer, capacity);
}

lmr::Status CCamera::ReadObjectSize(long picture, bool thumbnail, long* size) {
    LMR_TRY(SetLong(kRegPictureSelect, picture));
    return GetLong(thumbnail ? kRegThumbnailSize : kRegPictureSize, size);
}

long CCamera::GetPictureSize(long picture) {
    long size = 0;
    return ReadObjectSize(picture, false, &size).ok() ? size : 0;
}

long CCamera::GetThumbnailSize(long picture) {
    long size = 0;
    return ReadObjectSize(picture, true, &size).ok() ? size : 0;
}

long CCamera::GetPictureStatus(long picture) {
    if (!SelectPicture(picture)) return 255;
    return ReadLongOr(kRegPictureStatus, 255);
}

bool CCamera::GetPictureRecord47(long picture, long* value0, long* value1, long* value2,
                                 long* value3) {
    unsigned char record[kCameraRecord47Size] = {};
    int received = 0;
    const bool ok = SelectPicture(picture) && SendCameraGetVarLen(kRegPictureRecord47, record,
                                                                  kCameraRecord47Size, &received);
    if (value0 != nullptr) *value0 = ok ? GetLe32(record) : 0;
    if (value1 != nullptr) *value1 = ok ? GetLe32(record + 4) : 0;
    if (value2 != nullptr) *value2 = ok ? GetLe32(record + 8) : 0;
    if (value3 != nullptr) *value3 = ok ? GetLe32(record + 16) : 255;
    return ok;
}

long CCamera::GetPictureValue47(long picture) {
    long value = 0;
    if (!GetPictureRecord47(picture, nullptr, nullptr, &value, nullptr)) return 0;
    return value;
}

long CCamera::GetPicturesTaken() {
    return ReadLongOr(kRegPicturesTaken, -1);
}
long CCamera::GetPicturesRemaining() {
    return ReadLongOr(kRegPicturesRemaining, -1);
}

// --- 32-bit settings ---------------------------------------------------------

long CCamera::GetSetting1() {
    return ReadLongOr(kRegSetting1, 255);
}
bool CCamera::SetSetting1(long value) {
    return SendCameraSetLong(kRegSetting1, value);
}
bool CCamera::GetSetting2(long* value) {
    return GetChecked(kRegSetting2, value);
}
bool CCamera::SetSetting2(long value) {
    return SendCameraSetLong(kRegSetting2, value);
}
long CCamera::GetSetting3() {
    return ReadLongOr(kRegSetting3, 0);
}
bool CCamera::SetSetting3(long value) {
    if (value != 0 && (value < 100 || value > 125000)) return false;
    return SendCameraSetLong(kRegSetting3, value);
}
long CCamera::GetSetting6() {
    return ReadLongOr(kRegSetting6, 255);
}
bool CCamera::SetSetting6(long value) {
    return SendCameraSetLong(kRegSetting6, value);
}
long CCamera::GetSetting7() {
    return ReadLongOr(kRegSetting7, 255);
}
bool CCamera::SetSetting7(long value) {
    return SendCameraSetLong(kRegSetting7, value);
}
long CCamera::GetSetting16() {
    return ReadLongOr(kRegSetting16, -1);
}
bool CCamera::SetSetting23(long value) {
    return SetRanged(kRegSetting23, value, 1, 600);
}
bool CCamera::GetSetting23(long* value) {
    return GetChecked(kRegSetting23, value);
}
bool CCamera::SetSetting24(long value) {
    return SetRanged(kRegSetting24, value, 1, 600);
}
bool CCamera::GetSetting24(long* value) {
    return GetChecked(kRegSetting24, value);
}
bool CCamera::SetSetting30(long value) {
    return SendCameraSetLong(kRegSetting30, value);
}
long CCamera::GetSetting33() {
    return ReadLongOr(kRegSetting33, 255);
}
bool CCamera::SetSetting33(long value) {
    return SendCameraSetLong(kRegSetting33, value);
}
bool CCamera::SetSetting35(long value) {
    return SetRanged(kRegSetting35, value, 1, 7);
}
long CCamera::GetSetting35() {
    return ReadLongOr(kRegSetting35, 0);
}
bool CCamera::SetSetting36(long value) {
    return SetRanged(kRegSetting36, value, 1, 7);
}
long CCamera::GetSetting36() {
    return ReadLongOr(kRegSetting36, 0);
}
bool CCamera::SetSetting38(long value) {
    return SetRanged(kRegSetting38, value, 1, 600);
}
bool CCamera::GetSetting38(long* value) {
    return GetChecked(kRegSetting38, value);
}
bool CCamera::SetSetting54(long value) {
    return SetRanged(kRegSetting54, value, 1, 600);
}
bool CCamera::GetSetting54(long* value) {
    return GetChecked(kRegSetting54, value);
}
long CCamera::GetSetting55() {
    return ReadLongOr(kRegSetting55, -1);
}
long CCamera::GetSetting90() {
    return ReadLongOr(kRegSetting90, 0);
}
bool CCamera::SetSetting90(long value) {
    return SendCameraSetLong(kRegSetting90, value);
}

long CCamera::GetSetting65() {
    const long value = ReadLongOr(kRegSetting65, -1);
    return value > 3 ? 4 : value;
}

// Register 28 is read between writes of 1 and 0 to register 51, unless read
// directly. Register 51 must not be left at 1: the write of 0 is tried twice,
// and when both fail the camera is given ten seconds to drop it by itself.
long CCamera::GetSetting28(bool direct) {
    if (direct) return ReadLongOr(kRegSetting28, -1);
    if (!SendCameraSetLong(kRegSetting28Gate, 1)) return -1;
    long value = 0;
    const bool ok = SendCameraGetLong(kRegSetting28, &value);
    if (!SendCameraSetLong(kRegSetting28Gate, 0) && !SendCameraSetLong(kRegSetting28Gate, 0))
        BusyWait(kWaitGateRelease);
    return ok ? value : -1;
}

// --- pairs -------------------------------------------------------------------

bool CCamera::SetPair69(long first, long second) {
    return SendCameraSetLongPair(kRegPair69, first, second, 0);
}
bool CCamera::GetPair69(long* first, long* second) {
    return SendCameraGetLongPair(kRegPair69, first, second);
}
// The camera needs long to take register 71: up to eleven silent read
// time-outs pass before the packet is repeated.
bool CCamera::SetPair71(long first, long second) {
    return SendCameraSetLongPair(kRegPair71, first, second, kPair71ExtraWaits);
}
bool CCamera::GetPair71(long* first, long* second) {
    return SendCameraGetLongPair(kRegPair71, first, second);
}

// --- items -------------------------------------------------------------------

bool CCamera::ReadItem57(long index, void* record) {
    if (record == nullptr) return false;
    if (!SendCameraSetLong(kRegItemSelect, index)) return false;
    std::memset(record, 0, kCameraItem57Size);
    int received = 0;
    const bool ok = SendCameraGetVarLen(kRegItem57, record, kCameraItem57Size, &received);
    return ok || received == kCameraItem57Size;
}
