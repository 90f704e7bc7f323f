// The packet exchange: framing, repetitions and pace, wake-up, line speed,
// end of connection. Expected bytes and waits come from the protocol tables.
#include "link_fixture.h"

namespace {

// The complete packet that SelectPicture(5) puts on the line: 1B 43, the payload length 6 with its
// low byte first, six payload bytes 00 04 05 00 00 00, then the 16-bit sum of the payload alone,
// again low byte first. Here 4 + 5 = 9 gives 09 00.
const char* kSelect5 = "1B 43 06 00 00 04 05 00 00 00 09 00";

TEST_F(LinkTest, ExamplePacketsGoOutByteForByte) {
    peer.Answer({0x06});
    EXPECT_TRUE(camera.SelectPicture(5));

    // A data answer has a four-byte header whose last two bytes are the length 4, then the value
    // and the payload sum. The value 7 is 07 00 00 00 and its bytes add up to 7. The host has to
    // confirm such an answer, which is the lone 06 in the writes below.
    peer.Answer(Packet({0x03, 0x00, 0x04, 0x00, 0x07, 0x00, 0x00, 0x00, 0x07, 0x00}));
    long value = 0;
    EXPECT_TRUE(camera.SendCameraGetLong(10, &value));
    EXPECT_EQ(value, 7);

    peer.Answer({0x06});
    EXPECT_TRUE(camera.SetBaudRate(115200));

    EXPECT_EQ(WrittenHex(), (std::vector<std::string>{kSelect5, "1B 43 02 00 01 0A 0B 00", "06",
                                                      "1B 53 06 00 00 11 05 00 00 00 16 00"}));
    for (const auto& w : peer.Writes()) EXPECT_EQ(w.pace, -1);
    // The host switches only after the camera's acknowledgement, then waits 60 ms.
    const auto configs = peer.Events(PeerEvent::kConfigure);
    // An ASSERT, because the next lines index configs[0], which does not exist if the port was
    // never reconfigured.
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].value, 115200);
    EXPECT_EQ(camera.GetBaudRate(), 115200);
    EXPECT_NEAR(NowMs() - configs[0].TimeMs(), 60, 1);
}

TEST_F(LinkTest, RegisterValuesAreSignedLittleEndian) {
    // FE + FF + FF + FF is 3FB in hex, so the sum travels as FB 03 and its upper byte is needed
    // too.
    peer.Answer(Packet({0x03, 0x00, 0x04, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0xFB, 0x03}));
    long value = 0;
    EXPECT_TRUE(camera.SendCameraGetLong(1, &value));
    // Where long has 64 bits the four bytes must be sign-extended; without that the same bytes
    // would read as 4294967294.
    EXPECT_EQ(value, -2);

    peer.Answer({0x06});
    EXPECT_TRUE(camera.SendCameraSetLong(3, 125000));  // 0x0001E848
    // The payload sum is 03 + 48 + E8 + 01 = 134 in hex, sent as 34 01.
    EXPECT_EQ(Hex(peer.Writes().back().bytes), "1B 43 06 00 00 03 48 E8 01 00 34 01");
}

// No answer is scripted, so each read runs into its time-out. The whole call lasts 501 + 5 * 556 +
// 55 = 3336 ms before it reports failure.
TEST_F(LinkTest, SilentCameraSeesThePacketSevenTimesWithThePaceCycle) {
    EXPECT_FALSE(camera.SelectPicture(5));
    const auto writes = peer.Writes();
    ASSERT_EQ(writes.size(), 7u);
    // The pace moves one step with each repetition and wraps from 1 back to -1, so seven sends run
    // through the cycle twice and end on its first value.
    const int paces[7] = {-1, 0, 1, -1, 0, 1, -1};
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(Hex(writes[i].bytes), kSelect5) << i;
        EXPECT_EQ(writes[i].pace, paces[i]) << i;
    }
    // A one-byte read times out after 500 ms + 1 ms per byte; after every
    // repeated send the host waits 55 ms before it reads again.
    EXPECT_NEAR(writes[0].TimeMs(), 0, 1);
    EXPECT_NEAR(writes[1].TimeMs(), 501, 1);
    for (size_t i = 2; i < writes.size(); ++i)
        EXPECT_NEAR(writes[i].TimeMs() - writes[i - 1].TimeMs(), 556, 1);
    // The last repetition is not waited for beyond its 55 ms.
    EXPECT_NEAR(NowMs() - writes[6].TimeMs(), 55, 1);
    // One read follows the first send and each of the first five repetitions; the seventh send
    // ends the call without one.
    EXPECT_EQ(peer.readCalls, 6);
    // The pace stays where the last send left it. It equals the starting value only because the
    // seventh send falls on -1 again.
    EXPECT_EQ(camera.GetPace(), -1);
}

