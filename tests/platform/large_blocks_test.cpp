#include "platform/large_blocks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Below and above the large-page size and not a multiple of it.
const std::size_t kSizes[] = {1,
                              4096,
                              (std::size_t{2} << 20) - 1,
                              std::size_t{2} << 20,
                              (std::size_t{5} << 20) + 12345,
                              std::size_t{24} << 20};

// Every size comes back zeroed and whole, also where the memory was used
// before.
TEST(LargeBlocks, AreZeroedAtEverySize) {
    const auto& sizes = kSizes;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t bytes : sizes) {
            SCOPED_TRACE(bytes);
            auto* block = static_cast<unsigned char*>(lmr::platform::AllocateZeroedBlock(bytes));
            ASSERT_NE(block, nullptr);
            std::size_t nonzero = 0;
            for (std::size_t i = 0; i < bytes; ++i) nonzero += block[i] != 0;
            EXPECT_EQ(nonzero, 0u);
            // Dirty it, so that the next round may be given this memory again.
            std::memset(block, 0xA5, bytes);
            std::free(block);
        }
    }
}

// A work block holds every byte asked for (the sanitizer build sees a short
// one) and gives back what was written.
TEST(LargeBlocks, WorkBlocksHoldEveryByte) {
    for (std::size_t bytes : kSizes) {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<unsigned char*>(lmr::platform::AllocateWorkBlock(bytes));
        ASSERT_NE(block, nullptr);
        for (std::size_t i = 0; i < bytes; ++i) block[i] = static_cast<unsigned char>(i * 31 + 7);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            wrong += block[i] != static_cast<unsigned char>(i * 31 + 7);
        EXPECT_EQ(wrong, 0u);
        std::free(block);
    }
}

}  // namespace
