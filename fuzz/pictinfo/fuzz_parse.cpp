// Picture-information parsing of arbitrary streams and block bodies. Every
// input lies in a buffer of exactly its size, so a read past it is caught.
#include <cstdint>
#include <cstring>
#include <memory>

#include "io/memory_data.h"
#include "pictinfo/camera_image_info.h"

namespace {

void ParseStream(const uint8_t* data, size_t size) {
    auto copy = std::make_unique<uint8_t[]>(size);
    if (size) std::memcpy(copy.get(), data, size);
    CMemoryData source(copy.get(), static_cast<int32_t>(size));
    CCameraImageInfo info;
    if (info.Parse_i(&source) == 1 && (info.CameraType[63] != 0 || info.szID[31] != 0))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    ParseStream(data, size);

    // The same bytes as the body of the first segment, so that mutations
    // reach the block parser at once.
    if (size <= 0xFFFF - 2) {
        auto stream = std::make_unique<uint8_t[]>(size + 6);
        const uint8_t head[] = {0xFF,
                                0xD8,
                                0xFF,
                                0xEC,
                                static_cast<uint8_t>((size + 2) >> 8),
                                static_cast<uint8_t>(size + 2)};
        std::memcpy(stream.get(), head, sizeof head);
        if (size) std::memcpy(stream.get() + 6, data, size);
        ParseStream(stream.get(), size + 6);
    }

    if (size > 0) {
        auto text = std::make_unique<char[]>(size);
        std::memcpy(text.get(), data, size);
        CCameraImageInfo info;
        info.ParseCommon_i(text.get(), text.get() + size);
    }
    return 0;
}
