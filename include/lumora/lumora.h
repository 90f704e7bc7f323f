/*
 * Lumora camera library: the public interface.
 *
 * A host works with a digital still camera on a serial port through these
 * functions: connect, read and change settings, take, erase and protect
 * pictures, download and upload them; and, without a camera, read picture
 * information, convert JPEG pictures to bitmaps and turn them losslessly.
 *
 * Every function returns a 16-bit signed status: LMR_OK (1) for success and a
 * negative ReturnCode for each kind of failure. LMR_IsCameraOpen and the two
 * picture counts return a value of their own (see each declaration).
 * Memory blocks crossing the interface are movable global memory handles
 * (HGLOBAL); on POSIX the functions to make and free them are declared in
 * <lumora/globalmem.h>.
 */
#ifndef LUMORA_LUMORA_H
#define LUMORA_LUMORA_H

#include <stddef.h>
#include <stdint.h>

/* clang-format off */
#if defined(_WIN32)
/* The module-definition file is the one list of what the DLL exports; code
 * linked with the library's parts directly (LMR_STATIC) imports nothing. */
#  if defined(LMR_BUILDING_LIBRARY) || defined(LMR_STATIC)
#    define LMR_API
#  else
#    define LMR_API __declspec(dllimport)
#  endif
#  define LMR_CALL __cdecl
#else
#  if defined(LMR_BUILDING_LIBRARY)
#    define LMR_API __attribute__((visibility("default")))
#  else
#    define LMR_API
#  endif
#  define LMR_CALL
#endif
/* clang-format on */

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes. */
typedef int16_t ReturnCode;
enum {
    LMR_OK = 1,
    LMR_ERR_COUNT_UNREADABLE = -1,
    LMR_ERR_NO_RESPONSE = -10,
    LMR_ERR_BAD_PICTURE = -11,
    LMR_ERR_NOT_OPEN = -12,
    LMR_ERR_OPEN_FAILED = -13,
    LMR_ERR_TAKE_FAILED = -15,
    LMR_ERR_ERASE_FAILED = -16,
    LMR_ERR_GET_SETTING2 = -17,
    LMR_ERR_SET_SETTING2 = -18,
    LMR_ERR_GET_SETTING22 = -19,
    LMR_ERR_SET_SETTING22 = -20,
    LMR_ERR_SET_SETTING1 = -22,
    LMR_ERR_SET_SETTING33 = -24,
    LMR_ERR_SET_SETTING3 = -26,
    LMR_ERR_SET_SETTING7 = -28,
    LMR_ERR_SET_SETTING6 = -30,
    LMR_ERR_GET_SETTING26 = -31,
    LMR_ERR_GET_CAMERA_TYPE = -32,
    LMR_ERR_DOWNLOAD_FAILED = -33,
    LMR_ERR_CONVERT_FAILED = -35,
    LMR_ERR_UPLOAD_FAILED = -36,
    LMR_ERR_LCD_MODE = -38,
    LMR_ERR_GET_SETTING71 = -39,
    LMR_ERR_SET_SETTING71 = -40,
    LMR_ERR_FILE_OPEN = -101,
    LMR_ERR_ROTATE_TARGET = -102,
    LMR_ERR_FILE_INFO = -106,
    LMR_ERR_ROTATE_FAILED = -107,
    LMR_ERR_NULL_ARGUMENT = -200,
    LMR_ERR_NO_ROOM = -201,
    LMR_ERR_ALLOC = -202,
    LMR_ERR_LOCK = -203,
    LMR_ERR_PROTECT_FAILED = -300,
    LMR_ERR_BAD_STRUCT = -301,
    LMR_ERR_PICTURE_INFO = -302,
    LMR_ERR_COUNT_FAILED = -303
};

/* Receives a percentage from 0 to 100 while a long operation runs. */
typedef void(LMR_CALL* ProgressCallback)(int16_t percent);

/* Filled by LMR_GetConnectionInfo. */
typedef struct tagCONNECTIONINFO {
    int16_t nSize;     /* set by the caller; not examined */
    int16_t nPort;     /* 1 for COM1 up to 9 for COM9 */
    int32_t lBaudRate; /* line speed in baud */
} tagCONNECTIONINFO;

/* Camera settings and counts. A field holding -1 (a text field holding
 * "__CamIgnore") is neither read nor written. nSize is 90 or 92; 92
 * enables nSetting71. */
