// CFileData: a data source and a data sink over one named file, one direction at a
// time. Opening for writing creates the file or empties an existing one.
#pragma once

#include "io/cam_file.h"
#include "io/data_streams.h"

class CFileData : public CDataSink, public CDataSource {
  public:
    // Room for the name, its terminator included.
    static constexpr unsigned kNameCapacity = 516;

    // A null name, or one too long to be kept whole, makes every open fail: a cut
    // name would open another file than the one named.
    explicit CFileData(const char* fileName);

    lmr::Status OpenRead() override;
    lmr::Status Read(void* buffer, int count, int* got) override;
    lmr::Status Rewind() override;
    lmr::Status CloseRead() override;

    lmr::Status OpenWrite() override;
    lmr::Status Write(const void* buffer, int count) override;
    lmr::Status CloseWrite() override;
    // Closes the file; the bytes written so far stay in it.
    void AbortWrite() override;

    // Length of the open file; 0 on failure or when it does not fit an int.
    int GetSize();

    const char* GetName() const { return name; }

  protected:
    CCamFile file;
    char name[kNameCapacity];
};
