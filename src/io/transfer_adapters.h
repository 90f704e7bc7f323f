// The adapters between a camera transfer and a data stream with its progress.
//
// A camera's variable-length read writes into a CDataSink (io/data_streams.h):
// OpenWrite once before the object is asked for (a failure ends the read before
// anything is sent), Write once per data packet, then exactly one of CloseWrite
// (all written, or no data) or AbortWrite (any failure, a failed Write included).
// CTransferSink is such a sink over another one, with progress.
//
// CTransferSourceBase is what the camera's upload stream reads from: Begin, Read
// until it delivers nothing more (the end) or fails (a stop asked through the
// progress is a Cancelled failure), End.
//
// The adapters own nothing: their creator keeps the data stream and the progress
// object alive until the adapter is gone. Progress is reported only with a progress
// object and an expected byte count above 0, as total x 100 / expected.
#pragma once

#include <cstdint>

#include "io/data_streams.h"
#include "io/progress.h"

class CTransferSourceBase {
  public:
    virtual ~CTransferSourceBase() = default;
    virtual lmr::Status Begin() = 0;
    // Up to count bytes into buffer; *got is how many, 0 when the source is
    // exhausted.
    virtual lmr::Status Read(void* buffer, int count, int* got) = 0;
    virtual lmr::Status End() = 0;
};

class CTransferSink : public CDataSink {
  public:
    CTransferSink(CDataSink* dataSink, CProgressBase* progressObject, int32_t expectedBytes);

    lmr::Status OpenWrite() override;  // opens the sink
    // Reports progress first; a stop answer fails as cancelled without writing.
    lmr::Status Write(const void* data, int count) override;
    lmr::Status CloseWrite() override;  // the sink's CloseWrite
    void AbortWrite() override;         // the sink's AbortWrite

  protected:
    bool Reports_b() const { return progress != nullptr && expected > 0; }

    CDataSink* sink;
    CProgressBase* progress;
    int32_t expected;
    int32_t total;
};

class CTransferSource : public CTransferSourceBase {
  public:
    CTransferSource(CDataSource* dataSource, CProgressBase* progressObject, int32_t expectedBytes);

    lmr::Status Begin() override;  // opens the source
    // Reports progress after the read; a stop answer fails as cancelled.
    lmr::Status Read(void* buffer, int count, int* got) override;
    lmr::Status End() override;  // the source's CloseRead

  protected:
    bool Reports_b() const { return progress != nullptr && expected > 0; }

    CDataSource* source;
    CProgressBase* progress;
    int32_t expected;
    int32_t total;
};

// total x 100 / expected, truncated, without overflow; clamped to the int range.
int TransferPercent(int32_t total, int32_t expected);