typedef struct tagCAMERAINFO {
    int16_t nSize;
    int16_t nSetting16;
    int16_t nSetting1;
    int16_t nSetting7;
    int32_t lSetting3;
    int16_t nSetting33;
    int16_t nSetting6;
    int32_t lSetting2;
    char szSetting22[32];
    char szSetting26[32];
    int16_t nCameraClass;
    int16_t nPicturesTaken;
    int16_t nPicturesRemaining;
    int16_t nSetting71; /* only when nSize is 92 */
} tagCAMERAINFO;

/* Picture information of a picture in the camera or a file on disk, as the
 * camera wrote it into the picture's block; 0 where the block gives nothing.
 * nSize 72 enables nRotation. */
typedef struct tagPICTUREINFO {
    int16_t nSize;
    /* Seconds since 1970-01-01 00:00:00 of the camera's own clock, which knows
     * no time zone (read it with gmtime to see what the clock showed); an
     * unsigned count kept in 32 bits. 0: not recorded. */
    int32_t lTimeDate;
    /* Exposure time as the denominator of a second: 60 is 1/60 s. */
    int32_t lShutter;
    /* The camera's flash mode when the picture was taken (its setting6); 0
     * is the camera's default. Passed on as the camera wrote it. */
    int16_t nFlash;
    /* Nonzero when taken in macro (close-up) mode, 0 when not. */
    int16_t nMacro;
    /* Nonzero when the picture is protected from erasing, 0 when not. */
    int16_t nProtect;
    /* The camera's colour mode (its setting7); 0 is the camera's default. */
    int16_t nColorMode;
    char szID[32];   /* the picture's id: ISO 8859-1 text, NUL-terminated */
    int32_t lWidth;  /* pixels, as the picture stands after any turn */
    int32_t lHeight; /* pixels */
    int16_t nXDpi;   /* dots per inch */
    int16_t nYDpi;
    int16_t nThumbWidth; /* pixels */
    int16_t nThumbHeight;
    /* Degrees the picture was turned counter-clockwise on a computer since
     * the camera took it: 0, 90, 180 or 270. Only when nSize is 72. */
    int16_t nRotation;
} tagPICTUREINFO;

#define LMR_CAMERAINFO_SIZE_SHORT 90
#define LMR_CAMERAINFO_SIZE 92
#define LMR_PICTUREINFO_SIZE 72

/* Every call runs to its end on the calling thread, and a ProgressCallback
 * is called on that thread from within the call it was given to. The host
 * calls the library from one thread at a time. A camera function first checks
 * the connection: none open gives LMR_ERR_NOT_OPEN; a camera that does not
 * answer is reconnected once on the same port and speed, and
 * LMR_ERR_NO_RESPONSE is returned when that fails. A failed call leaves an
 * open connection open, except a failed reconnection. Picture numbers count
 * from 1 to LMR_GetNumberPicturesTaken() by position: erasing a picture
 * renumbers those after it one down. */

/* Connection. */
/* Ports: COM1 to COM9. On Windows they are the system's COM1 to COM9. On
 * POSIX, COMn opens the device that the environment variable LMR_COMn names
 * (LMR_COM2=/dev/ttyUSB0), else /dev/ttyS<n-1>; the variable is read at each
 * open. Line speeds: 19200, 38400, 57600, 115200 and 230400 baud (9600 when
 * asked for). */
/* Opens the camera on COM`port` (1 to 9; 0 searches COM1 to COM9) at
 * `baudRate` (0 finds the fastest speed both ends take). Blocks for up to a
 * few seconds for each port and speed tried. LMR_ERR_OPEN_FAILED when a
 * connection is already open, the port is negative or no camera answered. */
LMR_API int16_t LMR_CALL LMR_OpenCamera(int16_t port, long baudRate);
/* Closes the connection (setting LCD mode 0 first if it was set to 1);
 * LMR_ERR_NOT_OPEN when none is open. */
LMR_API int16_t LMR_CALL LMR_CloseCamera(void);
LMR_API int16_t LMR_CALL LMR_IsCameraOpen(void); /* 1 open, 0 not; never fails */
/* Fills nPort and lBaudRate of the open connection; LMR_ERR_BAD_STRUCT for a
 * null record. nSize is not examined. */
