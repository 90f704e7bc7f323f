// A data sink for a downloaded file that never leaves a partial picture
// under the caller's name: the bytes go into a new file beside it, which
// replaces the named file in one step only when the transfer finished.
#pragma once

#include "io/safe_file_sink.h"

class CReplacingFileSink : public CSafeFileSink {
  public:
    explicit CReplacingFileSink(const char* fileName) : CSafeFileSink(fileName) {}

    // Each attempt starts without the cause of an earlier one; a file that
    // cannot be written or put in place leaves its cause for the caller.
    int OpenWrite() override;
    int Write(const void* buffer, int count) override;
    int CloseWrite() override;
};
