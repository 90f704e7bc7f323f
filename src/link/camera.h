// The camera object: the camera's command set, as operations over the link
// (CCameraLink). There is one global instance (TheCamera()).
#pragma once

#include <cstdint>

#include "link/camera_link.h"

// Camera class codes derived from the camera-type string.
enum {
    kCameraClass0 = 0,      // "QA9 "
    kCameraClass1 = 1,      // "QA27"
    kCameraClass2 = 2,      // "QA48"
    kCameraClass3 = 3,      // "QA64"
    kCameraClass4 = 4,      // "QA70" and "FUPLOAD"
    kCameraClass550 = 550,  // "QA31"
    kCameraClassUnknown = 255,
};

// Class code of a camera-type number (as GetCameraType gives it).
short CameraClassFromType(int cameraType);
// Class code of a camera-type text; null gives 255.
short CameraClassFromTypeText(const char* text);
// True when the maker text read from the camera (size bytes) begins with the
// maker name the library was built with, compared over that name's length.
bool MakerTextMatches(const char* text, int size);

class CCamera : public CCameraLink {
  public:
    CCamera();
    // Sends the end-of-connection packet and closes the port when it is open.
    ~CCamera() override;

    // --- Virtual operations, in slot order ---------------------------------
    // Opens the port at the stored index and wakes the camera: ok, or why
    // the port would not open or the camera did not wake.
    virtual lmr::Status Connect();
    // End-of-connection packet (when the input queue is empty), purge, close.
    virtual bool Disconnect();
    virtual bool IsConnected();
    // Tries Connect on the indexes first .. count - 1; index -1 when none.
    virtual lmr::Status ConnectSearch(short first, short count);
    virtual lmr::Status ConnectDefault();
    virtual void SetPortIndex(short index);
    virtual short GetPortIndex();
    virtual long GetBaudRate();

    // Texts: the getters fill exactly the register's size (32, 64 or 256
    // bytes) as the camera sends them, zero-padded when it sends fewer.
    virtual lmr::Status SetText22(const char* text);
    virtual lmr::Status GetText22(char* text);
    virtual lmr::Status GetText26(char* text);
    virtual lmr::Status GetCameraTypeText(char* text);  // 64 bytes
    virtual lmr::Status GetMakerText(char* text);
    virtual lmr::Status GetText25(char* text);

    // Pictures (1 = first; 0 is the picture held after CapturePictureZero).
    // The reads into a sink select the picture, then read the object; report,
    // when given, counts the packets on the way. The sizes are the selection,
    // then the size register.
    virtual lmr::Status ReadPicture(long picture, CDataSink* sink, LinkReport* report = nullptr);
    virtual long ReadPictureToBuffer(long picture, void* buffer, int capacity);
    virtual lmr::Status GetPictureSize(long picture, long* size);
    virtual lmr::Status ReadThumbnail(long picture, CDataSink* sink, LinkReport* report = nullptr);
    virtual long ReadThumbnailToBuffer(long picture, void* buffer, int capacity);
    virtual lmr::Status GetThumbnailSize(long picture, long* size);
    virtual lmr::Status ReadPictureData44(long picture, CDataSink* sink,
                                          LinkReport* report = nullptr);
    virtual long GetPictureValue47(long picture);
    // Any output may be null; on failure the given ones get 0, 0, 0, 255.
    virtual lmr::Status GetPictureRecord47(long picture, long* value0, long* value1, long* value2,
                                           long* value3);
    virtual long GetPictureStatus(long picture);

