// The camera model on the wire: every packet below is built from the protocol
// tables (wire_host.h), and where the tables give the bytes of an exchange the
// test compares with those bytes, not with what the model happens to send.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "camsim/inprocess_port.h"
#include "lumora_build_config.h"
#include "wire_host.h"

using namespace lmr::camsim;
using wire::Bytes;

namespace {

// Drives the camera model through an in-process port and checks both the bytes that come back and
// the state the model is left in. A rig holds the model, its picture store and the port; the host
// helper sends packets over the rig's operations, and waiting goes through the same operations, so
// times can be compared to within microseconds. A test opens the port first, wakes the camera
// unless it starts awake, and selects a picture through register 4 before it reads that picture's
// size or data. This constant turns milliseconds into the microseconds of the rig's clock.
constexpr uint64_t kMs = 1000;

// Builds pictures that differ in width and seed, so that an answer taken from the wrong picture
// does not pass for the right one: three pictures are 96, 112 and 128 wide. Their numbers on the
// wire start at 1, while the loop counts from 0.
CPictureStore SmallStore(int count, const std::string& type = "QA64") {
    CPictureStore store;
    for (int i = 0; i < count; ++i) {
        SamplePictureSpec spec;
        spec.nWidth = 96 + 16 * i;
        spec.nHeight = 64;
        spec.nSeed = static_cast<uint32_t>(i + 1);
        spec.info.sType = type;
        CameraPicture p = MakeSamplePicture(spec);
        store.Add(StoredPicture{p.picture, p.thumbnail, false, "test"});
    }
    return store;
}

// The default configuration starts asleep and answers packets with 0xFF, so tests that are not
// about waking start from this one.
CameraConfig Awake() {
    CameraConfig c;
    c.bStartAsleep = false;
    return c;
}

// The set-up is done in the constructor, so that a derived fixture can choose the configuration
// and the number of pictures by passing arguments.
struct CameraTest : ::testing::Test {
    explicit CameraTest(CameraConfig config = Awake(), int pictures = 3)
        : rig(config, SmallStore(pictures)), host{rig.Ops()} {
        rig.port.OpenPort(0);
        rig.port.ConfigurePort(19200);
    }
    uint64_t Now() const { return rig.NowMicros(); }
    void Wait(unsigned ms) { rig.Ops().Delay(ms); }
    // Runs an action to its end: acknowledgement, completion byte, ready again.
    void RunAction(uint8_t action, uint8_t arg) {
        ASSERT_EQ(host.Exchange(wire::Action(action, arg)), 0x06);
        ASSERT_EQ(host.ReadByte(), 0x05);
        // Register 18 still reads 0 just after the completion byte 0x05, so a following action has
        // to wait out the busy time as well.
        Wait(rig.model.Config().nBusyMs);
    }
    // Must stay declared before host: members are initialized in this order, and host is built
    // from rig.Ops().
    CInProcessRig rig;
    wire::Host host;
};

// TEST_F needs a fixture that can be built without arguments, so another picture count takes a
// type of its own.
struct SevenPictures : CameraTest {
    SevenPictures() : CameraTest(Awake(), 7) {}
};

TEST_F(SevenPictures, RegisterReadIsTheTablesExchange) {
    host.Send(wire::ReadLong(10));
    // The length 02 00 counts the two payload bytes 01 0A, and the checksum is their sum: 0x01 +
    // 0x0A = 0x0B, low byte first.
    EXPECT_EQ(rig.port.BytesWritten(), (Bytes{0x1B, 0x43, 0x02, 0x00, 0x01, 0x0A, 0x0B, 0x00}));
    EXPECT_EQ(host.Read(10), (Bytes{0x03, 0x00, 0x04, 0x00, 0x07, 0x00, 0x00, 0x00, 0x07, 0x00}));
    // Read leaves the acknowledgement to the caller, so the data packet is answered by hand before
    // the next register is requested.
    host.Send({0x06});
    int32_t left = 0;
    ASSERT_TRUE(host.GetLong(11, &left));
    // Registers 10 and 11 add up to 40 here: 7 pictures taken leave 33.
    EXPECT_EQ(left, 40 - 7);
}

TEST_F(SevenPictures, SelectionIsAcknowledgedAndRangeChecked) {
    Bytes select5 = wire::WriteLong(4, 5);
    EXPECT_EQ(select5,
              (Bytes{0x1B, 0x43, 0x06, 0x00, 0x00, 0x04, 0x05, 0x00, 0x00, 0x00, 0x09, 0x00}));
    EXPECT_EQ(host.Exchange(select5), 0x06);
    EXPECT_EQ(rig.model.Register(4), 5);
    EXPECT_EQ(host.Exchange(wire::WriteLong(4, 8)), 0x18);  // only 7 pictures
    EXPECT_EQ(host.Exchange(wire::WriteLong(4, 0)), 0x18);  // no picture held as 0
    // Refused selections leave the earlier one in place, and the size read next is therefore that
    // of picture 5.
    EXPECT_EQ(rig.model.Register(4), 5);
    int32_t size = 0;
    ASSERT_TRUE(host.GetLong(12, &size));
    EXPECT_EQ(static_cast<size_t>(size), rig.model.Store().Find(5)->picture.size());
}

// 0x06 accepts a write and 0x18 refuses it. Register 3 takes 0 or 100 to 125000, and both ends are
// tried together with the value just outside. Registers 10 and 18, read elsewhere as the picture
// count and the ready state, refuse a write.
TEST_F(CameraTest, SettingRangesAreChecked) {
    struct Case {
        uint8_t reg;
        int32_t value;
        int answer;
    } cases[] = {{3, 99, 0x18}, {3, 100, 0x06}, {3, 125000, 0x06}, {3, 125001, 0x18}, {3, 0, 0x06},
                 {1, 34, 0x06}, {1, 36, 0x18},  {23, 0, 0x18},     {23, 600, 0x06},   {35, 8, 0x18},
                 {10, 1, 0x18}, {18, 1, 0x18},  {200, 1, 0x18}};
    for (const Case& c : cases)
        EXPECT_EQ(host.Exchange(wire::WriteLong(c.reg, c.value)), c.answer)
            << "register " << int(c.reg) << " = " << c.value;
    // The last write to register 3 was 0, after 125000 was accepted and 125001 refused, so this
    // shows that 0 is really stored and not just acknowledged.
    EXPECT_EQ(rig.model.Register(3), 0);
}

TEST_F(CameraTest, BadPacketsAreRefused) {
    Bytes bad = wire::ReadLong(10);
    // Changes the high checksum byte, so 0x000B becomes 0x010B. A damaged packet gets 0x15, which
    // differs from the 0x18 for an intact packet with unacceptable content.
    bad.back() ^= 1;  // checksum
    EXPECT_EQ(host.Exchange(bad), 0x15);
    EXPECT_EQ(host.Exchange(wire::Frame(0x43, {0x01, 0x63})), 0x18);  // no register 99
    EXPECT_EQ(host.Exchange(wire::Frame(0x43, {0x07, 0x01})), 0x18);  // no packet type 7
    // A packet that stops short is refused once the line has been quiet for
    // the packet time-out.
    Bytes part = wire::ReadLong(10);
    part.pop_back();
    const uint64_t sent = Now();
    host.Send(part);
    const uint64_t lastByte = Now();  // the write returns when its bytes are out
    // Seven of the eight bytes go out, each a start bit, eight data bits and a stop bit: 7 *
    // 520.83 is about 3646 us.
    EXPECT_NEAR(static_cast<double>(lastByte - sent), 7 * 520.83, 2.0);  // 10 bits at 19200
    EXPECT_EQ(host.ReadByte(), 0x15);
    // 100000 us of silence, 1000 us before the answer and 521 us for its one byte make 101521 us
    // after the last byte sent.
    uint64_t expected = lastByte + 100 * kMs + 1000 + 521;  // time-out, answer delay, line
    EXPECT_NEAR(static_cast<double>(Now()), static_cast<double>(expected), 600.0);
    int32_t v = 0;
    // The refused fragment must not stay in the camera's buffer, or it would run into this request
    // and spoil it.
    EXPECT_TRUE(host.GetLong(10, &v));
    EXPECT_EQ(v, 3);
}

TEST(CameraWake, AsleepCameraAnswersFFAndWakesWith15AfterTheDelay) {
    CInProcessRig rig(CameraConfig(), SmallStore(1));
    wire::Host host{rig.Ops()};
    rig.port.OpenPort(0);
    // The packet itself does not wake the camera; it takes the single 0x00 below to do that.
    EXPECT_EQ(host.Exchange(wire::ReadLong(1)), 0xFF);
    rig.Ops().Delay(100);
    const uint64_t sent = rig.NowMicros();
    host.Send({0x00});
    EXPECT_EQ(host.ReadByte(), 0x15);
    // 0x00 on the line, the wake delay, 0x15 on the line (521 us each at 19200).
    EXPECT_NEAR(static_cast<double>(rig.NowMicros()),
                static_cast<double>(sent + 300 * kMs + 2 * 521), 3.0);
    int32_t v = -1;
    EXPECT_TRUE(host.GetLong(1, &v));
    EXPECT_EQ(v, 2);
}

TEST(CameraWake, WakeByteReachesACameraAtAnySpeed) {
    CInProcessRig rig(Awake(), SmallStore(1));
    wire::Host host{rig.Ops()};
    rig.port.OpenPort(0);
    rig.port.ConfigurePort(19200);
    ASSERT_EQ(host.Exchange(wire::LineSpeed(6)), 0x06);
    rig.port.ConfigurePort(230400);
    rig.Ops().Delay(60);
    ASSERT_EQ(rig.model.LineRate(), 230400);
    // Forces sleep while the line is still at 230400, a state in which the host's usual 19200 does
    // not match the camera's speed.
    rig.model.FallAsleep(rig.NowMicros());
    EXPECT_EQ(host.Exchange(wire::ReadLong(1)), 0xFF);  // asleep at the agreed speed
    rig.port.ConfigurePort(19200);
    rig.Ops().Delay(60);
    // At 19200 a zero byte holds the line low for nine bits, about 469 us. At 230400 a whole
    // character lasts only about 43 us, so the camera cannot read this as an ordinary byte, yet it
    // has to wake.
    host.Send({0x00});  // a long low line at 230400
    rig.Ops().Delay(800);
    EXPECT_EQ(host.ReadByte(), 0x15);
    // Waking also resets the speed, so the host can go on at 19200 without knowing what was agreed
    // before.
    EXPECT_EQ(rig.model.LineRate(), 19200);
    EXPECT_FALSE(rig.model.IsAsleep());
}

TEST(CameraWake, FallsAsleepAfterTheIdleTime) {
    CameraConfig c = Awake();
    c.nSleepAfterMs = 1000;
    CInProcessRig rig(c, SmallStore(1));
    wire::Host host{rig.Ops()};
    rig.port.OpenPort(0);
    int32_t v;
    ASSERT_TRUE(host.GetLong(1, &v));
    // 900 ms stays below the limit of 1000 ms and the later 1100 ms goes above it.
    rig.Ops().Delay(900);
    ASSERT_TRUE(host.GetLong(1, &v));  // activity restarts the idle time
    rig.Ops().Delay(1100);
    EXPECT_TRUE(rig.model.IsAsleep());
    EXPECT_EQ(host.Exchange(wire::ReadLong(1)), 0xFF);
}

TEST_F(CameraTest, LineSpeedChangeIsAcknowledgedThenApplied) {
    Bytes packet = wire::LineSpeed(5);
    EXPECT_EQ(packet,
              (Bytes{0x1B, 0x53, 0x06, 0x00, 0x00, 0x11, 0x05, 0x00, 0x00, 0x00, 0x16, 0x00}));
    EXPECT_EQ(host.Exchange(packet), 0x06);  // acknowledged at the old speed
    // The acknowledgement still arrives at 19200, and the new speed holds from then on; the host
    // must therefore read 0x06 before it changes its own port.
    EXPECT_EQ(rig.model.LineRate(), 115200);
    int32_t v = 0;
    EXPECT_FALSE(host.GetLong(10, &v));  // the host still listens at 19200: garbage
    rig.port.ConfigurePort(115200);
    // Gives the camera time to give up on the garbage it received, and the purge then drops
    // anything it answered, so that the next read starts on a quiet line.
    Wait(600);
    rig.Ops().PurgePort();
    EXPECT_TRUE(host.GetLong(10, &v));
    EXPECT_EQ(v, 3);
}

// With the top speed at 57600, codes 1 to 4 are taken, while 5 and 6 get 0x15 and leave the line
// at 19200. Each code gets its own rig, so no speed carries over from the code before.
TEST(CameraLineSpeed, EveryCodeUpToTheTopSpeedIsTaken) {
    const int bauds[] = {9600, 19200, 38400, 57600, 115200, 230400};
    for (int code = 1; code <= 6; ++code) {
        CameraConfig c = Awake();
        c.nTopBaud = 57600;
        CInProcessRig rig(c, SmallStore(1));
        wire::Host host{rig.Ops()};
        rig.port.OpenPort(0);
        rig.port.ConfigurePort(19200);
        const bool taken = bauds[code - 1] <= 57600;
        EXPECT_EQ(host.Exchange(wire::LineSpeed(static_cast<uint8_t>(code))), taken ? 0x06 : 0x15);
        rig.Ops().Delay(5);
        EXPECT_EQ(rig.model.LineRate(), taken ? bauds[code - 1] : 19200) << "code " << code;
        // Follows the speed the model really uses, so the register read works after a refusal as
        // well as after a change.
        rig.port.ConfigurePort(rig.model.LineRate());
        int32_t v = 0;
        EXPECT_TRUE(host.GetLong(1, &v)) << "code " << code;
    }
}

// Code 0 in the speed packet ends the connection. It is sent at the agreed 57600 and acknowledged
// there; shortly afterwards the camera sleeps and its line is back at 19200, ready for the next
// wake-up.
TEST_F(CameraTest, EndOfConnectionPutsTheCameraToSleepAt19200) {
    ASSERT_EQ(host.Exchange(wire::LineSpeed(4)), 0x06);
    rig.port.ConfigurePort(57600);
    Bytes end = wire::LineSpeed(0);
    EXPECT_EQ(end, (Bytes{0x1B, 0x53, 0x06, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00, 0x11, 0x00}));
    EXPECT_EQ(host.Exchange(end), 0x06);
    Wait(5);
    EXPECT_TRUE(rig.model.IsAsleep());
    EXPECT_EQ(rig.model.LineRate(), 19200);
}

// One packet size for the transfer, and whether an empty packet follows the data to mark the end.
struct ObjectCase {
    uint32_t nPacketSize;
    bool bEmptyLast;
};
struct ObjectRead : ::testing::TestWithParam<ObjectCase> {};

TEST_P(ObjectRead, ObjectsArriveInCheckedPacketsEndingWith03) {
    CameraConfig c = Awake();
    c.nDataPacketSize = GetParam().nPacketSize;
    c.bEmptyLastPacket = GetParam().bEmptyLast;
    CInProcessRig rig(c, SmallStore(2));
    wire::Host host{rig.Ops()};
    rig.port.OpenPort(0);
    // Register 14 delivers the selected picture, so the selection comes first.
    ASSERT_EQ(host.Exchange(wire::WriteLong(4, 2)), 0x06);
    Bytes picture;
    std::vector<size_t> sizes;
    ASSERT_TRUE(host.GetObject(14, &picture, &sizes));
    const Bytes& stored = rig.model.Store().Find(2)->picture;
    EXPECT_EQ(picture, stored);
    const size_t n = c.nDataPacketSize;
    // For example, 2500 bytes in packets of 1000 give 1000, 1000 and 500, and an empty last packet
    // would add a 0. When the size is an exact multiple there is no rest, and no short packet is
    // expected.
    size_t full = stored.size() / n, rest = stored.size() % n;
    std::vector<size_t> expected(full, n);
    if (rest) expected.push_back(rest);
    if (c.bEmptyLastPacket) expected.push_back(0);
    EXPECT_EQ(sizes, expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ObjectRead,
                         ::testing::Values(ObjectCase{4096, false}, ObjectCase{4096, true},
                                           ObjectCase{1000, false}));

TEST_F(CameraTest, NakRepeatsTheDataPacketAndCancelEndsTheTransfer) {
    ASSERT_EQ(host.Exchange(wire::WriteLong(4, 1)), 0x06);
    host.Send(wire::ReadObject(14));
    const size_t len = rig.model.Config().nDataPacketSize;
    // A data packet is its payload plus 6 bytes: a header of four and a checksum of two. Type 0x02
    // below means that more follows, so the picture has to be larger than one packet.
    Bytes first = host.Read(static_cast<int>(len + 6));
    ASSERT_EQ(first.size(), len + 6);
    EXPECT_EQ(first[0], 0x02);
    host.Send({0x15});
    EXPECT_EQ(host.Read(static_cast<int>(len + 6)), first);
    host.Send({0x18});
    // Asks for four bytes although one is expected, so that any data sent after the cancel would
    // show up.
    EXPECT_EQ(host.Read(4), (Bytes{0x06}));  // cancel acknowledged, nothing after it
}

TEST_F(CameraTest, TextRegistersHoldTypeMakerAndSettings) {
    Bytes text;
    ASSERT_TRUE(host.GetObject(27, &text));
    ASSERT_EQ(text.size(), 64u);
    // The register has a fixed size of 64 bytes; building a string from the pointer stops at the
    // first zero and so relies on padding after the text.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text.data())), "QA64");
    ASSERT_TRUE(host.GetObject(48, &text));
    ASSERT_EQ(text.size(), 32u);
    EXPECT_EQ(std::memcmp(text.data(), LMR_MAKER_NAME, std::strlen(LMR_MAKER_NAME)), 0);
    EXPECT_EQ(host.Exchange(wire::WriteData(22, {'O', 'W', 'N', 'E', 'R'})), 0x06);
    ASSERT_TRUE(host.GetObject(22, &text));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text.data())), "OWNER");
    // 33 bytes are one more than the 32 of the next smaller length and must be refused whole.
    EXPECT_EQ(host.Exchange(wire::WriteData(22, Bytes(33, 'x'))), 0x18);
    // Register 71: a pair written with a slow answer, read as 8 bytes.
    Bytes pair = wire::Le32(60);
    // The two values go out low byte first, as 3C 00 00 00 and 0A 00 00 00, which makes the 8
    // bytes compared at the end.
    Bytes ten = wire::Le32(10);
    pair.insert(pair.end(), ten.begin(), ten.end());
    host.Send(wire::WriteData(71, pair));
    EXPECT_EQ(host.ReadByte(), -1);  // longer than one read time-out
    EXPECT_EQ(host.ReadByte(), -1);
    EXPECT_EQ(host.ReadByte(), 0x06);
    ASSERT_TRUE(host.GetObject(71, &text));
    EXPECT_EQ(text, pair);
}

