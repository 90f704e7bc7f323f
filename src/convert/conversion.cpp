#include "convert/conversion.h"

#include <algorithm>
#include <memory>
#include <new>

#include "io/data_streams.h"
#include "io/progress.h"
#include "platform/global_memory.h"
#include "platform/trace.h"

namespace {

// The transfer buffer: a block locked while the buffer is in use, unlocked
// and freed when it goes (or earlier, by Release).
struct TransferBuffer {
    lmr::CGlobalBlock block;
    lmr::CGlobalLock lock;

    void Release() {
        lock.Unlock();
        block.Free();
    }
};

// Traces the buffer failure the way each cause is named; the buffer's bytes,
// or null when it is not usable.
uint8_t* TransferBufferReady(TransferBuffer* buffer, size_t size) {
    buffer->block = lmr::CGlobalBlock::Allocate(GMEM_MOVEABLE, size);
    if (!buffer->block) {
        Trace("Allocation Error : Out of Memory (%d).  Shutting down.\n", CONVERT_NO_BUFFER);
        return nullptr;
    }
    if (buffer->lock.Lock(buffer->block.Get()) == nullptr) {
        buffer->block.Free();
        Trace("Lock Error : Out of Memory (%d).  Shutting down.\n", CONVERT_NO_BUFFER);
        return nullptr;
    }
    return buffer->lock.As<uint8_t>();
}

int Percent(int64_t done, int64_t total) {
    return total > 0 ? static_cast<int>(done * 100 / total) : 0;
}

// Moves data through the transfer buffer until the reader has no more:
// 0, or the code that ended the loop. The progress holder, when reports are
// wanted, sees the share of `total` done before each batch.
template <typename ReadFn, typename WriteFn>
int PumpThroughBuffer(uint8_t* buffer, int size, CProgressBase* progress, bool report,
                      int64_t total, ReadFn read, WriteFn write) {
    int64_t done = 0;
    for (;;) {
        if (report && progress != nullptr && progress->Report(Percent(done, total)) != 0) {
            return CONVERT_STOPPED;
        }
        const int n = read(buffer, size);
        if (n < 0) return CONVERT_READ_FAILED;
        if (n == 0) return 0;
        const int w = write(buffer, n);
        if (w != n) return CONVERT_WRITE_FAILED;
        done += w;
    }
}

}  // namespace

