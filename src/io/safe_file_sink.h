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

    // Begins the new file beside the named one.
    lmr::Status OpenWrite() override;
    lmr::Status Write(const void* buffer, int count) override;
    // Puts the complete file in place in one step.
    lmr::Status CloseWrite() override;
    // Drops the new file; the named one stays.
    void AbortWrite() override;

    const std::string& Name() const { return strName; }

  private:
    std::string strName;
    CSafeTargetFile::Mode mode;
    CSafeTargetFile file;
    bool bOpen = false;
    bool bFailed = false;
};