struct ResendCase {
    Bytes firstAnswers;
};

class ResendTest : public LinkTest, public ::testing::WithParamInterface<ResendCase> {};

TEST_P(ResendTest, AskedTwiceToResendThenAcknowledged) {
    // Each byte is queued as an answer of its own, so it replies to one write. Both bytes in one
    // answer would reach the line together after the first write.
    for (uint8_t b : GetParam().firstAnswers) peer.Answer({b});
    peer.Answer({0x06});
    // Starting from 0 makes an unwanted step visible, since the next pace in the cycle would be 1.
    camera.SetPace(0);
    EXPECT_TRUE(camera.SelectPicture(5));
    const auto writes = peer.Writes();
    ASSERT_EQ(writes.size(), 3u);
    for (const auto& w : writes) {
        EXPECT_EQ(Hex(w.bytes), kSelect5);
        EXPECT_EQ(w.pace, 0);  // a resend request does not change the pace
    }
    // The first repetition follows the request at once. The 55 ms pause comes after a repeated
    // send and before its read, so it shows only in the second gap.
    EXPECT_NEAR(writes[1].TimeMs() - writes[0].TimeMs(), 0, 1);
    EXPECT_NEAR(writes[2].TimeMs() - writes[1].TimeMs(), 55, 1);
    EXPECT_EQ(camera.GetPace(), 0);
}

INSTANTIATE_TEST_SUITE_P(NakAndResend, ResendTest,
                         ::testing::Values(ResendCase{{0x15, 0x15}}, ResendCase{{0x11, 0x15}},
                                           ResendCase{{0x11, 0x11}}));

TEST_F(LinkTest, UpToFiveStrayBytesAreSkippedTheSixthFailsTheRead) {
    peer.Answer({0x41, 0x42, 0x43, 0x44, 0x45, 0x06});
    EXPECT_TRUE(camera.SelectPicture(5));
    EXPECT_EQ(peer.Writes().size(), 1u);

    // The first call needed no repetition, so the pace is still -1 here and the repetition below
    // is expected at 0.
    peer.ClearEvents();
    // Six strays: that read fails like silence, the packet goes out again at
    // the next pace, and the acknowledgement still waiting is read then.
    peer.Answer({0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x06});
    EXPECT_TRUE(camera.SelectPicture(5));
    const auto writes = peer.Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].pace, 0);
}

TEST_F(LinkTest, AsleepAnswerWakesAt19200RestoresTheSpeedAndSendsOnceMore) {
    // A closed port lets the test record 57600 without any packet, so the wake-up has a speed to
    // return to that differs from 19200.
    peer.open = false;
    ASSERT_TRUE(camera.SetBaudRate(57600));  // only recorded while closed
    peer.open = true;
    peer.Answer({0xFF});  // to the packet
    peer.Answer({0x15});  // to the wake-up byte
    peer.Answer({0x06});  // to the line-speed packet
    peer.Answer({0x06});  // to the packet, sent once more
    EXPECT_TRUE(camera.SelectPicture(5));

    // Turning the events into strings lets one comparison check their order across kinds. A kind
    // not listed becomes "?" and fails the comparison.
    std::vector<std::string> trace;
    for (const auto& e : peer.events) {
        switch (e.kind) {
            case PeerEvent::kWrite:
                trace.push_back("W " + Hex(e.bytes) + " p" + std::to_string(e.pace));
                break;
            case PeerEvent::kConfigure:
                trace.push_back("C " + std::to_string(e.value));
                break;
            case PeerEvent::kPurge:
                trace.push_back("P");
                break;
            case PeerEvent::kDelay:
                trace.push_back("D " + std::to_string(e.value));
                break;
            default:
                trace.push_back("?");
                break;
        }
    }
    // After the 0xFF the port is set to the recorded 57600 and then to 19200, where the wake-up
    // byte and the line-speed packet with code 04 are sent. The port returns to 57600 only after
    // that packet is acknowledged, so both ends change together. The pace is -1 up to the wake-up
    // byte and 0 afterwards.
    EXPECT_EQ(trace, (std::vector<std::string>{
                         std::string("W ") + kSelect5 + " p-1",
                         "C 57600",
                         "C 19200",
                         "P",
                         "W 00 p-1",
                         "D 800",
                         "P",
                         "W 1B 53 06 00 00 11 04 00 00 00 15 00 p0",
                         "C 57600",
                         std::string("W ") + kSelect5 + " p0",
                     }));
    // 60 ms after each change of the port's rate.
    const auto& ev = peer.events;
    // Entries 1 and 2 are the two rate changes, 3 is the first purge, 8 the return to 57600 and 9
    // the repeated packet.
    EXPECT_NEAR(ev[2].TimeMs() - ev[1].TimeMs(), 60, 1);
    EXPECT_NEAR(ev[3].TimeMs() - ev[2].TimeMs(), 60, 1);
    EXPECT_NEAR(ev[9].TimeMs() - ev[8].TimeMs(), 60, 1);
    EXPECT_EQ(camera.GetBaudRate(), 57600);
}

