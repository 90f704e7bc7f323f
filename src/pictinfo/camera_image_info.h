// The values of a picture-information block, read from a JPEG picture or
// thumbnail, with the picture size, resolution and thumbnail size completed
// from the camera type where the block leaves them out.
#ifndef LMR_PICTINFO_CAMERA_IMAGE_INFO_H
#define LMR_PICTINFO_CAMERA_IMAGE_INFO_H

#include <cstdint>

class CDataSource;

class CCameraImageInfo {
  public:
    CCameraImageInfo();
    virtual ~CCameraImageInfo();
    CCameraImageInfo(const CCameraImageInfo&) = delete;
    CCameraImageInfo& operator=(const CCameraImageInfo&) = delete;

    // 1 when the stream begins with SOI and a picture-information block was
    // found before any segment of another kind and read to its end section;
    // 0 otherwise. Opens, reads and closes the source.
    int Parse_i(CDataSource* source);

    // Parses the body of one APP12 segment, [text, end); 1 when its end
    // section was reached. Nothing outside the range is read.
    int ParseCommon_i(const char* text, const char* end);

    // Completes resolution, picture size and thumbnail size from the camera
    // type and Resolution; run at the end section.
    void DoCalculations_v();

    // 0 when a picture with these values may go to a camera of type number
    // cameraType; -1 when its type is not accepted there, -2 its size.
    int CheckCameraType_i(int cameraType, int allowLarger) const;

    int32_t lTimeDate;
    int32_t lShutter;
    int32_t lResolution;
    int16_t nFlash;
    int16_t nMacro;
    int16_t nProtect;
    int16_t nColorMode;
    char CameraType[64];
    char szID[32];
    int32_t lWidth;
    int32_t lHeight;
    int16_t nThumbWidth;
    int16_t nThumbHeight;
    int16_t nXDpi;
    int16_t nYDpi;
    int16_t nRotation;

  private:
    void Clear_v();
    void ExamineApp0_v(const unsigned char* body, int count);
    void FindFrameHeader_v(const unsigned char* data, int count);
    const char* ReadUserArea(const char* lengthByte, const char* end);
};

// The picture size of a camera type number at a Resolution value; true when
// both are nonzero. Combinations the cameras do not have give 0 x 0.
bool LookupImageSize(int type, int resolution, int32_t* width, int32_t* height);

#endif