TEST_F(CameraTest, ActionIsAcknowledgedAtOnceAndCompletedLater) {
    const uint64_t sent = Now();
    ASSERT_EQ(host.Exchange(wire::Action(2, 0)), 0x06);
    const uint64_t acked = Now();
    EXPECT_LT(acked - sent, 10 * kMs);
    int32_t ready = -1;
    ASSERT_TRUE(host.GetLong(18, &ready));
    EXPECT_EQ(ready, 0);  // busy; the completion byte waits behind nothing
    EXPECT_EQ(host.ReadByte(), 0x05);
    // The completion byte is timed from the acknowledgement, not from the request, and is due
    // after 150 ms, give or take 2 ms.
    EXPECT_NEAR(static_cast<double>(Now() - acked), 150.0 * kMs, 2.0 * kMs);
    ASSERT_TRUE(host.GetLong(18, &ready));
    EXPECT_EQ(ready, 0);
    // The completion byte does not mean ready: register 18 turns to 1 only some time later.
    Wait(100);
    ASSERT_TRUE(host.GetLong(18, &ready));
    EXPECT_EQ(ready, 1);
    int32_t count = 0;
    ASSERT_TRUE(host.GetLong(10, &count));
    // The rig starts with 3 pictures, so action 2 has added one, and it carries the next number.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(rig.model.Store().Find(4)->sOrigin, "capture");
}

