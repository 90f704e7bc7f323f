// Hostile files through LMR_SetPicture_File and LMR_SetPicture_Memory, to a
// camera that accepts everything: the picture-information parse, the camera
// type check, the copy and the turn back of a "rotated" picture, and the
// stream. The file is written to a scratch folder the target works in.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_feed.h"
#include "link/camera.h"
#include "lumora/globalmem.h"
#include "lumora/lumora.h"

namespace {

// A camera that takes everything: awake, room for pictures, a "QA64" type,
// every packet acknowledged, the store command completed at once.
std::vector<uint8_t> DataPacket(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> packet = {0x03, 0, static_cast<uint8_t>(data.size()),
                                   static_cast<uint8_t>(data.size() >> 8)};
    packet.insert(packet.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t b : data) sum += b;
    packet.push_back(static_cast<uint8_t>(sum));
    packet.push_back(static_cast<uint8_t>(sum >> 8));
    return packet;
}

std::vector<uint8_t> Answer(const uint8_t* w, size_t n) {
    if (n == 1) {
        if (w[0] == 0x00) return {0x15};  // the wake-up byte
        if (w[0] == 0x18) return {0x06};
        return {};  // acknowledgements of our data packets
    }
    if (n >= 6 && w[0] == 0x1B && w[1] == 0x43) {
        const uint8_t type = w[4], reg = w[5];
        if (type == 1) {
            const uint8_t value = reg == 11 ? 7 : 1;  // room; ready; everything else 1
            return DataPacket({value, 0, 0, 0});
        }
        if (type == 4 && reg == 27) {
            std::vector<uint8_t> text(64, 0);
            std::memcpy(text.data(), "QA64", 4);
            return DataPacket(text);
        }
        if (type == 2 && reg == 11) return {0x06, 0x05};  // stored at once
    }
    return {0x06};
}

char scratch[] = "/tmp/lmr-fuzz-upload-XXXXXX";

// Every input leaves the folder empty; the run removes it when it ends.
void RemoveScratchFolder() {
    rmdir(scratch);
}

std::string ScratchFolder() {
    const char* dir = mkdtemp(scratch);
    if (dir == nullptr) std::abort();
    if (chdir(dir) != 0) std::abort();  // the turn-back copy goes beside us
    std::atexit(RemoveScratchFolder);
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    static const std::string folder = ScratchFolder();
    const bool memory = (data[0] & 1) != 0;
    ++data;
    --size;

    CCamera& cam = TheCamera();
    cam.SetPace(-1);
    static_cast<void>(cam.SetBaudRate(19200));
    lmr::fuzz::CFuzzCamera camera(&Answer);
    if (LMR_OpenCamera(1, 19200) != LMR_OK) return 0;
    if (memory) {
        void* block = GlobalAlloc(GMEM_MOVEABLE, size);
        if (block != nullptr) {
            if (size > 0) std::memcpy(GlobalLock(block), data, size);
            GlobalUnlock(block);
            (void)LMR_SetPicture_Memory(block, nullptr);
            GlobalFree(block);
        }
    } else {
        const std::string name = folder + "/picture.jpg";
        FILE* f = std::fopen(name.c_str(), "wb");
        if (f == nullptr) std::abort();
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
        (void)LMR_SetPicture_File(name.c_str(), nullptr);
        std::remove(name.c_str());
    }
    (void)LMR_CloseCamera();
    // The turn-back copy never outlives the call.
    if (access("~~LumoraTmp.###", F_OK) == 0) __builtin_trap();
    return 0;
}
