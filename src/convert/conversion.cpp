/*
 * Drives two transfers, a picture from reader to writer and raw bytes from source to sink, batch
 * by batch through one locked memory block. Both open the reading side first, then the writing
 * side, and run the same pump loop, which reports progress, reads, writes and checks that
 * everything was taken. On success the reading side is closed before the writing side, so that a
 * late read error can still abort the output. Once both sides are open, each way out also ends the
 * progress reports.
 */
#include "convert/conversion.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "io/data_streams.h"
#include "io/progress.h"
#include "platform/global_memory.h"
#include "platform/trace.h"

using lmr::Fault;
using lmr::Status;

namespace {

// The transfer buffer: a block locked while the buffer is in use, unlocked
// and freed when it goes (or earlier, by Release).
struct TransferBuffer {
    // Declared before the lock, so destruction unlocks first and frees afterwards, the order
    // Release follows by hand.
    lmr::CMemoryBlock block;
    lmr::CBlockLock lock;

    void Release() {
        lock.Unlock();
        block.Free();
    }
};

// The buffer's bytes, or null when it cannot be had (traced by its cause).
uint8_t* TransferBufferReady(TransferBuffer* buffer, size_t size) {
    if (!buffer->block.Allocate(size).ok()) {
        Trace("Allocation Error : Out of Memory.  Shutting down.\n");
        return nullptr;
    }
    if (!buffer->lock.Lock(buffer->block.Get()).ok()) {
        buffer->block.Free();
        Trace("Lock Error : Out of Memory.  Shutting down.\n");
        return nullptr;
    }
    return buffer->lock.As<uint8_t>();
}

Status NoBuffer() {
    return Status::Fail(Fault::NoMemory, "out of memory");
}

Status Stopped() {
    return Status::Fail(Fault::Cancelled, "stopped");
}

// For a writer that returned success but took fewer bytes than it was given.
Status ShortWrite() {
    return Status::Fail(Fault::Os, "cannot be written");
}

// Multiplies in 64 bits before dividing: 16384 of 49152 gives 33. A total of 0 or less gives 0
// rather than a division by zero.
int Percent(int64_t done, int64_t total) {
    return total > 0 ? static_cast<int>(done * 100 / total) : 0;
}

// Moves data through the transfer buffer until the reader has no more. The
// progress holder, when reports are wanted, sees the share of `total` done
// before each batch. read(buffer, room, &got) and write(buffer, n, &taken)
// return Status; a write that takes less than it was given fails.
template <typename ReadFn, typename WriteFn>
Status PumpThroughBuffer(uint8_t* buffer, int size, CProgressBase* progress, bool report,
                         int64_t total, ReadFn read, WriteFn write) {
    int64_t done = 0;
    for (;;) {
        // Reporting before the read means one more report after the last write: three batches of
        // 16384 out of 49152 report 0, 33, 66 and 100, and then the read finds nothing. A nonzero
        // answer from Report stops the transfer.
        if (report && progress != nullptr && progress->Report(Percent(done, total)) != 0)
            return Stopped();
        int n = 0;
        LMR_TRY(read(buffer, size, &n));
        if (n == 0) return Status::Ok();
        int w = 0;
        LMR_TRY(write(buffer, n, &w));
        if (w != n) return ShortWrite();
        done += w;
    }
}

// Runs the closing calls after a failure; what they say is not the cause.
void CloseAfterFailure(CImageReader* reader, CImageWriter* writer, const Status& failure) {
    if (!reader->rdr_close().ok()) Trace("...Skipping rdr_close failure\n");
    writer->wtr_abort(failure);
}

}  // namespace