TEST_F(CameraTest, EraseProtectAndLcdMode) {
    ASSERT_EQ(host.Exchange(wire::WriteLong(4, 2)), 0x06);
    RunAction(9, 1);
    int32_t status = -1;
    ASSERT_TRUE(host.GetLong(39, &status));
    EXPECT_EQ(status, 1);
    const Bytes& thumb = rig.model.Store().Find(2)->thumbnail;
    // Protection is also written into the text inside the thumbnail, so a host that reads only the
    // thumbnail sees it. The reference is used before the erasures below change the store.
    EXPECT_NE(std::string(thumb.begin(), thumb.end()).find("\r\nProtect=1\r\n"), std::string::npos);
    RunAction(7, 0);  // a protected picture stays
    EXPECT_EQ(rig.model.Store().Count(), 3u);
    RunAction(1, 0);  // erase all: only the protected one is left
    EXPECT_EQ(rig.model.Store().Count(), 1u);
    // Pictures are renumbered after an erasure: what was number 2 is now number 1 and has to be
    // selected again before its protection is taken off.
    EXPECT_EQ(host.Exchange(wire::WriteLong(4, 1)), 0x06);
    RunAction(9, 0);
    RunAction(0, 0);  // erase last
    EXPECT_EQ(rig.model.Store().Count(), 0u);
    EXPECT_EQ(host.Exchange(wire::Action(0, 0)), 0x18);  // nothing left to erase

    // The argument is one more than the mode it sets: 2 gives mode 1 and 1 gives mode 0. An
    // argument of 3 is refused.
    RunAction(8, 2);
    EXPECT_EQ(rig.model.LcdMode(), 1);
    RunAction(8, 1);
    EXPECT_EQ(rig.model.LcdMode(), 0);
    EXPECT_EQ(host.Exchange(wire::Action(8, 3)), 0x18);
    EXPECT_EQ(host.Exchange(wire::Action(99, 0)), 0x18);
}

