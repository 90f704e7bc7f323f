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
    // Opens the port at the stored index and wakes the camera.
    virtual bool Connect();
    // End-of-connection packet (when the input queue is empty), purge, close.
    virtual bool Disconnect();
    virtual bool IsConnected();
    // Tries Connect on the indexes first .. count - 1; index -1 when none.
    virtual bool ConnectSearch(short first, short count);
    virtual bool ConnectDefault();
    virtual void SetPortIndex(short index);
    virtual short GetPortIndex();
    virtual long GetBaudRate();

    // Texts: the getters fill exactly the register's size (32, 64 or 256
    // bytes) as the camera sends them, zero-padded when it sends fewer.
    virtual bool SetText22(const char* text);
    virtual bool GetText22(char* text);
    virtual bool GetText26(char* text);
    virtual bool GetCameraTypeText(char* text);  // 64 bytes
    virtual bool GetMakerText(char* text);
    virtual bool GetText25(char* text);

    // Pictures (1 = first; 0 is the picture held after CapturePictureZero).
    virtual bool ReadPicture(long picture, CDataSink* sink);
    virtual long ReadPictureToBuffer(long picture, void* buffer, int capacity);
    virtual long GetPictureSize(long picture);
    virtual bool ReadThumbnail(long picture, CDataSink* sink);
    virtual long ReadThumbnailToBuffer(long picture, void* buffer, int capacity);
    virtual long GetThumbnailSize(long picture);
    virtual bool ReadPictureData44(long picture, CDataSink* sink);
    virtual long GetPictureValue47(long picture);
    // Any output may be null; on failure the given ones get 0, 0, 0, 255.
    virtual bool GetPictureRecord47(long picture, long* value0, long* value1, long* value2,
                                    long* value3);
    virtual long GetPictureStatus(long picture);

    // Settings. Getters returning a value give the register's failure value
    // (255, 0 or -1) when the read fails.
    virtual long GetSetting1();
    virtual bool SetSetting1(long value);
    virtual long GetSetting7();
    virtual bool SetSetting7(long value);
    virtual bool SetSetting3(long value);  // 0 or 100 .. 125000
    virtual long GetSetting3();
    virtual bool SetPair69(long first, long second);
    virtual bool GetPair69(long* first, long* second);
    virtual long GetSetting33();
    virtual bool SetSetting33(long value);
    virtual bool SetPair71(long first, long second);  // with 11 extra waits
    virtual bool GetPair71(long* first, long* second);
    virtual long GetSetting6();
    virtual bool SetSetting6(long value);
    virtual long GetSetting90();
    virtual bool SetSetting90(long value);
    virtual bool AlwaysTrue();
    virtual long GetSetting16();
    virtual long GetPicturesTaken();
    virtual long GetPicturesRemaining();
    virtual long GetSetting28(bool direct);
    virtual bool SetSetting23(long value);  // 1 .. 600
    virtual bool GetSetting23(long* value);
    virtual bool SetSetting24(long value);  // 1 .. 600
    virtual bool GetSetting24(long* value);
    virtual bool SetSetting30(long value);
    virtual bool GetSetting2(long* value);
    virtual bool SetSetting2(long value);
    virtual long GetSetting65();            // above 3 reads as 4
    virtual bool SetSetting35(long value);  // 1 .. 7
    virtual long GetSetting35();
    virtual bool SetSetting36(long value);  // 1 .. 7
    virtual long GetSetting36();
    virtual bool SetText37(const char* text);
    virtual bool GetText37(char* text);     // 256 bytes
    virtual bool SetSetting38(long value);  // 1 .. 600
    virtual bool GetSetting38(long* value);
    virtual bool SetSetting54(long value);  // 1 .. 600
    virtual bool GetSetting54(long* value);

    // Commands.
    virtual bool WaitReady(unsigned timeout);
    virtual bool EraseLast();
    virtual bool EraseAll();
    virtual bool EraseOne(long picture);
    virtual bool Protect(long picture, bool on);
    virtual bool Capture();
    virtual bool CapturePictureZero();
    virtual bool RunAction4();
    virtual bool UploadPicture(CTransferSourceBase* source);
    virtual long GetSetting55();
    // record: 72 bytes.
    virtual bool ReadItem57(long index, void* record);
    virtual bool RunItemAction13(long index);
    // header: 12 bytes sent inline before the stream.
    virtual bool UploadItem58(const void* header, CTransferSourceBase* source);

    // --- Non-virtual operations ---------------------------------------------
    bool SelectPicture(long picture);
    bool IsReady();
    bool WaitCompletion(unsigned timeout);
    bool SetLcdMode(int argument);  // 1: mode 0, 2: mode 1
    // Reads the camera-type string and maps it to a class code; 255 when the
    // read fails.
    short GetCameraClass();

    // The byte size of a picture or its thumbnail: the selection, then the
    // size register.
    lmr::Status ReadObjectSize(long picture, bool thumbnail, long* size);

    // The picture upload; a stream that failed because the camera stopped
    // answering is a NoAnswer fault.
    lmr::Status Upload(CTransferSourceBase* source);
    lmr::Status ReadPictureObject(long picture, bool thumbnail, CDataSink* sink,
                                  LinkReport* report);

  private:
    bool ReadLongRegister(int reg, long* value);
    long ReadLongOr(int reg, long failureValue);
    bool ReadText(int reg, char* text, int size);
    bool WriteText(int reg, const char* text, int maxLength);
    bool SetRanged(int reg, long value, long low, long high);
    bool GetChecked(int reg, long* value);
    bool ReadToSink(int reg, long picture, CDataSink* sink);
    long ReadToBuffer(int reg, long picture, void* buffer, int capacity);
    lmr::Status FinishUpload(lmr::Status streamed, unsigned sent, unsigned msPerKilobyte);
};

// The library's one camera object.
CCamera& TheCamera();
