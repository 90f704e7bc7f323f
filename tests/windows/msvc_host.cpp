// A host as Microsoft's compiler builds it: compiled for i686-pc-windows-msvc
// and linked through lumora.lib, it calls every alias under its decorated
// name and the LMR_ function it stands for, in states that need no camera.
// No C runtime: the exit code tells the result, 120 (the interface version
// 1.20) when every pair agreed, else 1000 + the number of the first pair
// that did not.
#include "lumora/lumora.h"

namespace {

const char kMissing[] = "lmr-msvc-host-missing.jpg";
const char kTarget[] = "lmr-msvc-host-target.bmp";

int Compare() {
    int16_t major = 0, minor = 0, major2 = 0, minor2 = 0;
    tagCAMERAINFO camera = {};
    camera.nSize = LMR_CAMERAINFO_SIZE;
    tagCONNECTIONINFO connection = {};
    connection.nSize = sizeof connection;
    tagPICTUREINFO picture = {};
    picture.nSize = LMR_PICTUREINFO_SIZE;
    void* block = nullptr;
    const struct {
        int16_t nAlias, nFunction;
    } pairs[] = {
        {CloseCamera(), LMR_CloseCamera()},
        {Convert_File(kMissing, kTarget, nullptr), LMR_Convert_File(kMissing, kTarget, nullptr)},
        {Convert_Memory(nullptr, &block, nullptr), LMR_Convert_Memory(nullptr, &block, nullptr)},
        {EraseAllPictures(), LMR_EraseAllPictures()},
        {ErasePicture(1), LMR_ErasePicture(1)},
        {GetAPIVersion(&major, &minor), LMR_GetAPIVersion(&major2, &minor2)},
        {GetCameraInfo(&camera), LMR_GetCameraInfo(&camera)},
        {GetConnectionInfo(&connection), LMR_GetConnectionInfo(&connection)},
        {GetFileInformation(kMissing, &picture), LMR_GetFileInformation(kMissing, &picture)},
        {GetNumberPicturesRemaining(), LMR_GetNumberPicturesRemaining()},
        {GetNumberPicturesTaken(), LMR_GetNumberPicturesTaken()},
        {GetPictureInformation(1, &picture), LMR_GetPictureInformation(1, &picture)},
        {GetPicture_File(1, 0, nullptr, nullptr), LMR_GetPicture_File(1, 0, nullptr, nullptr)},
        {GetPicture_Memory(1, 0, &block, nullptr), LMR_GetPicture_Memory(1, 0, &block, nullptr)},
        {IsCameraOpen(), LMR_IsCameraOpen()},
        {OpenCamera(-1, 0), LMR_OpenCamera(-1, 0)},
        {ProtectPicture(1, 1), LMR_ProtectPicture(1, 1)},
        {SetCameraInfo(&camera), LMR_SetCameraInfo(&camera)},
        {SetPicture_File(kMissing, nullptr), LMR_SetPicture_File(kMissing, nullptr)},
        {SetPicture_Memory(nullptr, nullptr), LMR_SetPicture_Memory(nullptr, nullptr)},
        {TakePicture(0), LMR_TakePicture(0)},
    };
    int n = 0;
    for (const auto& pair : pairs) {
        ++n;
        if (pair.nAlias != pair.nFunction) return 1000 + n;
    }
    if (major != major2 || minor != minor2) return 1000 + 6;
    return major * 100 + minor;
}

}  // namespace

extern "C" int __cdecl lmr_msvc_host_entry() {
    return Compare();
}