// Number 0 can be selected only after action 5 has filled it. The count stays at 3, so a host
// walking from 1 to the count never meets this picture.
TEST_F(CameraTest, PictureZeroIsHeldOutsideTheCount) {
    EXPECT_EQ(host.Exchange(wire::WriteLong(4, 0)), 0x18);
    RunAction(5, 0);
    int32_t count = 0, size = 0;
    ASSERT_TRUE(host.GetLong(10, &count));
    EXPECT_EQ(count, 3);
    ASSERT_EQ(host.Exchange(wire::WriteLong(4, 0)), 0x06);
    ASSERT_TRUE(host.GetLong(13, &size));
    Bytes thumb;
    ASSERT_TRUE(host.GetObject(15, &thumb));
    EXPECT_EQ(thumb.size(), static_cast<size_t>(size));
    // FF D8 opens a JPEG stream, and FF EC starts an APP12 segment right after it.
    EXPECT_EQ(Bytes(thumb.begin(), thumb.begin() + 4), (Bytes{0xFF, 0xD8, 0xFF, 0xEC}));
}

// The second action arrives before the completion byte of the first and is refused at once instead
// of being queued.
TEST_F(CameraTest, ActionWhileBusyIsRefused) {
    ASSERT_EQ(host.Exchange(wire::Action(2, 0)), 0x06);
    EXPECT_EQ(host.Exchange(wire::Action(4, 0)), 0x18);
}