LMR_API int16_t LMR_CALL LMR_GetConnectionInfo(tagCONNECTIONINFO* info);

/* Picture store. The counts return the count itself (0 or more), or
 * LMR_ERR_COUNT_UNREADABLE (-1) or a connection failure. */
LMR_API int16_t LMR_CALL LMR_GetNumberPicturesTaken(void);
LMR_API int16_t LMR_CALL LMR_GetNumberPicturesRemaining(void);
/* Takes a picture: mode 0 stores it as the last picture; another mode holds
 * it as picture 0 until the connection closes. Waits up to 30 s for the
 * camera; LMR_ERR_TAKE_FAILED when it refuses or stays busy. */
LMR_API int16_t LMR_CALL LMR_TakePicture(int16_t mode);
/* Erases one picture; the pictures after it move down by one.
 * LMR_ERR_BAD_PICTURE for a number out of range, LMR_ERR_ERASE_FAILED when
 * the camera keeps it (a protected picture) or stays busy. Waits up to 30 s
 * for the camera. */
LMR_API int16_t LMR_CALL LMR_ErasePicture(int16_t picture);
/* Erases every picture that is not protected; LMR_ERR_ERASE_FAILED when
 * there is none or nothing was erased. Waits up to 30 s for the camera. */
LMR_API int16_t LMR_CALL LMR_EraseAllPictures(void);
/* Protects a picture from erasing (protect 1) or releases it (0).
 * LMR_ERR_BAD_PICTURE, LMR_ERR_PROTECT_FAILED or LMR_ERR_ERASE_FAILED
 * (the camera stayed busy). */
LMR_API int16_t LMR_CALL LMR_ProtectPicture(int16_t picture, int16_t protect);
/* LCD mode 0 or 1; LMR_ERR_LCD_MODE for another mode or a refusal. */
LMR_API int16_t LMR_CALL LMR_SetLCDMode(int16_t mode);

/* Settings. A field holding -1 (a text holding "__CamIgnore") is left alone:
 * neither read nor written. LMR_GetCameraInfo stops at the first failing
 * read of register 2, 22, 26, 27 or 71; LMR_SetCameraInfo writes every
 * requested field and returns the code of the last one that failed. Both give
 * LMR_ERR_BAD_STRUCT for a null record; LMR_SetCameraInfo also for an nSize
 * other than 90 and 92. */
LMR_API int16_t LMR_CALL LMR_GetCameraInfo(tagCAMERAINFO* info);
LMR_API int16_t LMR_CALL LMR_SetCameraInfo(tagCAMERAINFO* info);

/* Download and upload. A block returned through *block is a new, unlocked,
 * movable global block owned by the caller (free it with GlobalFree); a block
 * passed in stays the caller's and is left unlocked. */
/* Downloads picture `picture` (thumbnail 0) or its thumbnail (1) into
 * fileName or a new block, reporting progress; blocks for as long as the
 * transfer takes at the line speed. Tries three times; LMR_ERR_BAD_PICTURE,
 * LMR_ERR_DOWNLOAD_FAILED, LMR_ERR_NULL_ARGUMENT for a null name or block
 * pointer. */
LMR_API int16_t LMR_CALL LMR_GetPicture_File(int16_t picture, int16_t thumbnail,
                                             const char* fileName, ProgressCallback progress);
LMR_API int16_t LMR_CALL LMR_GetPicture_Memory(int16_t picture, int16_t thumbnail, void** block,
                                               ProgressCallback progress);
/* Uploads a JPEG picture taken by a camera of the connected kind, turning a
 * picture turned on the computer back first. LMR_ERR_UPLOAD_FAILED for a picture the camera cannot
 * take or a failed transfer, LMR_ERR_NO_ROOM when the camera is full, LMR_ERR_FILE_OPEN for a file
 * that cannot be read. */
LMR_API int16_t LMR_CALL LMR_SetPicture_File(const char* fileName, ProgressCallback progress);
LMR_API int16_t LMR_CALL LMR_SetPicture_Memory(void* block, ProgressCallback progress);

/* Picture information. nSize 72 also fills nRotation. */
/* Reads the picture information of a picture in the camera (waits up to
 * 30 s for it to be ready); LMR_ERR_BAD_PICTURE, LMR_ERR_PICTURE_INFO. */
