// The camera object's registers, actions, readiness, connection and upload
// on the scripted camera.
#include <algorithm>
#include <cstring>
#include <map>

#include "io/transfer_adapters.h"
#include "link/line_trace.h"
#include "link/serial_port.h"
#include "link_fixture.h"
#include "lumora_build_config.h"

namespace {

// A small scripted camera: registers answered from a map, actions
// acknowledged, completion byte after doneMs.
struct MiniCamera {
    // The handler installed here captures this, so the object must stay where it is and outlive
    // every write made through it. It replaces whatever onWrite was set before; a test that wants
    // its own handler as well has to wrap this one afterwards.
    explicit MiniCamera(LinkTest* t, ScriptedPeer& p) : peer(p) {
        (void)t;
        p.onWrite = [this](const Bytes& w) { OnWrite(w); };
    }
    // Answers by the first payload byte, which follows the two lead bytes and the two length
    // bytes: w[4] is the command type and w[5] the register or action. Single control bytes such
    // as an acknowledgement are neither answered nor recorded, so commands holds command packets
    // only.
    void OnWrite(const Bytes& w) {
        if (w.size() < 6 || w[0] != 0x1B) return;
        commands.push_back(w);
        const uint8_t type = w[4], reg = w[5];
        // A register missing from the map is refused with 0x18, which is how the tests make a read
        // fail.
        if (type == 1) {
            auto it = regs.find(reg);
            if (it == regs.end())
                peer.Send({0x18});
            else
                peer.Send(LongAnswer(it->second), answerDelayMs);
        } else if (type == 4) {
            auto it = objects.find(reg);
            peer.Send(it == objects.end() ? Bytes{0x18} : DataPacket(0x03, it->second));
        } else if (type == 2) {
            // The acknowledgement is ready at once; the completion byte 0x05 follows doneMs later,
            // as a separate answer.
            peer.Send({0x06});
            if (doneMs >= 0) peer.Send({0x05}, static_cast<uint32_t>(doneMs));
        } else {
            // Register writes and the remaining types end here. refuseWrites has no effect on
            // reads or actions.
            peer.Send({refuseWrites ? uint8_t{0x18} : uint8_t{0x06}});
        }
    }
    ScriptedPeer& peer;
    std::map<int, int32_t> regs;
    std::map<int, Bytes> objects;
    std::vector<Bytes> commands;
    // Negative: an action is acknowledged but its completion byte never comes.
    int doneMs = -1;
    // Delays only the 32-bit answers of known registers; refusals, objects and acknowledgements
    // are sent at once.
    uint32_t answerDelayMs = 0;
    bool refuseWrites = false;
};

// The packet expected for a 32-bit register write: type 0, register, value with the low byte
// first. SetLong(3, 1000) has the payload 00 03 E8 03 00 00. The value is shifted as unsigned, so
// a negative one keeps its bit pattern.
Bytes SetLong(int reg, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    return CommandPacket({0x00, static_cast<uint8_t>(reg), static_cast<uint8_t>(u),
                          static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                          static_cast<uint8_t>(u >> 24)});
}
Bytes GetLong(int reg) {
    return CommandPacket({0x01, static_cast<uint8_t>(reg)});
}
// Type 2, the action code and one argument byte, which is present even when it is 0.
Bytes Action(int a, int arg) {
    return CommandPacket({0x02, static_cast<uint8_t>(a), static_cast<uint8_t>(arg)});
}

struct RangeCase {
    const char* name;
    lmr::Status (CCamera::*setter)(long);
    int reg;
    long value;
    bool accepted;
};

class SetterRangeTest : public LinkTest, public ::testing::WithParamInterface<RangeCase> {};

// An accepted value has to produce exactly one register write. A refused one has to leave the
// event list empty, which rules out purges and delays as well as writes.
TEST_P(SetterRangeTest, OutOfRangeValuesAreRefusedBeforeSending) {
    const auto& c = GetParam();
    MiniCamera cam(this, peer);
    const lmr::Status set = (camera.*c.setter)(c.value);
    EXPECT_EQ(set.ok(), c.accepted) << set.Describe();
    if (c.accepted) {
        EXPECT_EQ(cam.commands, std::vector<Bytes>{SetLong(c.reg, static_cast<int32_t>(c.value))});
    } else {
        // Refused here, with the register it was meant for.
        EXPECT_EQ(set.fault(), lmr::Fault::BadArgument);
        EXPECT_EQ(set.where(), "register " + std::to_string(c.reg));
        EXPECT_TRUE(peer.events.empty());
    }
}

// The rows sit on the edges of the ranges: for register 3, 99 and 125001 are refused while 0, 100
// and 125000 pass. The name becomes part of the test's name, so it must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Setters, SetterRangeTest,
    ::testing::Values(RangeCase{"s3_99", &CCamera::SetSetting3, 3, 99, false},
                      RangeCase{"s3_125001", &CCamera::SetSetting3, 3, 125001, false},
                      RangeCase{"s3_neg", &CCamera::SetSetting3, 3, -1, false},
                      RangeCase{"s3_0", &CCamera::SetSetting3, 3, 0, true},
                      RangeCase{"s3_100", &CCamera::SetSetting3, 3, 100, true},
                      RangeCase{"s3_125000", &CCamera::SetSetting3, 3, 125000, true},
                      RangeCase{"s23_0", &CCamera::SetSetting23, 23, 0, false},
                      RangeCase{"s23_1", &CCamera::SetSetting23, 23, 1, true},
                      RangeCase{"s24_600", &CCamera::SetSetting24, 24, 600, true},
                      RangeCase{"s38_601", &CCamera::SetSetting38, 38, 601, false},
                      RangeCase{"s54_300", &CCamera::SetSetting54, 54, 300, true},
                      RangeCase{"s54_0", &CCamera::SetSetting54, 54, 0, false},
                      RangeCase{"s35_0", &CCamera::SetSetting35, 35, 0, false},
                      RangeCase{"s35_7", &CCamera::SetSetting35, 35, 7, true},
                      RangeCase{"s36_8", &CCamera::SetSetting36, 36, 8, false},
                      RangeCase{"s36_1", &CCamera::SetSetting36, 36, 1, true},
                      RangeCase{"s1_any", &CCamera::SetSetting1, 1, 34, true},
                      RangeCase{"s90_2", &CCamera::SetSetting90, 90, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

// These getters return a plain long without a status, so a failed read shows only as a value. That
// value differs by register: 0, -1 or 255.
struct FailureValueCase {
    const char* name;
    long (CCamera::*getter)();
    long failure;
};

class GetterFailureTest : public LinkTest,
                          public ::testing::WithParamInterface<FailureValueCase> {};

TEST_P(GetterFailureTest, FailedReadGivesTheRegistersFailureValue) {
    MiniCamera cam(this, peer);  // no registers: every read is refused
    EXPECT_EQ((camera.*GetParam().getter)(), GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(
    Getters, GetterFailureTest,
    ::testing::Values(FailureValueCase{"s1", &CCamera::GetSetting1, 255},
                      FailureValueCase{"s3", &CCamera::GetSetting3, 0},
                      FailureValueCase{"s6", &CCamera::GetSetting6, 255},
                      FailureValueCase{"s7", &CCamera::GetSetting7, 255},
                      FailureValueCase{"taken", &CCamera::GetPicturesTaken, -1},
                      FailureValueCase{"remaining", &CCamera::GetPicturesRemaining, -1},
                      FailureValueCase{"s16", &CCamera::GetSetting16, -1},
                      FailureValueCase{"s33", &CCamera::GetSetting33, 255},
                      FailureValueCase{"s35", &CCamera::GetSetting35, 0},
                      FailureValueCase{"s55", &CCamera::GetSetting55, -1},
                      FailureValueCase{"s65", &CCamera::GetSetting65, -1},
                      FailureValueCase{"s90", &CCamera::GetSetting90, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// 9 is cut to 4, while 0, 2, 3 and 4 come back as they are.
TEST_F(LinkTest, Setting65AboveThreeReadsAsFour) {
    MiniCamera cam(this, peer);
    for (auto [reported, expected] :
         std::initializer_list<std::pair<int, int>>{{9, 4}, {2, 2}, {3, 3}, {4, 4}, {0, 0}}) {
        cam.regs[65] = reported;
        EXPECT_EQ(camera.GetSetting65(), expected) << reported;
    }
}

// The size is read in two steps: the picture number goes into register 4, then register 12 gives
// the size of the selected picture. Reading register 12 after a failed selection would give the
// size of some other picture.
TEST_F(LinkTest, PictureSizeSelectsFirstAndStopsWhenTheSelectionFails) {
    MiniCamera cam(this, peer);
    cam.regs[12] = 123456;
    long size = 0;
    EXPECT_TRUE(camera.GetPictureSize(3, &size).ok());
    EXPECT_EQ(size, 123456);
    EXPECT_EQ(cam.commands, (std::vector<Bytes>{SetLong(4, 3), GetLong(12)}));

    cam.commands.clear();
    cam.refuseWrites = true;
    const lmr::Status refused = camera.GetPictureSize(3, &size);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.where(), "register 4");  // the selection, not the size register
    EXPECT_EQ(camera.GetPictureStatus(3), 255);
    // One selection from each of the two calls, and no read after either.
    EXPECT_EQ(cam.commands, (std::vector<Bytes>{SetLong(4, 3), SetLong(4, 3)}));
}

// With the other bytes zero, the outputs 1, 3 and 4 come from offsets 0, 8 and 16; the 99 at
// offset 12 must not turn up in any of them. A null output is allowed and skipped.
TEST_F(LinkTest, PictureRecord47FillsTheGivenOutputs) {
    MiniCamera cam(this, peer);
    cam.regs[4] = 0;
    Bytes record(32, 0);
    record[0] = 1, record[4] = 2, record[8] = 3, record[12] = 99, record[16] = 4;
    cam.objects[47] = record;
    long a = -9, c = -9, d = -9;
    EXPECT_TRUE(camera.GetPictureRecord47(2, &a, nullptr, &c, &d));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(d, 4);
    EXPECT_EQ(camera.GetPictureValue47(2), 3);

    cam.objects.clear();
    long b = -9;
    EXPECT_FALSE(camera.GetPictureRecord47(2, &a, &b, &c, &d));
    // A failed read still writes the outputs, so the -9 put in beforehand must be gone: three
    // become 0, the last 255.
    EXPECT_EQ(std::vector<long>({a, b, c, d}), std::vector<long>({0, 0, 0, 255}));
    EXPECT_EQ(camera.GetPictureValue47(2), 0);
}

// Capture returns on the acknowledgement and leaves the command pending. IsReady then waits for
// the completion byte before it asks register 18, which moves the clock to 200 ms. With nothing
// pending, the second call sends the register read alone.
TEST_F(LinkTest, ActionsSetThePendingCommandAndIsReadyReadsTheCompletionFirst) {
    MiniCamera cam(this, peer);
    cam.regs[18] = 1;
    cam.doneMs = 200;
    ASSERT_TRUE(camera.Capture());
    EXPECT_EQ(cam.commands.back(), Action(2, 0));
    EXPECT_TRUE(camera.IsCommandPending());
    EXPECT_TRUE(camera.IsReady());
    EXPECT_NEAR(NowMs(), 200, 1);  // the 0x05 arrived at 200 ms
    EXPECT_FALSE(camera.IsCommandPending());
    EXPECT_EQ(cam.commands.back(), GetLong(18));

    cam.commands.clear();
    EXPECT_TRUE(camera.IsReady());
    EXPECT_EQ(cam.commands, std::vector<Bytes>{GetLong(18)});
}

TEST_F(LinkTest, IsReadyWithAnotherByteThanCompletionIsNotReady) {
    MiniCamera cam(this, peer);
    cam.regs[18] = 1;
    ASSERT_TRUE(camera.EraseAll());
    // 0x06 arrives where 0x05 is due. Register 18 would report ready, but the wrong byte decides:
    // the result is false and the command stays pending.
    peer.Send({0x06});
    EXPECT_FALSE(camera.IsReady());
    EXPECT_TRUE(camera.IsCommandPending());
}

TEST_F(LinkTest, WaitReadyPollsRegister18UntilTheTimeout) {
    MiniCamera cam(this, peer);
    cam.regs[18] = 0;
    cam.answerDelayMs = 50;  // a register read takes its time on the line
    EXPECT_EQ(camera.WaitReady(30000).reason(),
              "the camera did not become ready within 30 seconds");
    EXPECT_GT(NowMs(), 30000);
    // A poll begun just before the limit may still finish, and it takes 50 ms, so the wait ends
    // less than 51 ms late.
    EXPECT_LT(NowMs(), 30000 + 51);
    EXPECT_EQ(camera.WaitReady(0).fault(), lmr::Fault::NoAnswer);
    // Ready is any value but 0 here, not only the 1 used in the other tests.
    cam.regs[18] = 5;
    EXPECT_TRUE(camera.WaitReady(30000).ok());
}

// EraseOne and Protect act on the selected picture, so a write of register 4 comes before their
// action. The other actions go out alone. Protect sends the same action 9 both ways, with 1 or 0
// as its argument.
TEST_F(LinkTest, ActionCodesAndArguments) {
    MiniCamera cam(this, peer);
    cam.regs[4] = 0;
    EXPECT_TRUE(camera.EraseLast());
    EXPECT_TRUE(camera.CapturePictureZero());
    EXPECT_TRUE(camera.RunAction4());
    EXPECT_TRUE(camera.EraseOne(3));
    EXPECT_TRUE(camera.Protect(2, true));
    EXPECT_TRUE(camera.Protect(2, false));
    EXPECT_TRUE(camera.SetLcdMode(2));
    EXPECT_EQ(cam.commands,
              (std::vector<Bytes>{Action(0, 0), Action(5, 0), Action(4, 0), SetLong(4, 3),
                                  Action(7, 0), SetLong(4, 2), Action(9, 1), SetLong(4, 2),
                                  Action(9, 0), Action(8, 2)}));
    // The first packet byte by byte: 1B 43, length 3, payload 02 00 00, then the payload sum 2.
    // Length and sum have the low byte first.
    EXPECT_EQ(Hex(cam.commands[0]), "1B 43 03 00 02 00 00 02 00");
}

// With false, register 51 is set to 1 for the read and put back to 0 afterwards; with true,
// register 28 is read with no writes around it.
TEST_F(LinkTest, Setting28IsReadBetweenWritesOfRegister51) {
    MiniCamera cam(this, peer);
    cam.regs[28] = 42;
    EXPECT_EQ(camera.GetSetting28(false), 42);
    EXPECT_EQ(cam.commands, (std::vector<Bytes>{SetLong(51, 1), GetLong(28), SetLong(51, 0)}));
    cam.commands.clear();
    EXPECT_EQ(camera.GetSetting28(true), 42);
    EXPECT_EQ(cam.commands, std::vector<Bytes>{GetLong(28)});
}

TEST_F(LinkTest, Item57AndItemAction13) {
    MiniCamera cam(this, peer);
    cam.regs[56] = 0;
    // The bytes go up in steps of 7, so all 72 differ and a shifted or partial copy would be
    // noticed.
    Bytes item = Sequence(72);
    cam.objects[57] = item;
    unsigned char record[72] = {};
    EXPECT_TRUE(camera.ReadItem57(6, record));
    EXPECT_EQ(Bytes(record, record + 72), item);
    EXPECT_EQ(cam.commands[0], SetLong(56, 6));

    cam.commands.clear();
    cam.doneMs = 1000;
    cam.regs[18] = 1;
    // Unlike Capture, this call returns only after the completion byte, so nothing is pending
    // afterwards. The item is selected through register 56 first.
    EXPECT_TRUE(camera.RunItemAction13(6).ok());
    EXPECT_EQ(cam.commands[0], SetLong(56, 6));
    EXPECT_EQ(cam.commands[1], Action(13, 0));
    EXPECT_FALSE(camera.IsCommandPending());
}

TEST_F(LinkTest, WaitCompletionWithoutTheByteTimesOut) {
    MiniCamera cam(this, peer);
    ASSERT_TRUE(camera.Capture());
    const double start = NowMs();
    EXPECT_EQ(camera.WaitCompletion(15000).reason(),
              "the camera did not report the command done within 15 seconds");
    EXPECT_GT(NowMs() - start, 15000);
    // The last one-byte read may start just before the limit and run for its full time-out of 500
    // + 1 ms, hence the margin of 502.
    EXPECT_LT(NowMs() - start, 15000 + 502);
    // Running out of time ends the pending state, whereas a wrong byte in IsReady leaves it set.
    EXPECT_FALSE(camera.IsCommandPending());
}

// --- camera classes -------------------------------------------------------

TEST(CameraClass, FromTheCameraTypeText) {
    // The text is matched by its beginning and by case. The space belongs to the first entry: "QA9
    // xyz" is class 0, while "QA9" without it is 255, the value for an unknown type.
    const std::pair<const char*, short> rows[] = {
        {"QA9 ", 0},     {"QA9 xyz", 0}, {"QA9", 255},  {"QA27", 1},    {"QA48 rev2", 2},
        {"QA64", 3},     {"QA6", 255},   {"QA70", 4},   {"FUPLOAD", 4}, {"FUPLOADED", 4},
        {"FUPLOA", 255}, {"QA31", 550},  {"QA57", 255}, {"", 255},      {"qa70", 255},
    };
    for (auto [text, cls] : rows) EXPECT_EQ(CameraClassFromTypeText(text), cls) << text;
    EXPECT_EQ(CameraClassFromTypeText(nullptr), 255);
}

TEST_F(LinkTest, CameraClassReadsThe64ByteTypeRegister) {
    MiniCamera cam(this, peer);
    // Twelve characters are copied without a terminator; the zeroed remainder of the 64 bytes ends
    // the text.
    Bytes text(64, 0);
    std::memcpy(text.data(), "QA48 build 7", 12);
    cam.objects[27] = text;
    EXPECT_EQ(camera.GetCameraClass(), 2);
    EXPECT_EQ(cam.commands.back(), CommandPacket({0x04, 27}));
    cam.objects.clear();
    EXPECT_EQ(camera.GetCameraClass(), 255);
}

// Only the length of the built-in name counts: the text from byte 11 on is ignored, while a change
// in byte 10 breaks the match. Both numbers are tied to the length of LMR_MAKER_NAME and must
// change with it.
TEST(MakerText, ComparedOverTheBuiltInNamesLength) {
    char text[32] = {};
    std::memcpy(text, LMR_MAKER_NAME, 11);
    std::memcpy(text + 11, "and more", 8);
    EXPECT_TRUE(MakerTextMatches(text, 32));
    text[10] ^= 0x20;
    EXPECT_FALSE(MakerTextMatches(text, 32));
    EXPECT_FALSE(MakerTextMatches(nullptr, 32));
}

// --- connection -------------------------------------------------------------

TEST_F(LinkTest, ConnectOpensTheStoredPortAndWakesTheCamera) {
    peer.open = false;
    // One answer for each step of the connection: 0x15 to the wake-up byte 0x00, then 0x06 to the
    // line-speed packet.
    peer.Answer({0x15});
    peer.Answer({0x06});
    camera.SetPortIndex(2);
    EXPECT_TRUE(camera.Connect());
    const auto opens = peer.Events(PeerEvent::kOpen);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].value, 2);
    EXPECT_TRUE(camera.IsConnected());
}

TEST_F(LinkTest, ConnectSearchTriesEachPortAndForgetsTheIndexWhenNoneAnswers) {
    peer.open = false;
    int openIndex = -1;
    // The port being tried is taken from the latest open event, so a write needs an open before
    // it. Only index 2 answers; the other ports stay silent and make the search move on.
    peer.onWrite = [&](const Bytes& w) {
        const auto opens = peer.Events(PeerEvent::kOpen);
        openIndex = opens.back().value;
        if (openIndex == 2 && w == Bytes{0x00}) peer.Send({0x15});
        if (openIndex == 2 && w[0] == 0x1B) peer.Send({0x06});
    };
    EXPECT_TRUE(camera.ConnectSearch(0, 4));
    EXPECT_EQ(camera.GetPortIndex(), 2);
    std::vector<int> tried;
    for (const auto& e : peer.Events(PeerEvent::kOpen)) tried.push_back(e.value);
    // The search stops at the first port that answers, so index 3 is not opened.
    EXPECT_EQ(tried, (std::vector<int>{0, 1, 2}));
    // The ports without a camera were closed again.
    EXPECT_EQ(peer.Events(PeerEvent::kClose).size(), 2u);

    // Without a handler the peer falls back to its script, which is empty: every port is silent
    // now. The index 2 found before must be replaced by -1.
    peer.onWrite = nullptr;
    peer.ClearEvents();
    EXPECT_FALSE(camera.ConnectSearch(0, 2));
    EXPECT_EQ(camera.GetPortIndex(), -1);
    EXPECT_FALSE(peer.open);
}

// --- upload -------------------------------------------------------------------

class StreamSource : public CTransferSourceBase {
  public:
    explicit StreamSource(size_t size) : remaining(size) {}
    lmr::Status Begin() override { return lmr::Status::Ok(); }
    // Hands out at most what is left. At the end it gives a count of 0 with an Ok status, so the
    // end of the data is not an error.
    lmr::Status Read(void* buffer, int count, int* got) override {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(count), remaining));
        std::memset(buffer, 0x5A, static_cast<size_t>(n));
        remaining -= static_cast<size_t>(n);
        *got = n;
        return lmr::Status::Ok();
    }
    lmr::Status End() override { return lmr::Status::Ok(); }
    size_t remaining;
};

TEST_F(LinkTest, UploadSendsGuardStreamAndActionWithTheirWaits) {
    MiniCamera cam(this, peer);
    cam.regs[18] = 1;
    cam.doneMs = 1000;
    camera.SetPace(1);
    bool uploadingSeen = false;
    // A copy of the mini camera's handler, taken before onWrite is replaced. The wrapper
    // acknowledges the data packets, which start with 0x02 or 0x03, and passes everything else on.
    auto inner = peer.onWrite;
    peer.onWrite = [&](const Bytes& w) {
        // The flag is false before and after the upload, so it can only be observed from inside a
        // write.
        uploadingSeen = uploadingSeen || camera.IsUploading();
        if (w.size() >= 6 && (w[0] == 0x02 || w[0] == 0x03))
            peer.Send({0x06});
        else
            inner(w);
    };
    // 2144 = 128 + 2016. With 6 bytes of framing the packets are 134 and 2022 bytes long, and an
    // empty one of 6 bytes closes the stream.
    StreamSource source(2144);
    EXPECT_TRUE(camera.UploadPicture(&source).ok());
    EXPECT_TRUE(uploadingSeen);
    EXPECT_FALSE(camera.IsUploading());

    const auto writes = peer.Writes();
    const int32_t guard = static_cast<int32_t>(static_cast<uint32_t>(LMR_UPLOAD_GUARD));
    ASSERT_GE(writes.size(), 7u);
    EXPECT_EQ(writes[0].bytes, SetLong(32, guard));
    // The request that opens the stream: type 3 for register 29 (0x1D), sum 0x20. It goes out 150
    // ms after the guard.
    EXPECT_EQ(Hex(writes[1].bytes), "1B 43 02 00 03 1D 20 00");
    EXPECT_NEAR(writes[1].TimeMs() - writes[0].TimeMs(), 150, 1);
    EXPECT_EQ(writes[2].bytes.size(), 134u);
    EXPECT_EQ(writes[3].bytes.size(), 2022u);
    EXPECT_EQ(writes[4].bytes.size(), 6u);
    // Packets above 128 bytes go out in bulk and are followed by 48 ms.
    EXPECT_EQ(writes[2].pace, 1);  // the pace from before, for the first write
    EXPECT_EQ(writes[3].pace, -1);
    EXPECT_NEAR(writes[3].TimeMs() - writes[2].TimeMs(), 48, 1);
    EXPECT_NEAR(writes[4].TimeMs() - writes[3].TimeMs(), 48, 1);
    EXPECT_EQ(writes[5].bytes, Action(11, 0));
    EXPECT_NEAR(writes[5].TimeMs() - writes[4].TimeMs(), 1500, 1);
    // 300 ms, then the completion byte (1000 ms after the action), then the
    // readiness read.
    EXPECT_EQ(writes[6].bytes, GetLong(18));
    // The 300 ms pause lies within the 1000 ms the completion takes, so the two do not add up.
    EXPECT_NEAR(writes[6].TimeMs() - writes[5].TimeMs(), 1000, 1);
}

TEST_F(LinkTest, UploadCompletionWaitIs20MsPerKilobyteButAtLeast15s) {
    // One size for each side of the limit. 300000 bytes come to less than 6 s, so the 15 s minimum
    // holds; 1000000 bytes are 976 whole kilobytes before framing, more than 19.5 s.
    for (size_t size : {size_t{300000}, size_t{1000000}}) {
        peer.ClearEvents();
        // A new mini camera in each round also drops the previous round's wrapper, which refers to
        // locals that are gone. doneMs stays -1, so the completion wait runs to its end.
        MiniCamera cam(this, peer);
        auto inner = peer.onWrite;
        unsigned sent = 0;
        peer.onWrite = [&](const Bytes& w) {
            if (w.size() >= 6 && (w[0] == 0x02 || w[0] == 0x03)) {
                sent += static_cast<unsigned>(w.size());
                peer.Send({0x06});
            } else {
                inner(w);
            }
        };
        StreamSource source(size);
        EXPECT_TRUE(camera.UploadPicture(&source).ok());  // completion is not examined
        // The last write is the action itself: after a wait without completion, no readiness read
        // follows. A later write would spoil this as the starting point.
        const double actionAt = peer.Writes().back().TimeMs();
        const double expected = std::max(15000.0, (sent / 1024) * 20.0);
        EXPECT_GT(NowMs() - actionAt, 300 + expected) << size;
        EXPECT_LT(NowMs() - actionAt, 300 + expected + 502) << size;
    }
}

TEST_F(LinkTest, UploadStopsWhenTheGuardIsRefused) {
    MiniCamera cam(this, peer);
    cam.refuseWrites = true;
    StreamSource source(100);
    EXPECT_FALSE(camera.UploadPicture(&source));
    EXPECT_FALSE(camera.IsUploading());
    // The guard write is the only command; neither the stream nor the action is started.
    EXPECT_EQ(cam.commands.size(), 1u);
}

// --- the real port and its timing -----------------------------------------------

TEST(SerialPort, IndexesOutsideCom1ToCom9FailAtOnce) {
    // Indexes count from 0, so COM1 to COM9 are 0 to 8 and these two are the nearest ones outside.
    EXPECT_FALSE(CSerialPort::OpenPort(9));
    EXPECT_FALSE(CSerialPort::OpenPort(-1));
    EXPECT_FALSE(CSerialPort::IsPortOpen());
    // Closing with no port open succeeds, whereas purging and writing fail.
    EXPECT_TRUE(CSerialPort::ClosePort());
    EXPECT_FALSE(CSerialPort::PurgePort());
    // Starts at 7 to show that a failed write sets the count to 0.
    unsigned written = 7;
    const unsigned char b = 0;
    EXPECT_FALSE(CSerialPort::WritePort(&b, 1, &written, -1));
    EXPECT_EQ(written, 0u);
}

TEST(SerialPort, TheCameraStartsOnTheRealTable) {
    CCamera fresh;
    const SerialPortOps& ops = fresh.GetPortOps();
    // The real port's operations, through the line trace.
    EXPECT_EQ(ops.OpenPort, lmr::link::TracedSerialPortOps().OpenPort);
    EXPECT_EQ(ops.Delay, lmr::link::TracedSerialPortOps().Delay);
    // This entry is the plain port's own function, not a traced one.
    EXPECT_EQ(ops.IsPortOpen, CSerialPort::Ops().IsPortOpen);
    EXPECT_EQ(fresh.GetPortIndex(), -1);
    EXPECT_EQ(fresh.GetBaudRate(), 19200);
    EXPECT_EQ(fresh.GetPace(), -1);
    EXPECT_EQ(&TheCamera(), &TheCamera());
}

TEST(Timing, BusyWaitAndDelayOnTheVirtualClock) {
    lmr::platform::VirtualClock clock(10);
    lmr::platform::InstallVirtualClock(&clock);
    BusyWait(55);
    EXPECT_GE(clock.NowMicros(), 54000u);
    EXPECT_LE(clock.NowMicros(), 55100u);

    // 500 ms does not recalibrate; above it does, and still waits it out.
    CSerialPort::SetLoopsPerMs(1);
    uint64_t start = clock.NowMicros();
    CSerialPort::Delay(500);
    // The count of 1 set above is still there, so no calibration took place.
    EXPECT_EQ(CSerialPort::GetLoopsPerMs(), 1);
    EXPECT_GE(clock.NowMicros() - start, 499000u);

    // Each tick reading moves the clock on by 60 ms: the short count takes
    // 60 ms, above 50, so 250000 / 60.
    clock.SetStepMicros(60000);
    start = clock.NowMicros();
    CSerialPort::Delay(800);
    // Whole-number division: 4166 loops per millisecond.
    EXPECT_EQ(CSerialPort::GetLoopsPerMs(), 250000 / 60);
    EXPECT_GE(clock.NowMicros() - start, 800000u);

    // 30 ms per reading: the long count is used, 2500000 / 30.
    clock.SetStepMicros(30000);
    CSerialPort::Delay(800);
    // 30 ms is not above 50, so the calibration is repeated with ten times the loops: 83333.
    EXPECT_EQ(CSerialPort::GetLoopsPerMs(), 2500000 / 30);

    // The clock is a local object and must be uninstalled before it goes. The loop count is static
    // and would carry over into later tests. The checks above are EXPECTs, so a failed one still
    // gets here.
    lmr::platform::InstallVirtualClock(nullptr);
    CSerialPort::SetLoopsPerMs(2500);
}

}  // namespace
