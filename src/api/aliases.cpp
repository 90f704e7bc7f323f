// The exports under their names without the prefix. Each one only forwards.
#include "lumora/lumora.h"

#ifdef LMR_HAS_ALIASES

// Compiled only when LMR_HAS_ALIASES is defined; otherwise this source adds no functions.
// Arguments and return codes pass through untouched, and no argument is checked here. The failure
// cause is cleared and recorded inside the prefixed export, so lmr_failure_cause answers the same
// whichever name was called. LMR_RotateFile and LMR_SetLCDMode get no alias here.
LMR_API int16_t LMR_CALL CloseCamera() {
    return LMR_CloseCamera();
}
LMR_API int16_t LMR_CALL Convert_File(const char* source, const char* target,
                                      ProgressCallback progress) {
    return LMR_Convert_File(source, target, progress);
}
LMR_API int16_t LMR_CALL Convert_Memory(void* source, void** target, ProgressCallback progress) {
    return LMR_Convert_Memory(source, target, progress);
}
LMR_API int16_t LMR_CALL EraseAllPictures() {
    return LMR_EraseAllPictures();
}
LMR_API int16_t LMR_CALL ErasePicture(int16_t picture) {
    return LMR_ErasePicture(picture);
}
LMR_API int16_t LMR_CALL GetAPIVersion(int16_t* major, int16_t* minor) {
    return LMR_GetAPIVersion(major, minor);
}
LMR_API int16_t LMR_CALL GetCameraInfo(tagCAMERAINFO* info) {
    return LMR_GetCameraInfo(info);
}
LMR_API int16_t LMR_CALL GetConnectionInfo(tagCONNECTIONINFO* info) {
    return LMR_GetConnectionInfo(info);
}
LMR_API int16_t LMR_CALL GetFileInformation(const char* fileName, tagPICTUREINFO* info) {
    return LMR_GetFileInformation(fileName, info);
}
// The count and the failure codes share this one return value, so a caller has to tell them apart
// before using it as a number.
LMR_API int16_t LMR_CALL GetNumberPicturesRemaining() {
    return LMR_GetNumberPicturesRemaining();
}
LMR_API int16_t LMR_CALL GetNumberPicturesTaken() {
    return LMR_GetNumberPicturesTaken();
}
LMR_API int16_t LMR_CALL GetPictureInformation(int16_t picture, tagPICTUREINFO* info) {
    return LMR_GetPictureInformation(picture, info);
}
// A null fileName gives LMR_ERR_NULL_ARGUMENT, whereas SetPicture_File answers the same mistake
// with LMR_ERR_FILE_OPEN.
LMR_API int16_t LMR_CALL GetPicture_File(int16_t picture, int16_t thumbnail, const char* fileName,
                                         ProgressCallback progress) {
    return LMR_GetPicture_File(picture, thumbnail, fileName, progress);
}
// The target sets *block to null before it starts, so a pointer still held there is lost unless
// the caller has saved or freed it.
LMR_API int16_t LMR_CALL GetPicture_Memory(int16_t picture, int16_t thumbnail, void** block,
                                           ProgressCallback progress) {
    return LMR_GetPicture_Memory(picture, thumbnail, block, progress);
}
// Answers 1 or 0 rather than a result code, so it must not be compared with LMR_OK.
LMR_API int16_t LMR_CALL IsCameraOpen() {
    return LMR_IsCameraOpen();
}
LMR_API int16_t LMR_CALL OpenCamera(int16_t port, long baudRate) {
    return LMR_OpenCamera(port, baudRate);
}
LMR_API int16_t LMR_CALL ProtectPicture(int16_t picture, int16_t protect) {
    return LMR_ProtectPicture(picture, protect);
}
LMR_API int16_t LMR_CALL SetCameraInfo(tagCAMERAINFO* info) {
    return LMR_SetCameraInfo(info);
}
LMR_API int16_t LMR_CALL SetPicture_File(const char* fileName, ProgressCallback progress) {
    return LMR_SetPicture_File(fileName, progress);
}
LMR_API int16_t LMR_CALL SetPicture_Memory(void* block, ProgressCallback progress) {
    return LMR_SetPicture_Memory(block, progress);
}
// The argument arrives as the mode of LMR_TakePicture, not as the number of a stored picture.
LMR_API int16_t LMR_CALL TakePicture(int16_t picture) {
    return LMR_TakePicture(picture);
}

#endif
