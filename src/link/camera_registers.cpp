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

// Builds the refusal for a value the camera is never sent, such as "601 is outside 1 to 600", with
// the register as its detail.
lmr::Status OutOfRange(int reg, long value, long low, long high) {
    return lmr::Status::Fail(lmr::Fault::BadArgument,
                             std::to_string(value) + " is outside " + std::to_string(low) + " to " +
                                 std::to_string(high),
                             "register " + std::to_string(reg));
}

}  // namespace

// --- helpers ---------------------------------------------------------------

long CCamera::ReadLongOr(int reg, long failureValue) {
    // The cause of a failed read is lost here, and a camera that really holds failureValue looks
    // the same as a failure. Where the two must be told apart, GetChecked returns the status.
    long value = 0;
    return SendCameraGetLong(reg, &value).ok() ? value : failureValue;
}

lmr::Status CCamera::GetChecked(int reg, long* value) {
    // Read into a local first, so the caller's variable keeps its old value when the read fails.
    // With a null pointer the register is still read and only the status is of use.
    long v = 0;
    LMR_TRY(SendCameraGetLong(reg, &v));
    if (value != nullptr) *value = v;
    return lmr::Status::Ok();
}

// A value outside the register's range is refused before anything is sent.
lmr::Status CCamera::SetRanged(int reg, long value, long low, long high) {
    // Both limits are allowed: for 1 to 600, the values 1 and 600 pass while 0 and 601 are
    // refused.
    if (value < low || value > high) return OutOfRange(reg, value, low, high);
    return SendCameraSetLong(reg, value);
}

// Fills exactly size bytes as the camera sends them; what it does not send
// stays zero.
// A text longer than the register's size is cut to it and ends in "..." so
// that a person sees that it goes on.
lmr::Status CCamera::ReadText(int reg, char* text, int size) {
    if (text == nullptr) return lmr::Status::Fail(lmr::Fault::BadArgument, "no text buffer");
    // The old contents are gone even if the read then fails. A text that fills the register leaves
    // no zero within size bytes, so a caller that needs a terminated string must supply one more
    // byte and zero it, as GetCameraClass does.
    std::memset(text, 0, static_cast<size_t>(size));
    bool cut = false;
    LMR_TRY(GetText(reg, text, size, &cut));
    // The dots replace the last three bytes and do not extend the text: with size 32 they take
    // bytes 29 to 31, after 29 characters of the text.
    if (cut && size >= 3) std::memcpy(text + size - 3, "...", 3);
    return lmr::Status::Ok();
}

// The characters up to the terminator, at most maxLength, without the
// terminator. An empty text goes out as one zero byte: a data write without
// data bytes would announce an upload stream to the camera.
lmr::Status CCamera::WriteText(int reg, const char* text, int maxLength) {
    if (text == nullptr) return lmr::Status::Fail(lmr::Fault::BadArgument, "no text");
    // The scan stops at maxLength, so a text of that length needs no terminator. A longer one is
    // cut without an error: of 40 characters for a 32-byte register, the first 32 are sent.
    size_t length = 0;
    while (length < static_cast<size_t>(maxLength) && text[length] != '\0') ++length;
    if (length == 0) {
        // This also means that an empty text does reach the register, as a single zero byte, and
        // the call is not skipped.
        const char empty = '\0';
        return SendCameraSetVarLen(reg, &empty, 1);
    }
    return SendCameraSetVarLen(reg, text, static_cast<int>(length));
}

lmr::Status CCamera::ReadToSink(int reg, long picture, CDataSink* sink, LinkReport* report) {
    // Reset before anything can fail, so the caller never sees the counts of an earlier read.
    if (report != nullptr) *report = LinkReport();
    if (sink == nullptr) return lmr::Status::Fail(lmr::Fault::BadArgument, "no data sink");
    // The object register carries no picture number; it gives the object of the selected picture.
    // The selection therefore comes directly before the read, and a failure ends the call before
    // the sink is used.
    LMR_TRY(SelectPicture(picture));
    return SendCameraGetVarLenCallback(reg, sink, report);
}

