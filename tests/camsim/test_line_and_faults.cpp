// The serial line between host and camera, the port table's timing, and the
// fault plan.
#include <gtest/gtest.h>

#include "camsim/inprocess_port.h"
#include "wire_host.h"

using namespace lmr::camsim;
using wire::Bytes;

namespace {

// Drains every byte that is ready by `until` and keeps the order. Bytes due later stay on the line
// for a later call, so a test can probe one line at several times.
Bytes Receive(CSerialLine& line, uint64_t until) {
    Bytes out;
    uint8_t b;
    uint64_t at;
    while (line.Next(until, until, &b, &at)) out.push_back(b);
    return out;
}

TEST(SerialLine, EqualRatesPassBytesInTheirLineTime) {
    CSerialLine line;
    line.SetReceiverRate(19200);
    Bytes sent = {0x1B, 0x43, 0x00, 0xFF, 0x55};
    line.Send(sent.data(), sent.size(), 19200, 1000);
    // Ten bits at 19200 take 520.8 us, and the ready time is rounded up to a whole microsecond.
    EXPECT_EQ(line.NextReadyMicros(1000), 1000u + 521u);  // 10 bits of 52.08 us
    // The fourth byte ends 2083.3 us after the send and the fifth after 2604.2 us. The two probes,
    // at 2084 and 2605 us, fall just behind them. The first call has already taken four bytes, so
    // the next one returns the fifth alone.
    EXPECT_TRUE(Receive(line, 1000 + 4 * 521).size() == 4);
    EXPECT_EQ(Receive(line, 1000 + 5 * 521), (Bytes{0x55}));
}

// At 19200 the start bit and eight zero bits hold the line low for about 469 us, while a whole
// frame at 230400 lasts 43 us. The receiver must still report one zero, not a run of them.
TEST(SerialLine, DifferentRatesGarbleLikeAUart) {
    // A zero byte at a lower rate is a long low line: one zero at any higher rate.
    for (int rx : {38400, 57600, 115200, 230400}) {
        CSerialLine line;
        line.SetReceiverRate(rx);
        uint8_t zero = 0x00;
        line.Send(&zero, 1, 19200, 0);
        EXPECT_EQ(Receive(line, 10000), (Bytes{0x00})) << rx;
    }
    // A short byte at 230400 is over before a 19200 receiver samples its bits.
    CSerialLine line;
    line.SetReceiverRate(19200);
    uint8_t ack = 0x06;
    // The whole frame takes 43 us, less than one 52 us bit of the receiver. Its start edge begins
    // a frame, but each later sample finds the line idle and high, which reads as 0xFF.
    line.Send(&ack, 1, 230400, 0);
    EXPECT_EQ(Receive(line, 10000), (Bytes{0xFF}));
    // A burst at 115200 read at 19200 loses most of its bytes and all its meaning.
    CSerialLine fast;
    fast.SetReceiverRate(19200);
    Bytes answer = {0x03, 0x00, 0x04, 0x00, 0x07, 0x00, 0x00, 0x00, 0x07, 0x00};
    fast.Send(answer.data(), answer.size(), 115200, 0);
    Bytes got = Receive(fast, 100000);
    // Ten bytes at 115200 last 868 us, and one frame at 19200 takes 521 us, so there is no room
    // for ten.
    EXPECT_LT(got.size(), answer.size());
    EXPECT_NE(got, answer);
}

TEST(SerialLine, WithoutTimingBytesAreThereAtOnce) {
    // With timing the hundred bytes would need about 52 ms; here they must all be readable at the
    // very time of sending.
    CSerialLine line(false);
    Bytes sent(100, 0x42);
    line.Send(sent.data(), sent.size(), 19200, 500);
    EXPECT_EQ(Receive(line, 500), sent);
}

TEST(InProcessPort, ReadTimeOutsFollowTheSerialContract) {
    CInProcessRig rig;
    // A silent port opens and accepts writes but answers nothing, so each read below runs to its
    // full time-out.
    rig.port.SetPortState(1, PortState::kSilent);
    const SerialPortOps& ops = rig.Ops();
    EXPECT_FALSE(ops.OpenPort(2));  // nothing there
    EXPECT_FALSE(ops.OpenPort(9));
    ASSERT_TRUE(ops.OpenPort(1));
    EXPECT_FALSE(ops.OpenPort(0));  // one port at a time
    ASSERT_TRUE(ops.ConfigurePort(19200));
    uint8_t buf[16];
    // The odd start value shows that ReadPort sets the count itself. A time-out is a successful
    // read of zero bytes, not a failure.
    unsigned got = 99;
    uint64_t t0 = rig.NowMicros();
    ASSERT_TRUE(ops.ReadPort(buf, 1, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(rig.NowMicros() - t0, 501000u);  // 500 ms + 1 ms per byte asked
    t0 = rig.NowMicros();
    ASSERT_TRUE(ops.ReadPort(buf, 10, &got));
    EXPECT_EQ(rig.NowMicros() - t0, 510000u);
    t0 = rig.NowMicros();
    ops.Delay(800);
    EXPECT_EQ(rig.NowMicros() - t0, 800000u);
    // A refused rate must leave the earlier one in force.
    rig.port.RefuseRate(115200);
    EXPECT_FALSE(ops.ConfigurePort(115200));
    EXPECT_EQ(rig.port.HostRate(), 19200);
    unsigned written = 0;
    uint8_t b = 0;
    ASSERT_TRUE(ops.WritePort(&b, 1, &written, 1));
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(rig.port.Writes().back().nArg, 1);  // the pace is recorded
    ASSERT_TRUE(ops.ClosePort());
    EXPECT_FALSE(ops.IsPortOpen());
    EXPECT_FALSE(ops.PurgePort());
    EXPECT_FALSE(ops.WritePort(&b, 1, &written, -1));
    // The count still held 1 from the write above, so zero shows that a failed write clears it.
    EXPECT_EQ(written, 0u);
}

TEST(InProcessPort, BytesArriveWhileTheReadWaits) {
    CameraConfig c;
    c.bStartAsleep = false;
    c.nCompletionMs = 200;
    CInProcessRig rig(c);
    wire::Host host{rig.Ops()};
    rig.Ops().OpenPort(0);
    rig.Ops().ConfigurePort(19200);
    ASSERT_EQ(host.Exchange(wire::Action(4, 0)), 0x06);
    int count = -1;
    rig.Ops().GetInputCount(&count);
    // The completion byte must not be visible early, although the camera has already accepted the
    // action.
    EXPECT_EQ(count, 0);
    const uint64_t acked = rig.NowMicros();
    // The read's own time-out is 501 ms, so the byte arrives while it waits and the clock stops at
    // the arrival. The 600 us of tolerance cover one byte's line time of 521 us.
    EXPECT_EQ(host.ReadByte(), 0x05);  // due 200 ms after the acknowledgement left
    EXPECT_NEAR(static_cast<double>(rig.NowMicros() - acked), 200000.0, 600.0);
}

// One fault text and what successive reads must see: -1 for silence, 0x100 for a damaged packet,
// 0x200 for exactly three stray bytes before the answer, 0x201 for another number of them. The
// length of `answers` sets how many reads are made.
struct FaultCase {
    const char* pSpec;
    std::vector<int> answers;  // first byte of the answers to reads of register 1
};

class ScriptedFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ScriptedFaults, ShowUpOnTheWire) {
    CameraConfig c;
    c.bStartAsleep = false;
    CInProcessRig rig(c);
    ASSERT_TRUE(rig.model.Faults().AddFromText(GetParam().pSpec));
    wire::Host host{rig.Ops()};
    rig.Ops().OpenPort(0);
    rig.Ops().ConfigurePort(19200);
    std::vector<int> answers;
    for (size_t i = 0; i < GetParam().answers.size(); ++i) {
        // Leftovers of the previous exchange would otherwise be taken for this answer.
        rig.Ops().PurgePort();
        host.Send(wire::ReadLong(1));
        // A register answer is ten bytes: four of header, four of data, two of checksum.
        Bytes got = host.Read(10);
        answers.push_back(got.empty() ? -1 : got[0]);
        if (!got.empty() && got[0] != 0x03 && got[0] != 0x15 && got[0] != 0xFF) {
            // Stray bytes ahead of the answer: the answer must follow them.
            size_t skip = 0;
            while (skip < got.size() && got[skip] != 0x03) ++skip;
            // `skip` is the index of the first 0x03. Three strays fill indexes 0 to 2, so the
            // answer starts at 3. Stray bytes are never 0x03, which makes this search reliable.
            answers.back() = skip == 3 ? 0x200 : 0x201;
            // The read took ten bytes including the strays, so the tail of the packet is still to
            // be dropped before it is acknowledged.
            rig.Ops().PurgePort();
            host.Send({0x06});
            rig.Ops().Delay(50);
            continue;
        }
        if (!got.empty() && got[0] == 0x03) {
            // The data packet must check out unless it was meant to be damaged.
            bool good = got.size() == 10 && wire::Sum(got, 4, 8) == (got[8] | (got[9] << 8));
            if (!good) answers.back() = 0x100;
            host.Send({0x06});
        }
        rig.Ops().Delay(50);
    }
    EXPECT_EQ(answers, GetParam().answers) << GetParam().pSpec;
}

// The number after the colon is how many commands are hit, and the one after `cmd` is the first of
// them: `nak:2@cmd:2` spoils reads 2 and 3. A suffix such as `/1.10` limits the fault to that
// operation and register, so reads of register 1 pass untouched. Sleep has no end of its own: each
// later read gives 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Plan, ScriptedFaults,
    ::testing::Values(FaultCase{"silence:2@cmd:1", {-1, -1, 0x03}},
                      FaultCase{"nak:2@cmd:2", {0x03, 0x15, 0x15, 0x03}},
                      FaultCase{"stray:3@cmd:1", {0x200 /*three strays, then the answer*/, 0x03}},
                      FaultCase{"corrupt@out:1", {0x100, 0x03}},
                      FaultCase{"sleep@cmd:2", {0x03, 0xFF, 0xFF}},
                      FaultCase{"silence@cmd:1/1.1", {-1, 0x03}},
                      FaultCase{"silence@cmd:1/1.10", {0x03, 0x03}}));

TEST(Faults, StrayBytesAreNeverControlBytes) {
    CFaultPlan plan;
    const uint8_t control[] = {0x02, 0x03, 0x05, 0x06, 0x11, 0x15, 0x18, 0xFF, 0x00};
    for (int i = 0; i < 200; ++i) {
        uint8_t b = plan.StrayByte();
        for (uint8_t c : control) ASSERT_NE(b, c);
    }
}

// The speed change is command 1 and the read is command 2, which triggers the reset. The camera
// falls back to 19200 while the host stays at 230400, so only the presence of bytes can be
// checked, not their value.
TEST(Faults, ResetSendsAnUnaskedByteAndNeedsAWakeUp) {
    CameraConfig c;
    c.bStartAsleep = false;
    CInProcessRig rig(c);
    ASSERT_TRUE(rig.model.Faults().AddFromText("reset@cmd:2"));
    wire::Host host{rig.Ops()};
    rig.Ops().OpenPort(0);
    rig.Ops().ConfigurePort(19200);
    ASSERT_EQ(host.Exchange(wire::LineSpeed(6)), 0x06);
    rig.Ops().ConfigurePort(230400);
    host.Send(wire::ReadLong(1));
    rig.Ops().Delay(20);
    int pending = 0;
    rig.Ops().GetInputCount(&pending);
    EXPECT_GT(pending, 0);  // what a 19200 byte looks like at 230400
    EXPECT_EQ(rig.model.LineRate(), 19200);
    EXPECT_TRUE(rig.model.IsAsleep());
}

TEST(Faults, RandomFaultsRepeatWithTheirSeed) {
    // Each run builds a new rig, so the seed is the only thing that differs between runs.
    auto run = [](uint64_t seed) {
        CameraConfig c;
        c.bStartAsleep = false;
        CInProcessRig rig(c);
        rig.model.Faults().SetSeed(seed);
        rig.model.Faults().txRates = {0.05, 0.05};
        rig.model.Faults().rxRates = {0.02, 0.02};
        wire::Host host{rig.Ops()};
        rig.Ops().OpenPort(0);
        Bytes all;
        for (int i = 0; i < 40; ++i) {
            host.Send(wire::ReadLong(10));
            Bytes got = host.Read(10);
            all.insert(all.end(), got.begin(), got.end());
            // Sent whatever came back, so the host's own traffic is the same in each run.
            host.Send({0x06});
            rig.Ops().Delay(30);
        }
        return all;
    };
    Bytes a = run(7), b = run(7), other = run(8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, other);
    // What forty undisturbed reads would give. Without this comparison, two equal runs could also
    // mean that no fault had struck.
    Bytes clean;
    for (int i = 0; i < 40; ++i) {
        Bytes one = {0x03, 0x00, 0x04, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00};
        clean.insert(clean.end(), one.begin(), one.end());
    }
    EXPECT_NE(a, clean);
}

TEST(Faults, TextFormIsCheckedStrictly) {
    const char* good[] = {"silence:3@cmd:5", "nak@cmd:1",    "corrupt:2@out:3",
                          "drop@in:2",       "reset@cmd:30", "nak:2@cmd:7/1.12"};
    const char* bad[] = {"silence",        "loud@cmd:1",    "nak@cmd",
                         "nak@cmd:0",      "nak:0@cmd:1",   "nak@other:1",
                         "nak@out:1/1.10", "nak@cmd:1/9.1", "nak@cmd:1/1"};
    for (const char* t : good) {
        CFaultPlan plan;
        EXPECT_TRUE(plan.AddFromText(t)) << t;
    }
    for (const char* t : bad) {
        CFaultPlan plan;
        std::string why;
        EXPECT_FALSE(plan.AddFromText(t, &why)) << t;
        EXPECT_FALSE(why.empty());
        // A refused text must not leave a half-read event in the plan.
        EXPECT_TRUE(plan.Events().empty());
    }
}

}  // namespace