int ConvertImage_i(CImageWriter* writer, CImageReader* reader, int bufferSize,
                   CProgressBase* progress) {
    ImageDesc desc{};
    int r = reader->rdr_open();
    if (r != 0) {
        Trace("rdr_open failed with error (%d).  Shutting down.\n", r);
        return r;
    }
    r = writer->wtr_open();
    if (r != 0) {
        Trace("wtr_open failed with error (%d).  Shutting down.\n", r);
        const int closed = reader->rdr_close();
        Trace("...Skipping rdr_close result: (%d)\n", closed);
        return r;
    }
    if (progress != nullptr) progress->Begin();
    // Rows go straight from the decoder to their places in the output where
    // both sides can do it: no copy, no reordering of the pixels.
    const bool placed = writer->wtr_places_rows() && reader->rdr_place_bgr_rows();

    int failure = 0;
    do {
        r = reader->rdr_read_header(&desc);
        if (r != 0) {
            Trace("rdr_read_header failed with error (%d).  Shutting down.\n", r);
            failure = r;
            break;
        }
        r = writer->wtr_write_header(desc);
        if (r != 0) {
            Trace("wtr_write_header failed with error (%d).  Shutting down.\n", r);
            failure = r;
            break;
        }
        {
            RgbPalette palette{};
            const int count = reader->rdr_read_palette(palette);
            r = writer->wtr_write_palette(palette, count);
        }
        if (r != 0) {
            Trace("wtr_write_palette failed with error (%d).  Shutting down.\n", r);
            failure = r;
            break;
        }

        BitmapGeometry geometry;
        if (!ComputeBitmapGeometry_b(desc, &geometry)) {
            failure = kBitmapTooLarge;
            break;
        }
        // Rows longer than the buffer would otherwise never be delivered and
        // the picture would come out empty: the buffer holds at least one row.
        const size_t size =
            std::max<size_t>(bufferSize > 0 ? size_t(bufferSize) : 0, geometry.stride);
        TransferBuffer transfer;
        uint8_t* buffer = TransferBufferReady(&transfer, size);
        if (buffer == nullptr) {
            failure = CONVERT_NO_BUFFER;
            break;
        }

        const int64_t total = int64_t{geometry.stride} * desc.height;
        const int stride = static_cast<int>(geometry.stride);
        const int batch = static_cast<int>(size / geometry.stride);
        std::unique_ptr<uint8_t*[]> places;
        if (placed) {
            places.reset(new (std::nothrow) uint8_t*[batch]);
            if (!places) {
                failure = CONVERT_NO_BUFFER;
                break;
            }
        }
        const int loopEnd =
            placed
                ? PumpThroughBuffer(
                      buffer, static_cast<int>(size), progress, true, total,
                      [&](uint8_t* to, int) {
                          const int n = writer->wtr_row_places(to, batch, places.get());
                          if (n <= 0) return 0;
                          const int got = reader->rdr_read_rows_to(places.get(), n);
                          return got < 0 ? -1 : got * stride;
                      },
                      [&](const uint8_t*, int n) { return writer->wtr_commit_rows(n / stride); })
                : PumpThroughBuffer(
                      buffer, static_cast<int>(size), progress, true, total,
                      [&](uint8_t* to, int n) { return reader->rdr_read_rows(to, n); },
                      [&](const uint8_t* from, int n) { return writer->wtr_write_rows(from, n); });
        transfer.Release();
        if (loopEnd != 0) {
            Trace("can't write error (%d).  Shutting down.\n", loopEnd);
            failure = loopEnd;
            break;
        }

        r = reader->rdr_close();
        if (r != 0) {
            Trace("rdr_close failed with error (%d).  Shutting down.\n", r);
            const int aborted = writer->wtr_abort(r);
            Trace("...Skipping wtr_abort result: (%d)\n", aborted);
            if (progress != nullptr) progress->End();
            return r;
        }
        r = writer->wtr_close();
        if (progress != nullptr) progress->End();
        return r;
    } while (false);

    const int closed = reader->rdr_close();
    Trace("...Skipping rdr_close result: (%d)\n", closed);
    const int aborted = writer->wtr_abort(failure);
    Trace("...Skipping wtr_abort result: (%d)\n", aborted);
    if (progress != nullptr) progress->End();
    return failure;
}

int CopyRawData_i(CDataSink* sink, CDataSource* source, int bufferSize, CProgressBase* progress,
                  int expected) {
    int r = source->OpenRead();
    if (r != 0) {
        Trace("rrdr_open failed with error (%d).  Shutting down.\n", r);
        return r;
    }
    if (!sink->OpenWrite().ok()) {
        Trace("rwtr_open failed.  Shutting down.\n");
        const int closed = source->CloseRead();
        Trace("...Skipping rrdr_close result: (%d)\n", closed);
        return DATA_SINK_FAILED;
    }
    if (progress != nullptr) progress->Begin();

    auto fail = [&](int code) {
        const int closed = source->CloseRead();
        Trace("...Skipping rrdr_close result: (%d)\n", closed);
        sink->AbortWrite();
        if (progress != nullptr) progress->End();
        return code;
    };

    const size_t size = bufferSize > 0 ? size_t(bufferSize) : 0;
    TransferBuffer transfer;
    uint8_t* buffer = size == 0 ? nullptr : TransferBufferReady(&transfer, size);
    if (buffer == nullptr) return fail(CONVERT_NO_BUFFER);

    const int loopEnd = PumpThroughBuffer(
        buffer, static_cast<int>(size), progress, expected != 0, expected,
        [&](uint8_t* to, int n) { return source->Read(to, n); },
        [&](const uint8_t* from, int n) { return sink->Write(from, n).ok() ? n : 0; });
    transfer.Release();
    if (loopEnd != 0) {
        Trace("can't write error (%d).  Shutting down.\n", loopEnd);
        return fail(loopEnd);
    }

    r = source->CloseRead();
    if (r != 0) {
        Trace("rrdr_close failed with error (%d).  Shutting down.\n", r);
        sink->AbortWrite();
        if (progress != nullptr) progress->End();
        return r;
    }
    const bool closed = sink->CloseWrite().ok();
    if (progress != nullptr) progress->End();
    return closed ? 0 : DATA_SINK_FAILED;
}