// The upload as the host sends it: guard value, an empty type-3 packet to
// register 29, data packets of 128 and then 2016 bytes numbered from 0, an
// empty 0x03 packet, action 11.
struct UploadTest : CameraTest {
    // Sends the picture and waits for 0x06 after each packet. 3000 bytes go out as 128, 2016 and
    // 856 bytes numbered 0 to 2, then the empty packet with number 3. The number is a single byte
    // and wraps to 0 after 255.
    void Stream(const Bytes& picture, bool repeatSecond = false) {
        size_t pos = 0, chunk = 128;
        uint8_t seq = 0;
        for (;;) {
            size_t n = std::min(chunk, picture.size() - pos);
            Bytes data(picture.begin() + static_cast<long>(pos),
                       picture.begin() + static_cast<long>(pos + n));
            Bytes packet = wire::DataPacket(n == 0 ? 0x03 : 0x02, seq, data);
            ASSERT_EQ(host.Exchange(packet), 0x06) << "packet " << int(seq);
            if (repeatSecond && seq == 1) {
                // Sends the same packet with the same number again, as a host does that missed the
                // acknowledgement. The camera must acknowledge it once more, or the host would be
                // stuck.
                ASSERT_EQ(host.Exchange(packet), 0x06);
            }
            if (n == 0) break;
            pos += n;
            chunk = 2016;
            ++seq;
        }
    }
};

