// The two data-stream interfaces through which pictures move between the camera,
// files and memory blocks. No operation lets an exception out.
#pragma once

#include "platform/status.h"

// What a transfer, parse or conversion reads from: OpenRead, Read until it
// delivers nothing more, CloseRead. Each step that fails says why; a read
// that fails is never taken for the end of the data.
class CDataSource {
  public:
    virtual ~CDataSource() = default;
    virtual lmr::Status OpenRead() = 0;
    // Up to count bytes into buffer; *got is how many, 0 at the end of the
    // data.
    virtual lmr::Status Read(void* buffer, int count, int* got) = 0;
    // Back to the first byte.
    virtual lmr::Status Rewind() = 0;
    virtual lmr::Status CloseRead() = 0;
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