TEST_F(LinkTest, WakeUpWithoutAnswerGivesUpAfter800And1200Ms) {
    const lmr::Status woken = camera.WakeCamera(true);
    EXPECT_EQ(woken.fault(), lmr::Fault::NoAnswer);
    EXPECT_EQ(woken.reason(), "no camera answered");
    const auto writes = peer.Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Hex(writes[0].bytes), "00");
    const double waited = NowMs() - writes[0].TimeMs();
    EXPECT_GE(waited, 2000);
    // The margin above 800 + 1200 ms leaves room for one more one-byte read time-out of 501 ms.
    EXPECT_LT(waited, 2000 + 502);
}

// Each step of the wake-up that fails says so, with its own kind.
TEST_F(LinkTest, AFailedWakeUpSaysWhichStepFailed) {
    // Kind and text are returned as a pair, so a step that reports the right kind with another
    // step's text still fails.
    const auto wake = [this] {
        const lmr::Status woken = camera.WakeCamera(true);
        return std::make_pair(woken.fault(), woken.reason());
    };
    using lmr::Fault;
    peer.Answer({0x06});  // a wrong answer to the wake-up byte
    EXPECT_EQ(wake(), std::make_pair(Fault::NoAnswer, std::string("no camera answered")));

    peer.ClearEvents();
    peer.Answer({0x15});
    peer.Answer({0x18});  // line-speed packet refused
    EXPECT_EQ(wake(),
              std::make_pair(Fault::Refused, std::string("the camera did not take 19200 baud")));

    // The port is set before the wake-up byte goes out, so the cases from here on need no scripted
    // answers.
    peer.refusedRates = {19200};
    EXPECT_EQ(wake(),
              std::make_pair(Fault::Refused, std::string("the port does not take 19200 baud")));
    peer.open = false;
    // With 57600 recorded the wake-up sets two different rates, first 57600 and then 19200.
    // Refusing one at a time shows that each step names its own rate.
    ASSERT_TRUE(camera.SetBaudRate(57600).ok());
    peer.open = true;
    peer.refusedRates = {57600};
    EXPECT_EQ(wake(),
              std::make_pair(Fault::Refused, std::string("the port does not take 57600 baud")));
    peer.refusedRates = {19200};
    EXPECT_EQ(wake(),
              std::make_pair(Fault::Refused, std::string("the port does not take 19200 baud")));
    peer.refusedRates.clear();
    peer.open = false;
    EXPECT_EQ(wake(), std::make_pair(Fault::NotFound, std::string("no port is open")));
}

TEST_F(LinkTest, WakeUpClearsAPendingCommand) {
    peer.Answer({0x06});
    ASSERT_TRUE(camera.Capture());
    ASSERT_TRUE(camera.IsCommandPending());
    // The forced wake-up needs two answers: 0x15 to the zero byte and 0x06 to the line-speed
    // packet.
    peer.Answer({0x15});
    peer.Answer({0x06});
    EXPECT_TRUE(camera.WakeCamera(true).ok());
    EXPECT_FALSE(camera.IsCommandPending());
}

TEST_F(LinkTest, FailedWakeUpInsideAnExchangeEndsItAtOnce) {
    // Only the packet is answered, so the wake-up byte meets silence. The exchange then fails
    // without using up its seven sends.
    peer.Answer({0xFF});
    EXPECT_FALSE(camera.SelectPicture(5));
    // The packet and the wake-up byte, nothing after the failed wake-up.
    EXPECT_EQ(WrittenHex(), (std::vector<std::string>{kSelect5, "00"}));
}

TEST_F(LinkTest, UnforcedWakeUpIsQuietUnlessBytesWait) {
    EXPECT_TRUE(camera.WakeCamera(false).ok());
    EXPECT_TRUE(peer.events.empty());

    // Send puts the byte on the line at once, while Answer holds its bytes until the host writes.
    // The waiting 0x05 sets off the wake-up but must not be taken for the reply to the zero byte.
    peer.Send({0x05});  // something the camera sent unasked
    peer.Answer({0x15});
    peer.Answer({0x06});
    EXPECT_TRUE(camera.WakeCamera(false).ok());
    EXPECT_EQ(WrittenHex(),
              (std::vector<std::string>{"00", "1B 53 06 00 00 11 02 00 00 00 13 00"}));
}