    // Settings. Getters returning a value give the register's failure value
    // (255, 0 or -1) when the read fails.
    virtual long GetSetting1();
    virtual lmr::Status SetSetting1(long value);
    virtual long GetSetting7();
    virtual lmr::Status SetSetting7(long value);
    virtual lmr::Status SetSetting3(long value);  // 0 or 100 .. 125000
    virtual long GetSetting3();
    virtual lmr::Status SetPair69(long first, long second);
    virtual lmr::Status GetPair69(long* first, long* second);
    virtual long GetSetting33();
    virtual lmr::Status SetSetting33(long value);
    virtual lmr::Status SetPair71(long first, long second);  // with 11 extra waits
    virtual lmr::Status GetPair71(long* first, long* second);
    virtual long GetSetting6();
    virtual lmr::Status SetSetting6(long value);
    virtual long GetSetting90();
    virtual lmr::Status SetSetting90(long value);
    virtual bool AlwaysTrue();
    virtual long GetSetting16();
    virtual long GetPicturesTaken();
    virtual long GetPicturesRemaining();
    virtual long GetSetting28(bool direct);
    virtual lmr::Status SetSetting23(long value);  // 1 .. 600
    virtual lmr::Status GetSetting23(long* value);
    virtual lmr::Status SetSetting24(long value);  // 1 .. 600
    virtual lmr::Status GetSetting24(long* value);
    virtual lmr::Status SetSetting30(long value);
    virtual lmr::Status GetSetting2(long* value);
    virtual lmr::Status SetSetting2(long value);
    virtual long GetSetting65();                   // above 3 reads as 4
    virtual lmr::Status SetSetting35(long value);  // 1 .. 7
    virtual long GetSetting35();
    virtual lmr::Status SetSetting36(long value);  // 1 .. 7
    virtual long GetSetting36();
    virtual lmr::Status SetText37(const char* text);
    virtual lmr::Status GetText37(char* text);     // 256 bytes
    virtual lmr::Status SetSetting38(long value);  // 1 .. 600
    virtual lmr::Status GetSetting38(long* value);
    virtual lmr::Status SetSetting54(long value);  // 1 .. 600
    virtual lmr::Status GetSetting54(long* value);

    // Commands.
    // Ok once the camera reports that it is ready; otherwise that it did not
    // within the time (ms), or that the port went away.
    virtual lmr::Status WaitReady(unsigned timeout);
    // The actions: ok once the camera acknowledged them.
    virtual lmr::Status EraseLast();
    virtual lmr::Status EraseAll();
    virtual lmr::Status EraseOne(long picture);
    virtual lmr::Status Protect(long picture, bool on);
    virtual lmr::Status Capture();
    virtual lmr::Status CapturePictureZero();
    virtual lmr::Status RunAction4();
    // The picture upload; a stream that failed because the camera stopped
    // answering is a NoAnswer fault.
    virtual lmr::Status UploadPicture(CTransferSourceBase* source);
    virtual long GetSetting55();
    // record: 72 bytes.
    virtual lmr::Status ReadItem57(long index, void* record);
    virtual lmr::Status RunItemAction13(long index);
    // header: 12 bytes sent inline before the stream.
    virtual lmr::Status UploadItem58(const void* header, CTransferSourceBase* source);

    // --- Non-virtual operations ---------------------------------------------
    lmr::Status SelectPicture(long picture);
    bool IsReady();
    // The completion byte within the time (ms), then the readiness wait.
    lmr::Status WaitCompletion(unsigned timeout);
    lmr::Status SetLcdMode(int argument);  // 1: mode 0, 2: mode 1
    // Reads the camera-type string and maps it to a class code; 255 when the
    // read fails.
    short GetCameraClass();

  private:
    long ReadLongOr(int reg, long failureValue);
    lmr::Status ReadText(int reg, char* text, int size);
    lmr::Status WriteText(int reg, const char* text, int maxLength);
    lmr::Status SetRanged(int reg, long value, long low, long high);
    lmr::Status GetChecked(int reg, long* value);
    lmr::Status ReadToSink(int reg, long picture, CDataSink* sink, LinkReport* report);
    lmr::Status ReadSize(int reg, long picture, long* size);
    long ReadToBuffer(int reg, long picture, void* buffer, int capacity);
    lmr::Status FinishUpload(lmr::Status streamed, unsigned sent, unsigned msPerKilobyte);
};

// The library's one camera object.
CCamera& TheCamera();