TEST_F(UploadTest, GuardedStreamBecomesANewPicture) {
    // A copy and not a reference, because the store grows during the upload while these bytes are
    // still needed for the comparison.
    const Bytes picture = rig.model.Store().Find(1)->picture;
    EXPECT_EQ(host.Exchange(wire::WriteData(29, {})), 0x18);  // no guard yet
    ASSERT_EQ(host.Exchange(wire::WriteLong(32, static_cast<int32_t>(LMR_UPLOAD_GUARD))), 0x06);
    ASSERT_EQ(host.Exchange(wire::WriteData(29, {})), 0x06);
    Stream(picture, /*repeatSecond=*/true);  // a repeated packet is not stored twice
    RunAction(11, 0);
    ASSERT_EQ(rig.model.Store().Count(), 4u);
    EXPECT_EQ(rig.model.Store().Find(4)->picture, picture);
    EXPECT_EQ(rig.model.Store().Find(4)->sOrigin, "upload");
    EXPECT_EQ(rig.model.Stats().nUploadsStored, 1u);
    // The guard is good for one picture only.
    EXPECT_EQ(host.Exchange(wire::WriteData(29, {})), 0x18);
    EXPECT_EQ(host.Exchange(wire::Action(11, 0)), 0x18);  // nothing to store
}

// The packets and the action are acknowledged as for a good picture, so the host learns of the
// rejection only from the unchanged count. The 3000 bytes of 0x55 lack the FF D8 a JPEG starts
// with.
TEST_F(UploadTest, StreamThatIsNotAJpegIsNotStored) {
    ASSERT_EQ(host.Exchange(wire::WriteLong(32, static_cast<int32_t>(LMR_UPLOAD_GUARD))), 0x06);
    ASSERT_EQ(host.Exchange(wire::WriteData(29, {})), 0x06);
    Stream(Bytes(3000, 0x55));
    RunAction(11, 0);
    EXPECT_EQ(rig.model.Store().Count(), 3u);
}

}  // namespace