TEST_F(LinkTest, ExtraWaitsLetElevenReadTimeOutsPassBeforeTheFirstRepetition) {
    EXPECT_FALSE(camera.SetPair71(100, 10));
    const auto writes = peer.Writes();
    ASSERT_EQ(writes.size(), 7u);
    EXPECT_EQ(Hex(writes[0].bytes), "1B 43 0A 00 03 47 64 00 00 00 0A 00 00 00 B8 00");
    // The first read and eleven extra ones, 501 ms each, then the usual cycle.
    EXPECT_NEAR(writes[1].TimeMs() - writes[0].TimeMs(), 12 * 501, 1);
    // The extra waits are not repetitions and do not move the pace, so the first real repetition
    // still goes out at 0.
    EXPECT_EQ(writes[1].pace, 0);
    for (size_t i = 2; i < writes.size(); ++i)
        EXPECT_NEAR(writes[i].TimeMs() - writes[i - 1].TimeMs(), 556, 1);
}

TEST_F(LinkTest, ExtraWaitsCatchALateAcknowledgement) {
    // The tenth read covers 4509 to 5010 ms, so an answer at 5000 ms arrives well before the first
    // repetition at 6012 ms.
    peer.Answer({0x06}, 5000);
    EXPECT_TRUE(camera.SetPair71(52, 10));
    EXPECT_EQ(peer.Writes().size(), 1u);
    EXPECT_NEAR(NowMs(), 5000, 1);
}

TEST_F(LinkTest, UnsupportedRateIsRefusedAndLeavesTheSpeed) {
    EXPECT_FALSE(camera.SetBaudRate(14400));
    EXPECT_EQ(camera.GetBaudRate(), 19200);
    // The rate is checked before the line is touched, so there is neither a packet nor a port
    // change.
    EXPECT_TRUE(peer.events.empty());
}

TEST_F(LinkTest, LineSpeedCodes) {
    const std::pair<long, int> rates[] = {{9600, 1},  {19200, 2},  {38400, 3},
                                          {57600, 4}, {115200, 5}, {230400, 6}};
    for (auto [rate, code] : rates) {
        // Clearing in each round makes Writes()[0] the packet of the current rate.
        peer.ClearEvents();
        peer.Answer({0x06});
        EXPECT_TRUE(camera.SetBaudRate(rate));
        ASSERT_EQ(peer.Writes().size(), 1u);
        EXPECT_EQ(peer.Writes()[0].bytes,
                  CommandPacket({0x00, 0x11, static_cast<uint8_t>(code), 0, 0, 0}, 0x53));
    }
}

TEST_F(LinkTest, LineSpeedRecordedOnlyWhileBytesWaitOrRefused) {
    peer.Send({0x41});
    EXPECT_TRUE(camera.SetBaudRate(38400));
    EXPECT_TRUE(peer.Writes().empty());
    EXPECT_EQ(camera.GetBaudRate(), 38400);
    // The waiting byte has to go first; otherwise the next call would again only record its rate
    // and never meet the 0x15.
    camera.GetPortOps().PurgePort();

    peer.Answer({0x15});
    EXPECT_FALSE(camera.SetBaudRate(57600));  // no repetition of this packet
    EXPECT_EQ(peer.Writes().size(), 1u);
    EXPECT_TRUE(peer.Events(PeerEvent::kConfigure).empty());
    // GetBaudRate gives the recorded rate, which here differs from the port's, because the refused
    // packet led to no reconfiguration.
    EXPECT_EQ(camera.GetBaudRate(), 57600);
}

TEST_F(LinkTest, DisconnectSendsTheEndPacketOnlyOnAQuietLine) {
    peer.Answer({0x06});
    EXPECT_TRUE(camera.Disconnect());
    // The end packet has the form of the line-speed packet with code 0, so its sum is just 11 hex.
    EXPECT_EQ(WrittenHex(), (std::vector<std::string>{"1B 53 06 00 00 11 00 00 00 00 11 00"}));
    EXPECT_FALSE(peer.open);
    EXPECT_EQ(peer.Events(PeerEvent::kClose).size(), 1u);

    peer.ClearEvents();
    peer.open = true;
    peer.Send({0x05});
    EXPECT_TRUE(camera.Disconnect());
    EXPECT_TRUE(peer.Writes().empty());
    EXPECT_FALSE(peer.open);

    peer.ClearEvents();
    EXPECT_TRUE(camera.Disconnect());  // closed: nothing at all
    EXPECT_TRUE(peer.events.empty());
}

}  // namespace
