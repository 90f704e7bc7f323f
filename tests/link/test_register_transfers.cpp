// The register transfers on the scripted camera: variable-length reads into
// a buffer and into a sink, read errors and cancel, and the upload stream.
#include <algorithm>
#include <cstring>

#include "io/transfer_adapters.h"
#include "link_fixture.h"

namespace {

// A read of register 22 (16 hex): operation 04 and the register number form the payload, and 04 +
// 16 = 1A is its sum. It has no data of its own, so the length is 2.
const char* kReadVar22 = "1B 43 02 00 04 16 1A 00";

TEST_F(LinkTest, GetLongChecksumErrorIsNakedWaitedPurgedAndAskedAgain) {
    Bytes bad = LongAnswer(7);
    // Index 8 is the low byte of the sum, after four header and four value bytes. Flipping its
    // lowest bit turns 07 into 06 and leaves the value itself intact.
    bad[8] ^= 0x01;
    int requests = 0;
    // The first request gets the damaged answer and later ones the good one, so success proves
    // that the request was really sent a second time.
    OnCommand([&](const Bytes&) { return ++requests == 1 ? bad : LongAnswer(7); });
    long value = 0;
    EXPECT_TRUE(camera.SendCameraGetLong(10, &value));
    EXPECT_EQ(value, 7);
    // The 0x15 alone does not bring the value back here: the full request follows it after the 300
    // ms pause. Only the good answer is confirmed with 06.
    EXPECT_EQ(WrittenHex(), (std::vector<std::string>{"1B 43 02 00 01 0A 0B 00", "15",
                                                      "1B 43 02 00 01 0A 0B 00", "06"}));
    const auto writes = peer.Writes();
    EXPECT_NEAR(writes[2].TimeMs() - writes[1].TimeMs(), 300, 1);
    ASSERT_EQ(peer.Events(PeerEvent::kPurge).size(), 1u);
    // The purge comes after the 0x15, so remains of the bad answer cannot be read as the reply to
    // the new request.
    EXPECT_GT(peer.Events(PeerEvent::kPurge)[0].timeUs, writes[1].timeUs);
}

TEST_F(LinkTest, GetLongGivesUpAfterSixBadAnswers) {
    struct Case {
        const char* name;
        Bytes answer;
    };
    Bytes badSum = LongAnswer(7);
    badSum[8] ^= 0x01;
    // Length 2 with payload 07 00 and the matching sum 7: the packet is consistent in itself and
    // fails only because a long needs exactly four bytes.
    Bytes badLength = Packet({0x03, 0x00, 0x02, 0x00, 0x07, 0x00, 0x07, 0x00});
    // The header promises four bytes but one arrives and no sum follows, so this case ends in a
    // read time-out instead of a failed comparison.
    Bytes shortAnswer = Packet({0x03, 0x00, 0x04, 0x00, 0x07});
    for (const Case& c :
         {Case{"checksum", badSum}, Case{"length", badLength}, Case{"short", shortAnswer}}) {
        peer.ClearEvents();
        OnCommand([&](const Bytes&) { return c.answer; });
        long value = 0;
        EXPECT_FALSE(camera.SendCameraGetLong(10, &value)) << c.name;
        int requests = 0;
        // Only writes starting with 1B are requests; the 0x15 bytes sent between them must not be
        // counted.
        for (const auto& w : peer.Writes()) requests += w.bytes[0] == 0x1B;
        EXPECT_EQ(requests, 6) << c.name;
        // One purge per bad answer, the sixth included, so a failed read leaves no remains for the
        // next command.
        EXPECT_EQ(peer.Events(PeerEvent::kPurge).size(), 6u) << c.name;
    }
}

TEST_F(LinkTest, GetLongFailsAtOnceOnAnUnexpectedAnswer) {
    // A bare acknowledgement is a valid byte but not the data packet a read needs. It is not
    // treated as line noise, so there is neither a 0x15 nor a second request.
    peer.Answer({0x06});
    long value = 0;
    EXPECT_FALSE(camera.SendCameraGetLong(10, &value));
    EXPECT_EQ(peer.Writes().size(), 1u);
}

TEST_F(LinkTest, VarLenReadInOnePacket) {
    const Bytes object = Sequence(32);
    peer.Answer(DataPacket(0x03, object));
    unsigned char buffer[32] = {};
    // Starting from -1 shows that the call sets the count itself.
    int received = -1;
    EXPECT_TRUE(camera.SendCameraGetVarLen(22, buffer, 32, &received));
    EXPECT_EQ(received, 32);
    EXPECT_EQ(Bytes(buffer, buffer + 32), object);
    EXPECT_EQ(WrittenHex(), (std::vector<std::string>{kReadVar22, "06"}));
}

TEST_F(LinkTest, VarLenReadInTwoPacketsEndingEmpty) {
    const Bytes object = Sequence(32);
    // Type 02 says that more packets follow and 03 marks the last one. The second packet carries
    // number 1 and no data, so the count must stay at 32.
    peer.Answer(DataPacket(0x02, object));  // to the request
    peer.Answer(DataPacket(0x03, {}, 1));   // to the acknowledgement
    unsigned char buffer[32] = {};
    int received = -1;
    EXPECT_TRUE(camera.SendCameraGetVarLen(22, buffer, 32, &received));
    EXPECT_EQ(received, 32);
    EXPECT_EQ(Bytes(buffer, buffer + 32), object);
    // Every data packet is acknowledged, the empty last one too; nothing is
    // left on the line.
    EXPECT_EQ(WrittenHex(), (std::vector<std::string>{kReadVar22, "06", "06"}));
    // A missing last acknowledgement or an unread byte would disturb the next command, so the
    // input is checked as well as the writes.
    int waiting = -1;
    camera.GetPortOps().GetInputCount(&waiting);
    EXPECT_EQ(waiting, 0);
}

TEST_F(LinkTest, VarLenReadSplitAcrossPacketsLandsInOrder) {
    const Bytes object = Sequence(300);
    peer.Answer(DataPacket(0x02, Bytes(object.begin(), object.begin() + 100)));
    // The second packet brings the remaining 200 bytes, which must be stored from offset 100 on.
    // Its number is 1 because numbering starts at 0.
    peer.Answer(DataPacket(0x03, Bytes(object.begin() + 100, object.end()), 1));
    Bytes buffer(300);
    int received = 0;
    EXPECT_TRUE(camera.SendCameraGetVarLen(14, buffer.data(), 300, &received));
    EXPECT_EQ(received, 300);
    EXPECT_EQ(buffer, object);
}

TEST_F(LinkTest, VarLenAcknowledgedAtOnceIsEmpty) {
    // A single 0x06 in place of a data packet means that the register holds nothing: the read
    // succeeds with a count of 0 and sends no acknowledgement back.
    peer.Answer({0x06});
    unsigned char buffer[8];
    int received = -1;
    EXPECT_TRUE(camera.SendCameraGetVarLen(22, buffer, 8, &received));
    EXPECT_EQ(received, 0);
}

TEST_F(LinkTest, VarLenChecksumErrorAsksForTheSamePacketAgain) {
    const Bytes object = Sequence(32);
    peer.Answer(DataPacket(0x03, object, 0, 1));  // damaged
    peer.Answer(DataPacket(0x03, object));        // to the 0x15
    unsigned char buffer[32] = {};
    int received = 0;
    EXPECT_TRUE(camera.SendCameraGetVarLen(22, buffer, 32, &received));
    EXPECT_EQ(received, 32);
    EXPECT_EQ(Bytes(buffer, buffer + 32), object);
    // Unlike the read of a long, this read does not send its request again: the 0x15 alone makes
    // the camera repeat the packet.
    EXPECT_EQ(WrittenHex(), (std::vector<std::string>{kReadVar22, "15", "06"}));
    const auto writes = peer.Writes();
    // The pause lies before the 0x15 here, not after it as in the read of a long.
    EXPECT_NEAR(writes[1].TimeMs() - writes[0].TimeMs(), 500, 1);
    EXPECT_EQ(peer.Events(PeerEvent::kPurge).size(), 1u);
}

// Damaged packets every time: five requests for repetition, then the sixth
// bad packet cancels with 0x18 sent as a packet.
struct BadPacketCase {
    const char* name;
    Bytes packet;
    // The size told to the call, which can be smaller than the real 64-byte buffer, so that a
    // write past it can be detected.
    int capacity;
};

class VarLenBadPacketTest : public LinkTest, public ::testing::WithParamInterface<BadPacketCase> {};

TEST_P(VarLenBadPacketTest, SixthBadPacketCancels) {
    const auto& c = GetParam();
    // The request and each 0x15 bring the same bad packet again, and the cancel byte is
    // acknowledged. Without that acknowledgement the cancel would be repeated and the list of
    // writes would grow.
    peer.onWrite = [&](const Bytes& w) {
        if (w == Bytes{0x18})
            peer.Send({0x06});
        else if (w[0] == 0x1B || w == Bytes{0x15})
            peer.Send(c.packet);
    };
    // The filler 0xEE marks untouched bytes; a value still in place behind the capacity shows that
    // nothing was written there.
    Bytes buffer(64, 0xEE);
    int received = -1;
    EXPECT_FALSE(camera.SendCameraGetVarLen(22, buffer.data(), c.capacity, &received));
    // A failed read reports no bytes, even if some had arrived before the failure.
    EXPECT_EQ(received, 0);
    EXPECT_EQ(WrittenHex(),
              (std::vector<std::string>{kReadVar22, "15", "15", "15", "15", "15", "18"}));
    EXPECT_EQ(peer.Events(PeerEvent::kPurge).size(), 6u);
    const auto writes = peer.Writes();
    // At least the 500 ms pause before every request for repetition.
    for (size_t i = 1; i < writes.size(); ++i)
        EXPECT_GE(writes[i].TimeMs() - writes[i - 1].TimeMs(), 499.9);
    // Nothing was stored past the caller's capacity.
    for (int i = c.capacity; i < 64; ++i) EXPECT_EQ(buffer[i], 0xEE) << i;
}

// The larger packet has a correct sum, so 40 bytes against a capacity of 16 are its only fault.
// The truncated one announces 20 hex, that is 32 bytes, but stops after two and has no sum.
INSTANTIATE_TEST_SUITE_P(
    Cases, VarLenBadPacketTest,
    ::testing::Values(BadPacketCase{"checksum", DataPacket(0x03, Sequence(32), 0, 0x100), 32},
                      BadPacketCase{"larger_than_buffer", DataPacket(0x03, Sequence(40)), 16},
                      BadPacketCase{"truncated", Bytes{0x03, 0x00, 0x20, 0x00, 0x01, 0x02}, 32}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, VarLenCancelIsRepeatedWhileTheCameraIsSilent) {
    // The request and each 0x15 are answered with a damaged packet, but 0x18 gets no answer. The
    // cancel therefore goes through the same seven sends as an ordinary packet.
    peer.onWrite = [&](const Bytes& w) {
        if (w[0] == 0x1B || w == Bytes{0x15}) peer.Send(DataPacket(0x03, Sequence(8), 0, 1));
    };
    unsigned char buffer[8];
    int received = 0;
    EXPECT_FALSE(camera.SendCameraGetVarLen(22, buffer, 8, &received));
    int cancels = 0;
    for (const auto& w : peer.Writes()) cancels += w.bytes == Bytes{0x18};
    EXPECT_EQ(cancels, 7);
}

TEST_F(LinkTest, VarLenUnexpectedAnswerCancelsAtOnce) {
    // An unexpected byte leads to one bare 0x18 that is not repeated, although nothing answers it.
    // This differs from the cancel after six bad packets.
    peer.Answer({0x05});
    unsigned char buffer[8];
    int received = 0;
    EXPECT_FALSE(camera.SendCameraGetVarLen(22, buffer, 8, &received));
    EXPECT_EQ(WrittenHex(), (std::vector<std::string>{kReadVar22, "18"}));
}

TEST_F(LinkTest, SetVarLenFramesTheDataAndRefusesMoreThan2040Bytes) {
    peer.Answer({0x06});
    EXPECT_TRUE(camera.SetText22("AB"));
    // The length 4 covers the operation 03, the register 16 and the two letters; 03 + 16 + 41 + 42
    // = 9C in hex.
    EXPECT_EQ(WrittenHex(), (std::vector<std::string>{"1B 43 04 00 03 16 41 42 9C 00"}));

    peer.ClearEvents();
    // One byte over the limit is refused before anything is sent, not cut to fit.
    Bytes data(2041, 0x55);
    EXPECT_FALSE(camera.SendCameraSetVarLen(37, data.data(), 2041));
    EXPECT_TRUE(peer.events.empty());

    peer.Answer({0x06});
    EXPECT_TRUE(camera.SendCameraSetVarLen(37, data.data(), 2040));
    ASSERT_EQ(peer.Writes().size(), 1u);
    const Bytes w = peer.Writes()[0].bytes;
    // 2040 data bytes plus 1B 43, two length bytes, operation, register and two sum bytes make
    // 2048.
    ASSERT_EQ(w.size(), 2048u);
    // The length field counts operation and register too: 2040 + 2 = 2042, which is 07FA in hex
    // and goes out as FA 07.
    EXPECT_EQ(Hex(Bytes(w.begin(), w.begin() + 6)), "1B 43 FA 07 03 25");
    // The sum is kept to 16 bits: 40 + 2040 * 85 = 173440 leaves 42368, or A580 in hex, so the
    // packet ends with 80 A5.
    const unsigned sum = (3 + 37 + 2040 * 0x55) & 0xFFFF;
    EXPECT_EQ(w[2046], sum & 0xFF);
    EXPECT_EQ(w[2047], sum >> 8);
}

TEST_F(LinkTest, TextsAreCutToTheirRegisterSize) {
    peer.onWrite = [&](const Bytes& w) {
        if (w[0] == 0x1B) peer.Send({0x06});
    };
    const std::string longText(40, 'x');
    EXPECT_TRUE(camera.SetText22(longText.c_str()));
    // 40 letters are cut to 32. The other eight bytes are the start, length, operation, register
    // and sum.
    EXPECT_EQ(peer.Writes().back().bytes.size(), 32u + 8u);
    // An empty text is sent as one zero byte, never as a packet without data
    // (which would announce an upload stream).
    EXPECT_TRUE(camera.SetText22(""));
    EXPECT_EQ(Hex(peer.Writes().back().bytes), "1B 43 03 00 03 16 00 19 00");
}

TEST_F(LinkTest, LongPairReadNeedsExactlyEightBytes) {
    // Two little-endian longs follow each other, 100 and then 10, in one packet of eight data
    // bytes.
    peer.Answer(DataPacket(0x03, {100, 0, 0, 0, 10, 0, 0, 0}));
    long first = 0, second = 0;
    EXPECT_TRUE(camera.GetPair71(&first, &second));
    EXPECT_EQ(first, 100);
    EXPECT_EQ(second, 10);
    EXPECT_EQ(Hex(peer.Writes()[0].bytes), "1B 43 02 00 04 47 4B 00");

    // The packet itself is sound, but half a pair must fail the read instead of leaving the second
    // value unset.
    peer.Answer(DataPacket(0x03, {100, 0, 0, 0}));
    EXPECT_FALSE(camera.GetPair69(&first, &second));
}

// --- reads into a sink -------------------------------------------------------

class RecordingSink : public CDataSink {
  public:
    // Counts the call before it can fail, so a test can tell a sink that was asked and refused
    // from one that was never opened.
    lmr::Status OpenWrite() override {
        ++begins;
        return beginOk ? lmr::Status::Ok() : lmr::Status::Fail(lmr::Fault::Os, "cannot open");
    }
    lmr::Status Write(const void* data, int count) override {
        // The count and the data are recorded before the failure is decided, so a failing write
        // also appears in the list.
        writes.push_back(count);
        const auto* p = static_cast<const uint8_t*>(data);
        stored.insert(stored.end(), p, p + count);
        // The list already contains this call, so its size is the call's number starting from 1.
        // It is never 0, which is why 0 works as "no failure".
        if (static_cast<int>(writes.size()) != failWriteAt) return lmr::Status::Ok();
        return lmr::Status::Fail(lmr::Fault::Os, "cannot write");
    }
    void AbortWrite() override { ++aborts; }
    lmr::Status CloseWrite() override {
        ++finishes;
        return closeResult;
    }
    // Handed back by CloseWrite and left at its default in the cases that succeed; a test sets it
    // to make closing fail.
    lmr::Status closeResult;
    bool beginOk = true;
    int failWriteAt = 0;  // 1-based; 0 never fails
    int begins = 0, aborts = 0, finishes = 0;
    std::vector<int> writes;
    Bytes stored;
};

struct SinkCase {
    const char* name;
    // Prepares the peer before the read starts, either with queued answers or with a handler that
    // reacts to each write.
    std::function<void(LinkTest*, ScriptedPeer&)> script;
    int failWriteAt;
    bool result;
    // The size of each Write in order, which also shows how the data was divided, not just how
    // much arrived.
    std::vector<int> writes;
    std::vector<std::string> wire;  // after the request
};

class SinkReadTest : public LinkTest, public ::testing::WithParamInterface<SinkCase> {};

// The same form as the read of register 22, with register 0F: 04 + 0F = 13 in hex.
const char* kReadVar15 = "1B 43 02 00 04 0F 13 00";

TEST_P(SinkReadTest, EndsTheSinkExactlyOnce) {
    const auto& c = GetParam();
    c.script(this, peer);
    RecordingSink sink;
    sink.failWriteAt = c.failWriteAt;
    EXPECT_EQ(camera.SendCameraGetVarLenCallback(15, &sink).ok(), c.result);
    EXPECT_EQ(sink.begins, 1);
    // An opened sink must end in one way only. Both calls would close an aborted sink, and neither
    // would leave it open; the next check ties the choice to the result.
    EXPECT_EQ(sink.finishes + sink.aborts, 1);
    EXPECT_EQ(sink.finishes, c.result ? 1 : 0);
    EXPECT_EQ(sink.writes, c.writes);
    auto wire = WrittenHex();
    // An ASSERT, because the next lines take the first entry and erase it, which is undefined on
    // an empty vector.
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(wire[0], kReadVar15);
    wire.erase(wire.begin());
    EXPECT_EQ(wire, c.wire);
}

// The lists of writes fix the order of storing and acknowledging. With more packets to come the
// data is stored first, so a failed write sends only 18. The last packet is acknowledged first, so
// a failed write gives 06 and then 18. If the camera falls silent after the first packet, the read
// ends without a cancel.
INSTANTIATE_TEST_SUITE_P(
    Cases, SinkReadTest,
    ::testing::Values(
        SinkCase{"two_packets",
                 [](LinkTest*, ScriptedPeer& p) {
                     p.Answer(DataPacket(0x02, Sequence(100)));
                     // Number 1 follows the number 0 of the first packet. The sink gets one Write
                     // per packet, 100 and then 50 bytes, and the data is not joined.
                     p.Answer(DataPacket(0x03, Sequence(50), 1));
                 },
                 0,
                 true,
                 {100, 50},
                 {"06", "06"}},
        SinkCase{"full_buffer_packet",
                 [](LinkTest*, ScriptedPeer& p) { p.Answer(DataPacket(0x03, Sequence(4096))); },
                 0,
                 true,
                 {4096},
                 {"06"}},
        SinkCase{"acknowledged_at_once",
                 [](LinkTest*, ScriptedPeer& p) { p.Answer({0x06}); },
                 0,
                 true,
                 {},
                 {}},
        SinkCase{"write_fails_on_more",
                 [](LinkTest*, ScriptedPeer& p) { p.Answer(DataPacket(0x02, Sequence(10))); },
                 1,
                 false,
                 {10},
                 {"18"}},
        SinkCase{"write_fails_on_last",
                 [](LinkTest*, ScriptedPeer& p) { p.Answer(DataPacket(0x03, Sequence(10))); },
                 1,
                 false,
                 {10},
                 {"06", "18"}},
        SinkCase{"unexpected_answer",
                 [](LinkTest*, ScriptedPeer& p) { p.Answer({0x05}); },
                 0,
                 false,
                 {},
                 {"18"}},
        SinkCase{"silent_after_first_packet",
                 [](LinkTest*, ScriptedPeer& p) { p.Answer(DataPacket(0x02, Sequence(10))); },
                 0,
                 false,
                 {10},
                 {"06"}},
        SinkCase{"checksum_error_then_good",
                 [](LinkTest*, ScriptedPeer& p) {
                     // The damaged packet must not reach the sink, so only one Write of 10 bytes
                     // is expected although 20 bytes crossed the line.
                     p.Answer(DataPacket(0x03, Sequence(10), 0, 1));
                     p.Answer(DataPacket(0x03, Sequence(10)));
                 },
                 0,
                 true,
                 {10},
                 {"15", "06"}},
        SinkCase{"larger_than_packet_buffer",
                 [](LinkTest*, ScriptedPeer& p) {
                     // A handler is needed here because the packet has to come again after each
                     // 0x15. 4097 bytes are one more than the largest packet accepted above, so
                     // the sink sees no Write and the sixth attempt cancels.
                     p.onWrite = [&p](const Bytes& w) {
                         if (w == Bytes{0x18})
                             p.Send({0x06});
                         else if (w[0] == 0x1B || w == Bytes{0x15})
                             p.Send(DataPacket(0x03, Sequence(4097)));
                     };
                 },
                 0,
                 false,
                 {},
                 {"15", "15", "15", "15", "15", "18"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, SinkWhoseBeginFailsSendsNothing) {
    RecordingSink sink;
    sink.beginOk = false;
    EXPECT_FALSE(camera.SendCameraGetVarLenCallback(15, &sink));
    // A null sink fails in the same way, before any request; the check for an empty event list
    // covers both calls.
    EXPECT_FALSE(camera.SendCameraGetVarLenCallback(15, nullptr));
    EXPECT_TRUE(peer.events.empty());
    // A sink that did not open has nothing to finish or discard, so neither ending is called.
    EXPECT_EQ(sink.finishes + sink.aborts, 0);
}

// The read's result is how the sink closed: its own cause, not a guess.
TEST_F(LinkTest, ASinkThatCannotBeClosedFailsTheReadWithItsCause) {
    peer.Answer(DataPacket(0x03, Sequence(50)));
    RecordingSink sink;
    sink.closeResult = lmr::Status::Os(28, "cannot replace the file", "a.jpg");
    // The data arrived complete and was acknowledged, so no cancel is sent. The sink is not
    // aborted after a failed close either, as it has already had its one ending.
    const lmr::Status read = camera.SendCameraGetVarLenCallback(15, &sink);
    EXPECT_EQ(read.osError(), 28u);
    EXPECT_EQ(read.where(), "a.jpg");
    EXPECT_EQ(sink.finishes, 1);
    EXPECT_EQ(sink.aborts, 0);
    EXPECT_EQ(WrittenHex(), (std::vector<std::string>{kReadVar15, "06"}));
}

// A refused write cancels with a bare 0x18; the camera acknowledges it a
// little later. That 0x06 is taken off the line, not read by the next
// command as its answer.
TEST_F(LinkTest, TheCancelsAcknowledgementIsNotTakenForTheNextAnswer) {
    // Requests with two payload bytes are eight bytes long and have the operation at index 4: 04
    // reads into the sink and 01 reads a long. The length is tested first because the host also
    // writes single bytes. The cancel's 0x06 comes after 30 ms and the long after 40 ms, so a late
    // acknowledgement would be the first thing the second command reads.
    peer.onWrite = [&](const Bytes& w) {
        if (w == Bytes{0x18})
            peer.Send({0x06}, 30);
        else if (w.size() == 8 && w[4] == 0x04)
            peer.Send(DataPacket(0x02, Sequence(10)));
        else if (w.size() == 8 && w[4] == 0x01)
            peer.Send(LongAnswer(7), 40);
    };
    RecordingSink sink;
    sink.failWriteAt = 1;
    EXPECT_FALSE(camera.SendCameraGetVarLenCallback(15, &sink));
    EXPECT_EQ(sink.aborts, 1);
    long value = 0;
    // Had the 0x06 still been waiting, this read would have failed at once, as it does on any bare
    // acknowledgement.
    ASSERT_TRUE(camera.SendCameraGetLong(10, &value));
    EXPECT_EQ(value, 7);
    int requests = 0;
    for (const auto& w : peer.Writes()) requests += w.bytes.size() == 8 && w.bytes[4] == 0x01;
    EXPECT_EQ(requests, 1) << "the register read went out again";
}

TEST_F(LinkTest, SilentCameraAbortsTheSinkAfterTheCancel) {
    // The sink is opened before the request goes out, so it must be aborted even though no data
    // ever came.
    RecordingSink sink;
    EXPECT_FALSE(camera.SendCameraGetVarLenCallback(15, &sink));
    EXPECT_EQ(sink.aborts, 1);
    EXPECT_EQ(sink.finishes, 0);
    // Seven tries of the request, then the lone cancel byte.
    const auto writes = peer.Writes();
    ASSERT_EQ(writes.size(), 8u);
    EXPECT_EQ(Hex(writes.back().bytes), "18");
}

// --- the upload stream -------------------------------------------------------

class MemorySource : public CTransferSourceBase {
  public:
    // In the initializer the outer name is the member and the inner one the parameter, so the
    // bytes are moved into the source.
    explicit MemorySource(Bytes data) : data(std::move(data)) {}
    lmr::Status Begin() override {
        ++begins;
        return lmr::Status::Ok();
    }
    lmr::Status Read(void* buffer, int count, int* got) override {
        // Recorded before the failure check, so the number of entries is the number of this call,
        // counted from 1.
        asked.push_back(count);
        *got = 0;
        // A failing read leaves the count at 0 and the offset unchanged, and returns the prepared
        // status.
        if (failAtRead != 0 && static_cast<int>(asked.size()) == failAtRead) return readFailure;
        // Gives at most what is left. At the end that is 0 bytes with a good status, which is how
        // the reader learns that the data is complete; a failure is told by the status instead.
        const int n = std::min<int>(count, static_cast<int>(data.size() - offset));
        if (n > 0) std::memcpy(buffer, data.data() + offset, static_cast<size_t>(n));
        offset += static_cast<size_t>(n);
        *got = n;
        return lmr::Status::Ok();
    }
    lmr::Status End() override {
        ++ends;
        return lmr::Status::Ok();
    }
    Bytes data;
    size_t offset = 0;
    int failAtRead = 0;
    lmr::Status readFailure;
    int begins = 0, ends = 0;
    std::vector<int> asked;
};

struct StreamCase {
    size_t size;
    // The expected data sizes without the empty last packet, so an empty picture has an empty
    // list.
    std::vector<size_t> packets;
};

class SendDataTest : public LinkTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(SendDataTest, FirstChunkIs128ThenUpTo2016AndAnEmptyLastPacket) {
    const auto& c = GetParam();
    // Each write is acknowledged at once, the opening request as well as the data packets.
    peer.onWrite = [this](const Bytes&) { peer.Send({0x06}); };
    const Bytes picture = Sequence(c.size, 3);
    MemorySource source(picture);
    unsigned sent = 0;
    EXPECT_TRUE(camera.SendCameraData(29, &source, 0, nullptr, &sent).ok());
    EXPECT_EQ(source.begins, 1);
    EXPECT_EQ(source.ends, 1);

    const auto writes = peer.Writes();
    // The two additional writes are the opening request and the empty last packet.
    ASSERT_EQ(writes.size(), c.packets.size() + 2);
    // A write to register 1D with no data behind it announces the stream; 03 + 1D = 20 in hex.
    EXPECT_EQ(Hex(writes[0].bytes), "1B 43 02 00 03 1D 20 00");
    size_t offset = 0;
    unsigned expectedSent = 0;
    // Runs one step past the list on purpose: that step checks the empty last packet, which has
    // type 03 and continues the numbering.
    for (size_t i = 0; i <= c.packets.size(); ++i) {
        const bool last = i == c.packets.size();
        const size_t n = last ? 0 : c.packets[i];
        const Bytes data(picture.begin() + static_cast<long>(offset),
                         picture.begin() + static_cast<long>(offset + n));
        EXPECT_EQ(writes[i + 1].bytes,
                  DataPacket(last ? 0x03 : 0x02, data, static_cast<uint8_t>(i)))
            << i;
        offset += n;
        // Each packet counts its data plus four header and two sum bytes, while the opening
        // request is left out. For 5000 bytes there are four data packets and the empty one: 5000
        // + 5 * 6 = 5030.
        expectedSent += static_cast<unsigned>(n + 6);
    }
    EXPECT_EQ(sent, expectedSent);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SendDataTest,
                         ::testing::Values(StreamCase{128, {128}}, StreamCase{2144, {128, 2016}},
                                           StreamCase{100, {100}}, StreamCase{0, {}},
                                           StreamCase{5000, {128, 2016, 2016, 840}}));

TEST_F(LinkTest, SendDataWithInlineBytesCountsThemAndStopsOnRefusal) {
    peer.onWrite = [this](const Bytes&) { peer.Send({0x06}); };
    const Bytes header = Sequence(12, 0x40);
    MemorySource source(Sequence(10));
    unsigned sent = 0;
    EXPECT_TRUE(camera.SendCameraData(58, &source, 12, header.data(), &sent).ok());
    Bytes expected = {0x03, 0x3A};
    expected.insert(expected.end(), header.begin(), header.end());
    EXPECT_EQ(peer.Writes()[0].bytes, CommandPacket(expected));
    // The inline bytes count without any framing, the ten bytes of the source count as 16 and the
    // empty last packet as 6, together 34.
    EXPECT_EQ(sent, 12u + 16u + 6u);

    // A refused data packet ends the stream; the source is ended once.
    peer.ClearEvents();
    int n = 0;
    // The first write, the request, is acknowledged and the second, the first data packet, is
    // refused with 0x18. Without the refusal the remaining 172 bytes would follow.
    peer.onWrite = [&](const Bytes&) { peer.Send({++n == 2 ? uint8_t{0x18} : uint8_t{0x06}}); };
    MemorySource refused(Sequence(300));
    EXPECT_EQ(camera.SendCameraData(29, &refused, 0, nullptr, &sent).fault(), lmr::Fault::Refused);
    EXPECT_EQ(refused.ends, 1);
    EXPECT_EQ(peer.Writes().size(), 2u);

    // A source that asks to stop, or cannot be read: nothing more is sent,
    // and its own cause ends the stream (a failed read is not the end of the
    // picture, which an empty last packet would tell the camera).
    for (const lmr::Status& why :
         {lmr::Status::Fail(lmr::Fault::Cancelled, "the transfer was stopped"),
          lmr::Status::Os(5, "cannot read the file", "a.jpg")}) {
        peer.ClearEvents();
        peer.onWrite = [this](const Bytes&) { peer.Send({0x06}); };
        MemorySource stopping(Sequence(300));
        // The first read supplies the 128-byte packet and the second one fails, so the stream
        // stops with data already at the camera.
        stopping.failAtRead = 2;
        stopping.readFailure = why;
        const lmr::Status streamed = camera.SendCameraData(29, &stopping, 0, nullptr, &sent);
        EXPECT_EQ(streamed.fault(), why.fault());
        // Comparing the full description as well as the kind shows that the system error and file
        // name survive the way through the stream.
        EXPECT_EQ(streamed.Describe(), why.Describe());
        EXPECT_EQ(stopping.ends, 1);
        EXPECT_EQ(peer.Writes().size(), 2u);  // request and the first 128 bytes
    }
}

}  // namespace
