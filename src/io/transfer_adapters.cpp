/*
 * Each call is passed on to a wrapped data stream, while a running byte count becomes percentages
 * for a progress object. The opening call restarts that count, the packet calls add to it, and the
 * closing call ends the progress before the stream itself is closed. A stop answer surfaces as a
 * Cancelled status from the packet call, so ending the transfer is left to the caller.
 */
#include "io/transfer_adapters.h"

#include <climits>

namespace {

// Sums in 64 bits and holds at INT32_MAX, so a very long transfer keeps its last percentage
// instead of wrapping to a negative one.
int32_t AddSaturated(int32_t total, int count) {
    int64_t sum = static_cast<int64_t>(total) + count;
    return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

}  // namespace

int TransferPercent(int32_t total, int32_t expected) {
    if (expected <= 0) return 0;
    // 30,000,000 of 40,000,000 bytes makes a product of 3,000,000,000, too large for 32 bits, and
    // yields 75. More bytes than expected give over 100: 150 of 100 yields 150.
    int64_t percent = static_cast<int64_t>(total) * 100 / expected;
    if (percent > INT_MAX) return INT_MAX;
    if (percent < INT_MIN) return INT_MIN;
    return static_cast<int>(percent);
}

CTransferSink::CTransferSink(CDataSink* dataSink, CProgressBase* progressObject,
                             int32_t expectedBytes)
    : sink(dataSink), progress(progressObject), expected(expectedBytes), total(0) {}

lmr::Status CTransferSink::OpenWrite() {
    if (Reports_b()) {
        total = 0;
        progress->Begin();
    }
    if (sink == nullptr) return lmr::Status::Fail(lmr::Fault::BadArgument, "no data sink");
    return sink->OpenWrite();
}

lmr::Status CTransferSink::Write(const void* data, int count) {
    if (sink == nullptr || count < 0)
        return lmr::Status::Fail(lmr::Fault::BadArgument, "no data sink");
    if (Reports_b()) {
        // The packet is counted before it is written, so the reported percentage already includes
        // it.
        total = AddSaturated(total, count);
        if (progress->Report(TransferPercent(total, expected)) == PROGRESS_STOP)
            return lmr::Status::Fail(lmr::Fault::Cancelled, "the transfer was stopped");
    }
    return sink->Write(data, count);
}

void CTransferSink::AbortWrite() {
    if (Reports_b()) progress->End();
    if (sink != nullptr) sink->AbortWrite();
}

lmr::Status CTransferSink::CloseWrite() {
    if (Reports_b()) progress->End();
    if (sink == nullptr) return lmr::Status::Fail(lmr::Fault::BadArgument, "no data sink");
    return sink->CloseWrite();
}

CTransferSource::CTransferSource(CDataSource* dataSource, CProgressBase* progressObject,
                                 int32_t expectedBytes)
    : source(dataSource), progress(progressObject), expected(expectedBytes), total(0) {}

lmr::Status CTransferSource::Begin() {
    if (Reports_b()) {
        total = 0;
        progress->Begin();
    }
    if (source == nullptr) return lmr::Status::Fail(lmr::Fault::BadArgument, "no data source");
    return source->OpenRead();
}

lmr::Status CTransferSource::Read(void* buffer, int count, int* got) {
    *got = 0;
    if (source == nullptr) return lmr::Status::Fail(lmr::Fault::BadArgument, "no data source");
    if (count > 0) LMR_TRY(source->Read(buffer, count, got));
    // Counts what was delivered, not what was asked for, so a short read advances the progress
    // only by its real size.
    if (Reports_b()) {
        total = AddSaturated(total, *got);
        if (progress->Report(TransferPercent(total, expected)) == PROGRESS_STOP) {
            *got = 0;
            // The source has already moved past these bytes, but with *got at 0 the caller sees
            // none of them.
            return lmr::Status::Fail(lmr::Fault::Cancelled, "the transfer was stopped");
        }
    }
    return lmr::Status::Ok();
}

lmr::Status CTransferSource::End() {
    if (Reports_b()) progress->End();
    if (source == nullptr) return lmr::Status::Fail(lmr::Fault::BadArgument, "no data source");
    return source->CloseRead();
}