// Returns the bytes received, or 0 when either the selection or the read fails. A read that fails
// part way also gives 0, although the buffer may already have been written to.
long CCamera::ReadToBuffer(int reg, long picture, void* buffer, int capacity) {
    if (!SelectPicture(picture).ok()) return 0;
    int received = 0;
    if (!SendCameraGetVarLen(reg, buffer, capacity, &received).ok()) return 0;
    return received;
}

lmr::Status CCamera::ReadSize(int reg, long picture, long* size) {
    // If the selection fails, the size register is not read, since it would answer for whichever
    // picture was selected before.
    LMR_TRY(SelectPicture(picture));
    return SendCameraGetLong(reg, size);
}

// --- texts -----------------------------------------------------------------

lmr::Status CCamera::SetText22(const char* text) {
    // The limit is the register's full 32 bytes, and no terminator is sent with them.
    return WriteText(kRegText22, text, kCameraTextSize);
}
lmr::Status CCamera::GetText22(char* text) {
    // The caller's buffer must hold 32 bytes, because ReadText clears and fills that whole length
    // however short the text is.
    return ReadText(kRegText22, text, kCameraTextSize);
}
lmr::Status CCamera::GetText26(char* text) {
    return ReadText(kRegText26, text, kCameraTextSize);
}
lmr::Status CCamera::GetCameraTypeText(char* text) {
    // Writes 64 bytes, twice as many as the getters for registers 22, 25 and 26, so a buffer sized
    // for those is too small.
    return ReadText(kRegCameraType, text, kCameraTypeTextSize);
}
lmr::Status CCamera::GetMakerText(char* text) {
    return ReadText(kRegMaker, text, kCameraTextSize);
}
lmr::Status CCamera::GetText25(char* text) {
    return ReadText(kRegText25, text, kCameraTextSize);
}
lmr::Status CCamera::SetText37(const char* text) {
    return WriteText(kRegText37, text, kCameraText37Size);
}
lmr::Status CCamera::GetText37(char* text) {
    // The largest of the text registers: the buffer must hold 256 bytes.
    return ReadText(kRegText37, text, kCameraText37Size);
}

// --- pictures ----------------------------------------------------------------

lmr::Status CCamera::ReadPicture(long picture, CDataSink* sink, LinkReport* report) {
    // The picture, the thumbnail and the data of register 44 share one path through ReadToSink and
    // differ only in the register, so a change there affects all three.
    return ReadToSink(kRegPicture, picture, sink, report);
}
lmr::Status CCamera::ReadThumbnail(long picture, CDataSink* sink, LinkReport* report) {
    return ReadToSink(kRegThumbnail, picture, sink, report);
}
lmr::Status CCamera::ReadPictureData44(long picture, CDataSink* sink, LinkReport* report) {
    return ReadToSink(kRegPictureData44, picture, sink, report);
}

long CCamera::ReadPictureToBuffer(long picture, void* buffer, int capacity) {
    // A result of 0 is the only sign of failure; ReadPicture gives the cause.
    return ReadToBuffer(kRegPicture, picture, buffer, capacity);
}

long CCamera::ReadThumbnailToBuffer(long picture, void* buffer, int capacity) {
    return ReadToBuffer(kRegThumbnail, picture, buffer, capacity);
}

lmr::Status CCamera::GetPictureSize(long picture, long* size) {
    return ReadSize(kRegPictureSize, picture, size);
}

lmr::Status CCamera::GetThumbnailSize(long picture, long* size) {
    return ReadSize(kRegThumbnailSize, picture, size);
}

long CCamera::GetPictureStatus(long picture) {
    // A failed selection gives the same 255 as a failed read, so the caller has one failure value
    // to test.
    if (!SelectPicture(picture).ok()) return 255;
    return ReadLongOr(kRegPictureStatus, 255);
}