Status ConvertImage_i(CImageWriter* writer, CImageReader* reader, int bufferSize,
                      CProgressBase* progress) {
    ImageDesc desc{};
    Status r = reader->rdr_open();
    if (!r.ok()) {
        Trace("rdr_open failed.  Shutting down.\n");
        return r;
    }
    r = writer->wtr_open();
    if (!r.ok()) {
        Trace("wtr_open failed.  Shutting down.\n");
        // wtr_abort is not called here, since the writer did not open.
        if (!reader->rdr_close().ok()) Trace("...Skipping rdr_close failure\n");
        return r;
    }
    // Begun after both opens, so the early returns above need no End.
    if (progress != nullptr) progress->Begin();
    // Rows go straight from the decoder to their places in the output where
    // both sides can do it: no copy, no reordering of the pixels.
    const bool placed = writer->wtr_places_rows() && reader->rdr_place_bgr_rows();

    Status failure;
    // Runs once: a break from any step leads to the shared cleanup below, while success returns
    // from inside.
    do {
        failure = reader->rdr_read_header(&desc);
        if (!failure.ok()) {
            Trace("rdr_read_header failed.  Shutting down.\n");
            break;
        }
        failure = writer->wtr_write_header(desc);
        if (!failure.ok()) {
            Trace("wtr_write_header failed.  Shutting down.\n");
            break;
        }
        {
            RgbPalette palette{};
            // The palette starts zeroed, so entries the reader does not fill still have a defined
            // value.
            const int count = reader->rdr_read_palette(palette);
            failure = writer->wtr_write_palette(palette, count);
        }
        if (!failure.ok()) {
            Trace("wtr_write_palette failed.  Shutting down.\n");
            break;
        }

        BitmapGeometry geometry;
        if (!ComputeBitmapGeometry_b(desc, &geometry)) {
            failure = Status::Fail(Fault::Unsupported, "the bitmap would be too large");
            break;
        }
        // Rows longer than the buffer would otherwise never be delivered and
        // the picture would come out empty: the buffer holds at least one row.
        const size_t size =
            std::max<size_t>(bufferSize > 0 ? size_t(bufferSize) : 0, geometry.stride);
        // Lives inside the loop body, so a break unlocks and frees it before the closing calls
        // run.
        TransferBuffer transfer;
        uint8_t* buffer = TransferBufferReady(&transfer, size);
        if (buffer == nullptr) {
            failure = NoBuffer();
            break;
        }

        // Includes the row padding, because the pump adds up whole strides.
        const int64_t total = int64_t{geometry.stride} * desc.height;
        const int stride = static_cast<int>(geometry.stride);
        // At least 1, as size is no less than the stride. At 640 pixels of 24 bits the stride is
        // 1920, so 16384 bytes hold 8 rows.
        const int batch = static_cast<int>(size / geometry.stride);
        std::unique_ptr<uint8_t*[]> places;
        if (placed) {
            places.reset(new (std::nothrow) uint8_t*[batch]);
            if (!places) {
                failure = NoBuffer();
                break;
            }
        }
        // Both paths count in bytes so that one pump serves them. The placed path ignores the room
        // argument and works in rows: the writer names the places, the reader fills them, and the
        // byte count is divided by the stride again for the commit.
        failure = placed ? PumpThroughBuffer(
                               buffer, static_cast<int>(size), progress, true, total,
                               [&](uint8_t* to, int, int* got) {
                                   *got = 0;
                                   const int n = writer->wtr_row_places(to, batch, places.get());
                                   // With no places left *got stays 0, which ends the pump.
                                   if (n <= 0) return Status::Ok();
                                   int rows = 0;
                                   Status read = reader->rdr_read_rows_to(places.get(), n, &rows);
                                   *got = rows * stride;
                                   return read;
                               },
                               [&](const uint8_t*, int n, int* taken) {
                                   return writer->wtr_commit_rows(n / stride, taken);
                               })
                         : PumpThroughBuffer(
                               buffer, static_cast<int>(size), progress, true, total,
                               [&](uint8_t* to, int n, int* got) {
                                   return reader->rdr_read_rows(to, n, got);
                               },
                               [&](const uint8_t* from, int n, int* taken) {
                                   return writer->wtr_write_rows(from, n, taken);
                               });
        transfer.Release();
        if (!failure.ok()) {
            Trace("can't write error.  Shutting down.\n");
            break;
        }

        r = reader->rdr_close();
        if (!r.ok()) {
            Trace("rdr_close failed.  Shutting down.\n");
            // Not done through CloseAfterFailure, which would close the reader a second time.
            writer->wtr_abort(r);
            if (progress != nullptr) progress->End();
            return r;
        }
        r = writer->wtr_close();
        if (progress != nullptr) progress->End();
        return r;
    } while (false);

    CloseAfterFailure(reader, writer, failure);
    if (progress != nullptr) progress->End();
    return failure;
}

Status CopyRawData_i(CDataSink* sink, CDataSource* source, int bufferSize, CProgressBase* progress,
                     int expected) {
    Status sourceOpened = source->OpenRead();
    if (!sourceOpened.ok()) {
        Trace("rrdr_open failed.  Shutting down.\n");
        return sourceOpened;
    }
    Status opened = sink->OpenWrite();
    if (!opened.ok()) {
        Trace("rwtr_open failed.  Shutting down.\n");
        if (!source->CloseRead().ok()) Trace("...Skipping rrdr_close failure\n");
        return opened;
    }
    if (progress != nullptr) progress->Begin();

    // For failures while the source is still open; it hands the status back so that the cleanup
    // and the return fit in one statement.
    auto fail = [&](Status why) {
        if (!source->CloseRead().ok()) Trace("...Skipping rrdr_close failure\n");
        sink->AbortWrite();
        if (progress != nullptr) progress->End();
        return why;
    };

    // No row sets a minimum here: a size of 0 or less ends in the out of memory failure.
    const size_t size = bufferSize > 0 ? size_t(bufferSize) : 0;
    TransferBuffer transfer;
    uint8_t* buffer = size == 0 ? nullptr : TransferBufferReady(&transfer, size);
    if (buffer == nullptr) return fail(NoBuffer());

    // expected only scales the reports; the copy ends when the source delivers 0 bytes.
    Status moved = PumpThroughBuffer(
        buffer, static_cast<int>(size), progress, expected != 0, expected,
        [&](uint8_t* to, int n, int* got) { return source->Read(to, n, got); },
        [&](const uint8_t* from, int n, int* taken) {
            // Write returns no byte count, so a success stands for all n bytes and the pump's
            // check for a short write cannot fail here.
            Status written = sink->Write(from, n);
            *taken = written.ok() ? n : 0;
            return written;
        });
    transfer.Release();
    if (!moved.ok()) {
        Trace("can't write error.  Shutting down.\n");
        return fail(std::move(moved));
    }

    Status sourceClosed = source->CloseRead();
    if (!sourceClosed.ok()) {
        Trace("rrdr_close failed.  Shutting down.\n");
        // fail is not used here because it would close the source again.
        sink->AbortWrite();
        if (progress != nullptr) progress->End();
        return sourceClosed;
    }
    Status closed = sink->CloseWrite();
    if (progress != nullptr) progress->End();
    return closed;
}
