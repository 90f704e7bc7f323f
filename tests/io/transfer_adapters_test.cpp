/*
 * Tests the adapters that stand between a transfer and its data sink or source, report the
 * percentage done and turn a stop answer into a cancelled status. The recording classes add a
 * letter for each call to a log, so comparing one string checks the calls, their order and their
 * values. A transfer opens, passes packets and then closes or aborts, and progress must end on
 * either path. The last tests cover the percent arithmetic and the progress class that hands
 * values to a plain callback function.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "io/memory_data.h"
#include "io/progress.h"
#include "io/transfer_adapters.h"
#include "io_test_support.h"

namespace {

// Records every call; answers Report with `answer` from call number stopAt on.
class RecordingProgress : public CProgressBase {
  public:
    int Begin() override {
        log += "B";
        return 0;
    }
    int Report(int value) override {
        log += "R" + std::to_string(value);
        // The count goes up before the comparison, so a stopAt of 2 lets the first report pass and
        // stops at the second.
        return ++reports >= stopAt ? PROGRESS_STOP : PROGRESS_CONTINUE;
    }
    int End() override {
        log += "E";
        return 0;
    }
    std::string log;
    int reports = 0;
    int stopAt = INT_MAX;
};

// Records the sink calls and their results.
class RecordingSink : public CDataSink {
  public:
    lmr::Status OpenWrite() override {
        log += "O";
        return openResult;
    }
    // Ignores the bytes and logs the count alone, which is enough to show which packets got
    // through.
    lmr::Status Write(const void*, int count) override {
        log += "W" + std::to_string(count);
        return lmr::Status::Ok();
    }
    lmr::Status CloseWrite() override {
        log += "C";
        return closeResult;
    }
    void AbortWrite() override { log += "A"; }
    std::string log;
    // Both results count as success unless a test replaces them.
    lmr::Status openResult;
    lmr::Status closeResult;
};

TEST(TransferSinkTest, ProgressOnlyWithObjectAndExpectedCount) {
    struct SinkCase {
        bool withProgress;
        int32_t expected;
        std::string progressLog;
    };
    // With 1000 expected, the running sums 400, 800 and 1000 give 40, 80 and 100. With 3 expected,
    // 400 * 100 / 3 gives 13333, the fraction dropped. An expected count of 0 switches progress
    // off even though there is an object.
    const SinkCase cases[] = {
        {true, 1000, "BR40R80R100E"},
        {true, 500, "BR80R160R200E"},  // more than expected: above 100
        {true, 0, ""},
        {false, 1000, ""},
        {true, 3, "BR13333R26666R33333E"},
    };
    for (const SinkCase& c : cases) {
        SCOPED_TRACE(c.progressLog);
        RecordingProgress progress;
        RecordingSink sink;
        CTransferSink adapter(&sink, c.withProgress ? &progress : nullptr, c.expected);
        uint8_t packet[400] = {};
        ASSERT_TRUE(adapter.OpenWrite().ok());
        EXPECT_TRUE(adapter.Write(packet, 400).ok());
        EXPECT_TRUE(adapter.Write(packet, 400).ok());
        EXPECT_TRUE(adapter.Write(packet, 200).ok());
        EXPECT_TRUE(adapter.CloseWrite().ok());
        EXPECT_EQ(progress.log, c.progressLog);
        // The sink gets the same calls in every row, with or without progress.
        EXPECT_EQ(sink.log, "OW400W400W200C");
    }
}

TEST(TransferSinkTest, StopAnswerWritesNothing) {
    RecordingProgress progress;
    progress.stopAt = 2;
    RecordingSink sink;
    CTransferSink adapter(&sink, &progress, 1000);
    uint8_t packet[400] = {};
    ASSERT_TRUE(adapter.OpenWrite().ok());
    EXPECT_TRUE(adapter.Write(packet, 400).ok());
    EXPECT_EQ(adapter.Write(packet, 400).fault(), lmr::Fault::Cancelled);
    adapter.AbortWrite();
    // The report comes before the write: the second packet gets its R80 and the stop answer, and
    // no second W400 reaches the sink. Aborting then ends the progress as well.
    EXPECT_EQ(sink.log, "OW400A");
    EXPECT_EQ(progress.log, "BR40R80E");
}

TEST(TransferSinkTest, FailedOpenAndTooSmallMemory) {
    RecordingSink refusing;
    refusing.openResult = lmr::Status::Os(13, "cannot create the file", "a.jpg");
    CTransferSink closed(&refusing, nullptr, 0);
    EXPECT_EQ(closed.OpenWrite().osError(), 13u) << "the sink's own cause";

    CMemoryData block(1000);
    CTransferSink adapter(&block, nullptr, 0);
    std::vector<uint8_t> packet = Pattern(400);
    ASSERT_TRUE(adapter.OpenWrite().ok());
    EXPECT_TRUE(adapter.Write(packet.data(), 400).ok());
    EXPECT_TRUE(adapter.Write(packet.data(), 400).ok());
    // Two packets fill 800 of the 1000 bytes; a third would need 1200. It is refused whole, and
    // the position stays at 800 even after the abort.
    EXPECT_FALSE(adapter.Write(packet.data(), 400).ok()) << "the packet that does not fit";
    adapter.AbortWrite();
    EXPECT_EQ(block.GetPosition(), 800);
}

TEST(TransferSinkTest, CloseFailurePassesUpWithItsCause) {
    RecordingProgress progress;
    RecordingSink sink;
    sink.closeResult = lmr::Status::Os(28, "cannot replace the file", "a.jpg");
    CTransferSink adapter(&sink, &progress, 10);
    uint8_t packet[10] = {};
    ASSERT_TRUE(adapter.OpenWrite().ok());
    EXPECT_TRUE(adapter.Write(packet, 10).ok());
    const lmr::Status closed = adapter.CloseWrite();
    EXPECT_EQ(closed.osError(), 28u);
    EXPECT_EQ(closed.where(), "a.jpg");
    EXPECT_EQ(progress.log, "BR100E") << "progress ends also when the close fails";
}

TEST(TransferSourceTest, ReadsToTheEndWithProgress) {
    std::vector<uint8_t> bytes = Pattern(1000);
    CMemoryData data(bytes.data(), 1000);
    RecordingProgress progress;
    CTransferSource source(&data, &progress, 1000);
    ASSERT_TRUE(source.Begin().ok());
    uint8_t buffer[400];
    std::vector<int> counts;
    // The loop ends on a successful read of 0 bytes; a failed read leaves the test through the
    // assertion.
    for (int got = 0;;) {
        ASSERT_TRUE(source.Read(buffer, 400, &got).ok());
        if (got == 0) break;
        counts.push_back(got);
    }
    EXPECT_TRUE(source.End().ok());
    EXPECT_EQ(counts, (std::vector<int>{400, 400, 200}));
    // The second R100 belongs to the read that found the end: it adds no bytes but still reports.
    EXPECT_EQ(progress.log, "BR40R80R100R100E");
}

TEST(TransferSourceTest, EmptySourceAndStop) {
    CMemoryData empty(nullptr, 0);
    CTransferSource first(&empty, nullptr, 0);
    uint8_t buffer[16];
    // Starts at a value no read of 16 bytes can deliver, so the 0 below must come from the call.
    int got = 99;
    ASSERT_TRUE(first.Begin().ok());
    EXPECT_TRUE(first.Read(buffer, 16, &got).ok());
    EXPECT_EQ(got, 0);

    std::vector<uint8_t> bytes = Pattern(100);
    CMemoryData data(bytes.data(), 100);
    RecordingProgress progress;
    progress.stopAt = 1;
    CTransferSource stopped(&data, &progress, 100);
    ASSERT_TRUE(stopped.Begin().ok());
    EXPECT_EQ(stopped.Read(buffer, 16, &got).fault(), lmr::Fault::Cancelled);
    // A stopped read hands over no count, although the source had 100 bytes to give.
    EXPECT_EQ(got, 0);
}

TEST(TransferPercentTest, TruncatesWithoutOverflow) {
    // 999 * 100 / 1000 is 99.9 and gives 99: unfinished work is not rounded up to 100.
    EXPECT_EQ(TransferPercent(999, 1000), 99);
    // Multiplying INT32_MAX by 100 does not fit in 32 bits, so the product needs a wider type.
    // Where the percentage itself is too large, as for INT32_MAX of 1, the result is held at
    // INT_MAX.
    EXPECT_EQ(TransferPercent(INT32_MAX, INT32_MAX), 100);
    EXPECT_EQ(TransferPercent(INT32_MAX / 2, INT32_MAX), 49);
    EXPECT_EQ(TransferPercent(INT32_MAX, 1), INT_MAX);
    // An expected count of zero gives 0 instead of a division by zero.
    EXPECT_EQ(TransferPercent(5, 0), 0);
}

// The callback receives only the percentage and no context pointer, so what it saw has to be kept
// in a global. Tests that use it clear it first.
std::vector<int16_t> g_reported;
void RecordPercent(int16_t percent) {
    g_reported.push_back(percent);
}

TEST(ProgressTest, CallbackSeesValuesAndGoesOnUnlessItAsksToStop) {
    g_reported.clear();
    CProgress progress(RecordPercent);
    EXPECT_EQ(progress.Begin(), 0);
    // The callback takes 16 bits. Values outside that range are held at its limits: 40000 arrives
    // as 32767, where a plain conversion would wrap to -25536.
    for (int v : {0, 40, 100, 250, 40000, -40000}) EXPECT_EQ(progress.Report(v), 0);
    EXPECT_EQ(progress.End(), 0);
    EXPECT_EQ(g_reported, (std::vector<int16_t>{0, 40, 100, 250, 32767, -32768}));

    // Without a callback a report still answers 0, so the transfer below is not stopped.
    CProgress silent(nullptr);
    EXPECT_EQ(silent.Report(50), 0);

    // A transfer with a callback-less progress runs as with a callback.
    std::vector<uint8_t> bytes = Pattern(10);
    CMemoryData target(10);
    CTransferSink sink(&target, &silent, 10);
    ASSERT_TRUE(sink.OpenWrite().ok());
    EXPECT_TRUE(sink.Write(bytes.data(), 10).ok());
    EXPECT_TRUE(sink.CloseWrite().ok());
    EXPECT_EQ(std::vector<uint8_t>(target.GetBuffer(), target.GetBuffer() + 10), bytes);
}

}  // namespace

// lmr_stop_call from within the callback stops at that report, and only then.
void StopAtForty(int16_t percent) {
    g_reported.push_back(percent);
    if (percent == 40) AskToStop();
}

TEST(ProgressTest, StopAskedInTheCallbackEndsThatReportOnly) {
    g_reported.clear();
    CProgress progress(StopAtForty);
    EXPECT_EQ(progress.Report(0), PROGRESS_CONTINUE);
    EXPECT_EQ(progress.Report(40), PROGRESS_STOP);
    // The request made at 40 was used up by that report, so the same object goes on at 60.
    EXPECT_EQ(progress.Report(60), PROGRESS_CONTINUE);
    AskToStop();  // outside a callback: forgotten at the next report
    EXPECT_EQ(progress.Report(80), PROGRESS_CONTINUE);

    std::vector<uint8_t> bytes = Pattern(10);
    CMemoryData target(10);
    CTransferSink sink(&target, &progress, 25);  // 10 bytes of 25: 40 percent
    ASSERT_TRUE(sink.OpenWrite().ok());
    // The callback runs inside this write and asks to stop at 40, so the request comes back to the
    // caller as a cancelled status.
    lmr::Status wrote = sink.Write(bytes.data(), 10);
    EXPECT_EQ(wrote.fault(), lmr::Fault::Cancelled);
    sink.AbortWrite();
}