lmr::Status CCamera::GetPictureRecord47(long picture, long* value0, long* value1, long* value2,
                                        long* value3) {
    // Starts out zeroed, so fields that a shorter answer does not reach come out as 0.
    unsigned char record[kCameraRecord47Size] = {};
    int received = 0;
    // Selection and read share one status instead of returning early, so that every path reaches
    // the assignments below and no given output is left unset.
    lmr::Status read = SelectPicture(picture);
    if (read.ok())
        read = SendCameraGetVarLen(kRegPictureRecord47, record, kCameraRecord47Size, &received);
    const bool ok = read.ok();
    // The four values lie at offsets 0, 4, 8 and 16. The four bytes at offset 12 belong to none of
    // them, so value3 does not directly follow value2.
    if (value0 != nullptr) *value0 = ok ? GetLe32(record) : 0;
    if (value1 != nullptr) *value1 = ok ? GetLe32(record + 4) : 0;
    if (value2 != nullptr) *value2 = ok ? GetLe32(record + 8) : 0;
    if (value3 != nullptr) *value3 = ok ? GetLe32(record + 16) : 255;
    return read;
}

long CCamera::GetPictureValue47(long picture) {
    long value = 0;
    // Takes only the third value, at offset 8, and passes null for the others. The selection and
    // the transfer of the whole record still take place.
    if (!GetPictureRecord47(picture, nullptr, nullptr, &value, nullptr).ok()) return 0;
    return value;
}

long CCamera::GetPicturesTaken() {
    // The failure value is -1, so a count of 0 still means that no pictures were taken.
    return ReadLongOr(kRegPicturesTaken, -1);
}
long CCamera::GetPicturesRemaining() {
    return ReadLongOr(kRegPicturesRemaining, -1);
}

// --- 32-bit settings ---------------------------------------------------------

long CCamera::GetSetting1() {
    return ReadLongOr(kRegSetting1, 255);
}
lmr::Status CCamera::SetSetting1(long value) {
    return SendCameraSetLong(kRegSetting1, value);
}
lmr::Status CCamera::GetSetting2(long* value) {
    return GetChecked(kRegSetting2, value);
}
lmr::Status CCamera::SetSetting2(long value) {
    return SendCameraSetLong(kRegSetting2, value);
}
long CCamera::GetSetting3() {
    return ReadLongOr(kRegSetting3, 0);
}
lmr::Status CCamera::SetSetting3(long value) {
    // SetRanged cannot express this rule: a single range from 0 to 125000 would let 1 to 99
    // through. Here 0, 100 and 125000 pass, while 50 and 125001 are refused before anything is
    // sent.
    if (value != 0 && (value < 100 || value > 125000))
        return lmr::Status::Fail(lmr::Fault::BadArgument,
                                 std::to_string(value) + " is neither 0 nor within 100 to 125000",
                                 "register " + std::to_string(kRegSetting3));
    return SendCameraSetLong(kRegSetting3, value);
}
long CCamera::GetSetting6() {
    return ReadLongOr(kRegSetting6, 255);
}
lmr::Status CCamera::SetSetting6(long value) {
    return SendCameraSetLong(kRegSetting6, value);
}
long CCamera::GetSetting7() {
    return ReadLongOr(kRegSetting7, 255);
}
lmr::Status CCamera::SetSetting7(long value) {
    return SendCameraSetLong(kRegSetting7, value);
}
long CCamera::GetSetting16() {
    return ReadLongOr(kRegSetting16, -1);
}
lmr::Status CCamera::SetSetting23(long value) {
    // Registers 23, 24, 38 and 54 share the limits 1 to 600. Their getters return a status and
    // hand the value out through a pointer, so no number has to stand for failure.
    return SetRanged(kRegSetting23, value, 1, 600);
}
lmr::Status CCamera::GetSetting23(long* value) {
    return GetChecked(kRegSetting23, value);
}
lmr::Status CCamera::SetSetting24(long value) {
    return SetRanged(kRegSetting24, value, 1, 600);
}
lmr::Status CCamera::GetSetting24(long* value) {
    return GetChecked(kRegSetting24, value);
}
lmr::Status CCamera::SetSetting30(long value) {
    return SendCameraSetLong(kRegSetting30, value);
}
long CCamera::GetSetting33() {
    return ReadLongOr(kRegSetting33, 255);
}
lmr::Status CCamera::SetSetting33(long value) {
    return SendCameraSetLong(kRegSetting33, value);
}
lmr::Status CCamera::SetSetting35(long value) {
    return SetRanged(kRegSetting35, value, 1, 7);
}
long CCamera::GetSetting35() {
    // SetSetting35 accepts only 1 to 7, so the failure value 0 cannot be mistaken for a setting
    // written through it. The same holds for register 36.
    return ReadLongOr(kRegSetting35, 0);
}
lmr::Status CCamera::SetSetting36(long value) {
    return SetRanged(kRegSetting36, value, 1, 7);
}
long CCamera::GetSetting36() {
    return ReadLongOr(kRegSetting36, 0);
}
lmr::Status CCamera::SetSetting38(long value) {
    return SetRanged(kRegSetting38, value, 1, 600);
}
lmr::Status CCamera::GetSetting38(long* value) {
    return GetChecked(kRegSetting38, value);
}
lmr::Status CCamera::SetSetting54(long value) {
    return SetRanged(kRegSetting54, value, 1, 600);
}
lmr::Status CCamera::GetSetting54(long* value) {
    return GetChecked(kRegSetting54, value);
}
long CCamera::GetSetting55() {
    return ReadLongOr(kRegSetting55, -1);
}
long CCamera::GetSetting90() {
    return ReadLongOr(kRegSetting90, 0);
}
lmr::Status CCamera::SetSetting90(long value) {
    return SendCameraSetLong(kRegSetting90, value);
}