LMR_API int16_t LMR_CALL LMR_GetPictureInformation(int16_t picture, tagPICTUREINFO* info);
/* Reads the picture information of a file; no camera needed.
 * LMR_ERR_FILE_INFO when the file holds none. */
LMR_API int16_t LMR_CALL LMR_GetFileInformation(const char* fileName, tagPICTUREINFO* info);

/* Picture tools (no camera needed). */
/* JPEG picture to a 24-bit Windows bitmap, into a file or a new block;
 * LMR_ERR_CONVERT_FAILED, LMR_ERR_ALLOC, LMR_ERR_LOCK. */
LMR_API int16_t LMR_CALL LMR_Convert_File(const char* source, const char* target,
                                          ProgressCallback progress);
LMR_API int16_t LMR_CALL LMR_Convert_Memory(void* source, void** target, ProgressCallback progress);
/* Turns a JPEG picture losslessly by `degrees` (0, 90 counter-clockwise,
 * 180, 270), with its thumbnail and picture information; in place when
 * newFileName is null. LMR_ERR_FILE_OPEN, LMR_ERR_ROTATE_TARGET,
 * LMR_ERR_FILE_INFO, LMR_ERR_ROTATE_FAILED. */
LMR_API int16_t LMR_CALL LMR_RotateFile(const char* fileName, const char* newFileName,
                                        int16_t degrees, ProgressCallback progress);

/* Interface version: stores 1 and 20 (1.20); LMR_ERR_NULL_ARGUMENT and
 * nothing stored when either pointer is null. */
LMR_API int16_t LMR_CALL LMR_GetAPIVersion(int16_t* major, int16_t* minor);
/* Ignores its arguments and returns LMR_OK; needs no connection. */
LMR_API int16_t LMR_CALL LMR_Internal1(int32_t a, int32_t b, int32_t c, int32_t d);

#ifdef __cplusplus
} /* extern "C" */

/* The same functions under their names without the prefix, for C++ hosts;
 * not in the 64-bit DLL, whose hosts never knew them. */
#if !defined(_WIN64)
#define LMR_HAS_ALIASES 1
LMR_API int16_t LMR_CALL CloseCamera();
LMR_API int16_t LMR_CALL Convert_File(const char* source, const char* target,
                                      ProgressCallback progress);
LMR_API int16_t LMR_CALL Convert_Memory(void* source, void** target, ProgressCallback progress);
LMR_API int16_t LMR_CALL EraseAllPictures();
LMR_API int16_t LMR_CALL ErasePicture(int16_t picture);
LMR_API int16_t LMR_CALL GetAPIVersion(int16_t* major, int16_t* minor);
LMR_API int16_t LMR_CALL GetCameraInfo(tagCAMERAINFO* info);
LMR_API int16_t LMR_CALL GetConnectionInfo(tagCONNECTIONINFO* info);
LMR_API int16_t LMR_CALL GetFileInformation(const char* fileName, tagPICTUREINFO* info);
LMR_API int16_t LMR_CALL GetNumberPicturesRemaining();
LMR_API int16_t LMR_CALL GetNumberPicturesTaken();
LMR_API int16_t LMR_CALL GetPictureInformation(int16_t picture, tagPICTUREINFO* info);
LMR_API int16_t LMR_CALL GetPicture_File(int16_t picture, int16_t thumbnail, const char* fileName,
                                         ProgressCallback progress);
LMR_API int16_t LMR_CALL GetPicture_Memory(int16_t picture, int16_t thumbnail, void** block,
                                           ProgressCallback progress);
LMR_API int16_t LMR_CALL IsCameraOpen();
LMR_API int16_t LMR_CALL OpenCamera(int16_t port, long baudRate);
LMR_API int16_t LMR_CALL ProtectPicture(int16_t picture, int16_t protect);
LMR_API int16_t LMR_CALL SetCameraInfo(tagCAMERAINFO* info);
LMR_API int16_t LMR_CALL SetPicture_File(const char* fileName, ProgressCallback progress);
LMR_API int16_t LMR_CALL SetPicture_Memory(void* block, ProgressCallback progress);
LMR_API int16_t LMR_CALL TakePicture(int16_t picture);
#endif
#endif

