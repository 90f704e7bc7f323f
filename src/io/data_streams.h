// The two data-stream interfaces through which pictures move between the camera,
// files and memory blocks. Results are 0 for success unless said otherwise; no
// operation lets an exception out.
#pragma once

// Failure codes of the library's sources and sinks when they cannot be opened.
enum : int {
    DATA_SOURCE_FAILED = 3,
    DATA_SINK_FAILED = 4,
};

class CDataSource {
  public:
    virtual ~CDataSource() = default;
    virtual int OpenRead() = 0;
    // Bytes delivered; 0 at the end of the data or on failure.
    virtual int Read(void* buffer, int count) = 0;
    virtual int Rewind() = 0;
    virtual int CloseRead() = 0;
};

class CDataSink {
  public:
    virtual ~CDataSink() = default;
    virtual int OpenWrite() = 0;
    // count on success, 0 or -1 on failure.
    virtual int Write(const void* buffer, int count) = 0;
    virtual int CloseWrite() = 0;
    // Ends the writing after a failure; reason is the failure's code.
    virtual int AbortWrite(int reason) = 0;
};