long CCamera::GetSetting65() {
    // Only values above 3 are folded together: 3 stays 3, while 4 and 200 both give 4. The failure
    // value -1 is below the limit and passes through unchanged.
    const long value = ReadLongOr(kRegSetting65, -1);
    return value > 3 ? 4 : value;
}

// Register 28 is read between writes of 1 and 0 to register 51, unless read
// directly. Register 51 must not be left at 1: the write of 0 is tried twice,
// and when both fail the camera is given ten seconds to drop it by itself.
long CCamera::GetSetting28(bool direct) {
    if (direct) return ReadLongOr(kRegSetting28, -1);
    // When this write is refused, register 28 is not read at all and the caller gets -1.
    if (!SendCameraSetLong(kRegSetting28Gate, 1).ok()) return -1;
    long value = 0;
    // The outcome is kept and not returned at once, because register 51 has to go back to 0 even
    // after a failed read.
    const bool ok = SendCameraGetLong(kRegSetting28, &value).ok();
    // The second write runs only if the first failed, and the wait only if both did. Neither
    // affects the result, which depends on the read alone.
    if (!SendCameraSetLong(kRegSetting28Gate, 0).ok() &&
        !SendCameraSetLong(kRegSetting28Gate, 0).ok())
        BusyWait(kWaitGateRelease);
    return ok ? value : -1;
}

// --- pairs -------------------------------------------------------------------

lmr::Status CCamera::SetPair69(long first, long second) {
    // With no extra waits, unlike register 71, which goes through the same call.
    return SendCameraSetLongPair(kRegPair69, first, second, 0);
}
lmr::Status CCamera::GetPair69(long* first, long* second) {
    return SendCameraGetLongPair(kRegPair69, first, second);
}
// The camera needs long to take register 71: up to eleven silent read
// time-outs pass before the packet is repeated.
lmr::Status CCamera::SetPair71(long first, long second) {
    return SendCameraSetLongPair(kRegPair71, first, second, kPair71ExtraWaits);
}
lmr::Status CCamera::GetPair71(long* first, long* second) {
    return SendCameraGetLongPair(kRegPair71, first, second);
}

// --- items -------------------------------------------------------------------

lmr::Status CCamera::ReadItem57(long index, void* record) {
    if (record == nullptr) return lmr::Status::Fail(lmr::Fault::BadArgument, "no item record");
    // The item is selected before the record is cleared, so if the selection fails the caller's
    // record keeps its old contents.
    LMR_TRY(SendCameraSetLong(kRegItemSelect, index));
    // The buffer must hold 72 bytes. A shorter answer leaves the rest of them zero, and the call
    // then returns the read's own status.
    std::memset(record, 0, kCameraItem57Size);
    int received = 0;
    lmr::Status read = SendCameraGetVarLen(kRegItem57, record, kCameraItem57Size, &received);
    // A whole record counts even when the read ended badly after it.
    if (received == kCameraItem57Size) return lmr::Status::Ok();
    return read;
}
