// A data sink over a CSafeTargetFile: a transfer that fails, is aborted or
// never finishes leaves the named file as it was; one that finishes replaces
// it in one step.
#pragma once

#include <string>

#include "io/data_streams.h"
#include "io/safe_target_file.h"

class CSafeFileSink : public CDataSink {
  public:
    explicit CSafeFileSink(const char* fileName,
                           CSafeTargetFile::Mode mode = CSafeTargetFile::REPLACE_TARGET);

    int OpenWrite() override;                           // 0, or DATA_SINK_FAILED
    int Write(const void* buffer, int count) override;  // count, or 0
    int CloseWrite() override;            // puts the complete file in place: 0 or DATA_SINK_FAILED
    int AbortWrite(int reason) override;  // drops the new file; the named one stays

    // The file is in place after a successful CloseWrite.
    bool Finished() const { return bFinished; }
    const std::string& Name() const { return strName; }
    // Why the last open, write or close failed.
    const lmr::Status& LastStatus() const { return status; }

  private:
    std::string strName;
    CSafeTargetFile::Mode mode;
    CSafeTargetFile file;
    lmr::Status status;
    bool bOpen = false;
    bool bFailed = false;
    bool bFinished = false;
};
