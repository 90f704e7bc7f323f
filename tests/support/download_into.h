// One download as a host makes it, into a file or into a new memory block:
// what the library returned and, when it succeeded, the bytes it handed over.
// A failed download must leave neither a file nor a block behind.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "lumora/globalmem.h"
#include "lumora/lumora.h"

namespace download_into {

inline int16_t Download(int16_t picture, int16_t thumbnail, bool toMemory,
                        const std::filesystem::path& file, std::vector<uint8_t>* got) {
    if (toMemory) {
        void* block = reinterpret_cast<void*>(0x1);
        const int16_t r = LMR_GetPicture_Memory(picture, thumbnail, &block, nullptr);
        if (r != LMR_OK) {
            EXPECT_EQ(block, nullptr) << "a block left by a failed download";
            return r;
        }
        const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
        got->assign(bytes, bytes + GlobalSize(block));
        GlobalUnlock(block);
        GlobalFree(block);
        return r;
    }
    const int16_t r = LMR_GetPicture_File(picture, thumbnail, file.string().c_str(), nullptr);
    if (r != LMR_OK) {
        EXPECT_FALSE(std::filesystem::exists(file)) << "a partial file";
        return r;
    }
    std::ifstream in(file, std::ios::binary);
    got->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
}

}  // namespace download_into
