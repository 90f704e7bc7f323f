// Exports whose bodies are not built yet. None of them claims success: a
// camera function finds no connection, a file function fails.
#include "lumora/lumora.h"

extern "C" {

LMR_API int16_t LMR_CALL LMR_OpenCamera(int16_t, long) { return LMR_ERR_OPEN_FAILED; }
LMR_API int16_t LMR_CALL LMR_CloseCamera() { return LMR_ERR_NOT_OPEN; }
LMR_API int16_t LMR_CALL LMR_IsCameraOpen() { return 0; }
LMR_API int16_t LMR_CALL LMR_GetConnectionInfo(tagCONNECTIONINFO*) { return LMR_ERR_NOT_OPEN; }
LMR_API int16_t LMR_CALL LMR_GetNumberPicturesTaken() { return LMR_ERR_NOT_OPEN; }
LMR_API int16_t LMR_CALL LMR_GetNumberPicturesRemaining() { return LMR_ERR_NOT_OPEN; }
LMR_API int16_t LMR_CALL LMR_TakePicture(int16_t) { return LMR_ERR_NOT_OPEN; }
LMR_API int16_t LMR_CALL LMR_ErasePicture(int16_t) { return LMR_ERR_NOT_OPEN; }
LMR_API int16_t LMR_CALL LMR_EraseAllPictures() { return LMR_ERR_NOT_OPEN; }
LMR_API int16_t LMR_CALL LMR_ProtectPicture(int16_t, int16_t) { return LMR_ERR_NOT_OPEN; }
LMR_API int16_t LMR_CALL LMR_SetLCDMode(int16_t) { return LMR_ERR_NOT_OPEN; }
LMR_API int16_t LMR_CALL LMR_GetCameraInfo(tagCAMERAINFO*) { return LMR_ERR_NOT_OPEN; }
LMR_API int16_t LMR_CALL LMR_SetCameraInfo(tagCAMERAINFO*) { return LMR_ERR_NOT_OPEN; }
LMR_API int16_t LMR_CALL LMR_GetPicture_File(int16_t, int16_t, const char* fileName,
                                              ProgressCallback) {
    return fileName == nullptr ? LMR_ERR_NULL_ARGUMENT : LMR_ERR_NOT_OPEN;
}
LMR_API int16_t LMR_CALL LMR_GetPicture_Memory(int16_t, int16_t, void** block, ProgressCallback) {
    return block == nullptr ? LMR_ERR_NULL_ARGUMENT : LMR_ERR_NOT_OPEN;
}
LMR_API int16_t LMR_CALL LMR_SetPicture_File(const char*, ProgressCallback) {
    return LMR_ERR_FILE_OPEN;
}
LMR_API int16_t LMR_CALL LMR_SetPicture_Memory(void* block, ProgressCallback) {
    return block == nullptr ? LMR_ERR_NULL_ARGUMENT : LMR_ERR_NOT_OPEN;
}
LMR_API int16_t LMR_CALL LMR_GetPictureInformation(int16_t, tagPICTUREINFO*) {
    return LMR_ERR_NOT_OPEN;
}
LMR_API int16_t LMR_CALL LMR_GetFileInformation(const char*, tagPICTUREINFO*) {
    return LMR_ERR_FILE_INFO;
}
LMR_API int16_t LMR_CALL LMR_Convert_File(const char*, const char*, ProgressCallback) {
    return LMR_ERR_CONVERT_FAILED;
}
LMR_API int16_t LMR_CALL LMR_Convert_Memory(void*, void** target, ProgressCallback) {
    return target == nullptr ? LMR_ERR_NULL_ARGUMENT : LMR_ERR_CONVERT_FAILED;
}
LMR_API int16_t LMR_CALL LMR_RotateFile(const char*, const char*, int16_t, ProgressCallback) {
    return LMR_ERR_FILE_OPEN;
}

}  // extern "C"
