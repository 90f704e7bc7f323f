// Camera-type texts and their type numbers.
#ifndef LMR_PICTINFO_CAMERA_TYPES_H
#define LMR_PICTINFO_CAMERA_TYPES_H

// Type numbers returned by GetCameraType.
enum {
    LMR_CAMTYPE_UNKNOWN = 0,
    LMR_CAMTYPE_QA9 = 4,
    LMR_CAMTYPE_QA27 = 8,
    LMR_CAMTYPE_QA31 = 12,
    LMR_CAMTYPE_FUPLOAD = 16,  // a picture prepared on a computer for uploading
    LMR_CAMTYPE_QA48 = 17,
    LMR_CAMTYPE_QA64 = 18,
    LMR_CAMTYPE_QA70 = 19,
    LMR_CAMTYPE_QA57 = 256,
};

// The type number of a camera-type text (the Type key of a picture-information
// block, or the camera's type register): the first table row whose code the
// text begins with, 0 when none matches or the text is null. Only the first
// 64 characters of the text are looked at.
int GetCameraType(const char* text);

#endif
