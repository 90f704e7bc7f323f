// A hostile or broken camera: every byte the host reads comes from the input
// (wrong lengths, endless packets, stray bytes, wrong sequence numbers, 0x15
// to everything, garbage register values and texts). The host opens the
// connection and then runs the commands the first byte selects: counts,
// settings and picture information, a download of picture or thumbnail, an
// upload, the picture-store commands and the settings write.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_feed.h"
#include "link/camera.h"
#include "lumora/globalmem.h"
#include "lumora/lumora.h"

namespace {

void Download(uint8_t how) {
    const int16_t picture = static_cast<int16_t>(how & 3);
    const int16_t thumbnail = (how & 4) ? 1 : 0;
    void* block = reinterpret_cast<void*>(1);
    if (LMR_GetPicture_Memory(picture, thumbnail, &block, nullptr) == LMR_OK) {
        GlobalFree(block);
    } else if (block != nullptr) {
        __builtin_trap();  // a failed download must leave no block behind
    }
}

void Upload() {
    const auto& picture = lmr::fuzz::SamplePicture();
    void* block = GlobalAlloc(GMEM_MOVEABLE, picture.size());
    if (block == nullptr) return;
    std::memcpy(GlobalLock(block), picture.data(), picture.size());
    GlobalUnlock(block);
    (void)LMR_SetPicture_Memory(block, nullptr);
    GlobalFree(block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 8192) return 0;
    const uint8_t commands = data[0];
    const uint8_t how = data[1];
    // Nothing of an earlier input's connection survives into this one.
    CCamera& cam = TheCamera();
    cam.SetPace(-1);
    static_cast<void>(cam.SetBaudRate(19200));
    lmr::fuzz::CFuzzCamera camera(data + 2, size - 2);

    if (LMR_OpenCamera(1, (how & 0x80) ? 0 : 19200) != LMR_OK) return 0;
    if (commands & 0x01) {
        (void)LMR_GetNumberPicturesTaken();
        (void)LMR_GetNumberPicturesRemaining();
    }
    if (commands & 0x02) {
        tagCAMERAINFO info{};
        info.nSize = (how & 0x40) ? 92 : 90;
        if (LMR_GetCameraInfo(&info) == LMR_OK && (commands & 0x80)) (void)LMR_SetCameraInfo(&info);
        tagCONNECTIONINFO connection{};
        connection.nSize = sizeof connection;
        (void)LMR_GetConnectionInfo(&connection);
    }
    if (commands & 0x04) {
        tagPICTUREINFO info{};
        info.nSize = 72;
        (void)LMR_GetPictureInformation(static_cast<int16_t>(1 + (how & 1)), &info);
    }
    if (commands & 0x08) Download(how);
    if (commands & 0x10) Upload();
    if (commands & 0x20) {
        (void)LMR_TakePicture(how & 0x20 ? 1 : 0);
        (void)LMR_ProtectPicture(1, 1);
        (void)LMR_ErasePicture(1);
    }
    if (commands & 0x40) (void)LMR_EraseAllPictures();
    (void)LMR_CloseCamera();
    return 0;
}
