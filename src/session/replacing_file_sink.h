// A data sink for a downloaded file that never leaves a partial picture
// under the caller's name: the bytes go into a new file beside it, which
// replaces the named file in one step only when the transfer finished.
#pragma once
#include <memory>
#include <string>

#include "session/exclusive_file_sink.h"

class CReplacingFileSink : public CDataSink {
  public:
    explicit CReplacingFileSink(const char* fileName);

    int OpenWrite() override;                           // 0, or DATA_SINK_FAILED
    int Write(const void* buffer, int count) override;  // count, or 0
    int CloseWrite() override;  // finish the new file, then replace; 0 or DATA_SINK_FAILED
    int AbortWrite(int reason) override;  // remove the new file; the named one stays

  private:
    std::string strTarget;
    std::unique_ptr<CExclusiveFileSink> pTemp;
};
