// A data sink that writes a file it creates itself: the open fails when
// anything, a planted link included, already stands under the name. A
// transfer that is aborted or never finished removes the file again.
#pragma once
#include <string>

#include "io/data_streams.h"
#include "platform/win32.h"

class CExclusiveFileSink : public CDataSink {
  public:
    explicit CExclusiveFileSink(std::string fileName);
    ~CExclusiveFileSink() override;  // removes an unfinished file
    CExclusiveFileSink(const CExclusiveFileSink&) = delete;
    CExclusiveFileSink& operator=(const CExclusiveFileSink&) = delete;

    int OpenWrite() override;  // 0, or DATA_SINK_FAILED (also when the name exists)
    int Write(const void* buffer, int count) override;  // count, or 0
    int CloseWrite() override;            // flushes and closes; 0 only when every byte was written
    int AbortWrite(int reason) override;  // closes and removes the file

    // After a successful CloseWrite the file is the caller's: it is not removed.
    bool Finished() const { return bFinished; }
    const std::string& Name() const { return strName; }
    // The error of the failed create, for telling "exists" from other failures.
    DWORD OpenError() const { return dwOpenError; }

  private:
    void Remove();
    std::string strName;
    HANDLE hFile = INVALID_HANDLE_VALUE;
    bool bCreated = false;
    bool bFailed = false;
    bool bFinished = false;
    DWORD dwOpenError = 0;
};
