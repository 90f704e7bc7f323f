// The two data-stream interfaces through which pictures move between the camera,
// files and memory blocks. No operation lets an exception out.
#pragma once

#include "platform/status.h"

// Failure codes of the library's sources when they cannot be opened, and of a
// copy into a sink that cannot be opened or closed.
enum : int {
    DATA_SOURCE_FAILED = 3,
    DATA_SINK_FAILED = 4,
};

// Results are 0 for success unless said otherwise.
class CDataSource {
  public:
    virtual ~CDataSource() = default;
    virtual int OpenRead() = 0;
    // Bytes delivered; 0 at the end of the data or on failure.
    virtual int Read(void* buffer, int count) = 0;
    virtual int Rewind() = 0;
    virtual int CloseRead() = 0;
};

// The one sink a transfer writes into, from the camera link to a file or a
// memory block: OpenWrite once, Write as data arrives, then exactly one of
// CloseWrite (all written) or AbortWrite (any failure). Each step that fails
// says why, and CloseWrite's result is the transfer's: a file that cannot be
// flushed, closed or put in place fails it.
class CDataSink {
  public:
    virtual ~CDataSink() = default;
    virtual lmr::Status OpenWrite() = 0;
    // All count bytes taken, or why not.
    virtual lmr::Status Write(const void* buffer, int count) = 0;
    // The data is complete and where it belongs, or why not.
    virtual lmr::Status CloseWrite() = 0;
    // Ends the writing after a failure.
    virtual void AbortWrite() = 0;
};