/* Record layouts are part of the interface: the same on every platform. */
#ifdef __cplusplus
#define LMR_STATIC_ASSERT static_assert
#else
#define LMR_STATIC_ASSERT _Static_assert
#endif
LMR_STATIC_ASSERT(sizeof(tagCONNECTIONINFO) == 8, "tagCONNECTIONINFO is 8 bytes");
LMR_STATIC_ASSERT(offsetof(tagCONNECTIONINFO, nPort) == 2, "nPort at 2");
LMR_STATIC_ASSERT(offsetof(tagCONNECTIONINFO, lBaudRate) == 4, "lBaudRate at 4");

LMR_STATIC_ASSERT(sizeof(tagCAMERAINFO) == 92, "tagCAMERAINFO is 92 bytes");
LMR_STATIC_ASSERT(offsetof(tagCAMERAINFO, nSetting16) == 2, "nSetting16 at 2");
LMR_STATIC_ASSERT(offsetof(tagCAMERAINFO, nSetting1) == 4, "nSetting1 at 4");
LMR_STATIC_ASSERT(offsetof(tagCAMERAINFO, nSetting7) == 6, "nSetting7 at 6");
LMR_STATIC_ASSERT(offsetof(tagCAMERAINFO, lSetting3) == 8, "lSetting3 at 8");
LMR_STATIC_ASSERT(offsetof(tagCAMERAINFO, nSetting33) == 12, "nSetting33 at 12");
LMR_STATIC_ASSERT(offsetof(tagCAMERAINFO, nSetting6) == 14, "nSetting6 at 14");
LMR_STATIC_ASSERT(offsetof(tagCAMERAINFO, lSetting2) == 16, "lSetting2 at 16");
LMR_STATIC_ASSERT(offsetof(tagCAMERAINFO, szSetting22) == 20, "szSetting22 at 20");
LMR_STATIC_ASSERT(offsetof(tagCAMERAINFO, szSetting26) == 52, "szSetting26 at 52");
LMR_STATIC_ASSERT(offsetof(tagCAMERAINFO, nCameraClass) == 84, "nCameraClass at 84");
LMR_STATIC_ASSERT(offsetof(tagCAMERAINFO, nPicturesTaken) == 86, "nPicturesTaken at 86");
LMR_STATIC_ASSERT(offsetof(tagCAMERAINFO, nPicturesRemaining) == 88, "nPicturesRemaining at 88");
LMR_STATIC_ASSERT(offsetof(tagCAMERAINFO, nSetting71) == 90,
                  "nSetting71 at 90: the short form ends here");

LMR_STATIC_ASSERT(sizeof(tagPICTUREINFO) == 72, "tagPICTUREINFO is 72 bytes");
LMR_STATIC_ASSERT(offsetof(tagPICTUREINFO, lTimeDate) == 4, "lTimeDate at 4");
LMR_STATIC_ASSERT(offsetof(tagPICTUREINFO, lShutter) == 8, "lShutter at 8");
LMR_STATIC_ASSERT(offsetof(tagPICTUREINFO, nFlash) == 12, "nFlash at 12");
LMR_STATIC_ASSERT(offsetof(tagPICTUREINFO, nMacro) == 14, "nMacro at 14");
LMR_STATIC_ASSERT(offsetof(tagPICTUREINFO, nProtect) == 16, "nProtect at 16");
LMR_STATIC_ASSERT(offsetof(tagPICTUREINFO, nColorMode) == 18, "nColorMode at 18");
LMR_STATIC_ASSERT(offsetof(tagPICTUREINFO, szID) == 20, "szID at 20");
LMR_STATIC_ASSERT(offsetof(tagPICTUREINFO, lWidth) == 52, "lWidth at 52");
LMR_STATIC_ASSERT(offsetof(tagPICTUREINFO, lHeight) == 56, "lHeight at 56");
LMR_STATIC_ASSERT(offsetof(tagPICTUREINFO, nXDpi) == 60, "nXDpi at 60");
LMR_STATIC_ASSERT(offsetof(tagPICTUREINFO, nYDpi) == 62, "nYDpi at 62");
LMR_STATIC_ASSERT(offsetof(tagPICTUREINFO, nThumbWidth) == 64, "nThumbWidth at 64");
LMR_STATIC_ASSERT(offsetof(tagPICTUREINFO, nThumbHeight) == 66, "nThumbHeight at 66");
LMR_STATIC_ASSERT(offsetof(tagPICTUREINFO, nRotation) == 68, "nRotation at 68");

#endif /* LUMORA_LUMORA_H */
