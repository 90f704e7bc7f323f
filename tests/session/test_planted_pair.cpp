// Two changes inside one data packet that cancel in its 16-bit sum (one bit
// set in one byte, the same bit cleared in another), on an otherwise clean
// line: the packet sum cannot see them, so only the checks of the picture
// itself stand between them and a wrong picture reported as downloaded.
// The figures printed here are the residual rate the guide gives.
#include <random>

#include "lumora/globalmem.h"
#include "lumora/tool_options.h"
#include "session_fixture.h"

namespace session {
namespace {

class PlantedPairTest : public SessionTest {
  protected:
    struct Outcome {
        int identical = 0;
        int wrong = 0;  // reported as downloaded, and not the camera's bytes
        int failed = 0;
    };
    // Each trial plants one pair in a data packet of one picture, chosen
    // with the seed.
    Outcome Run(int trials, bool verify, uint64_t seed) {
        CameraConfig config;
        config.nDataPacketSize = 2048;
        CPictureStore store;
        for (uint32_t i = 1; i <= 4; ++i) store.Add(MakePicture(i, 640, 480));
        StartOpen(config, std::move(store), 115200);
        rig->model.Faults().SetSeed(seed);
        lmr_set_download_verify(verify ? 1 : 0);
        std::mt19937_64 rng(seed);
        Outcome out;
        for (int t = 0; t < trials; ++t) {
            const int16_t n = static_cast<int16_t>(1 + rng() % 4);
            const Bytes& picture = rig->model.Store().Find(n)->picture;
            const uint32_t packets = static_cast<uint32_t>((picture.size() + 2047) / 2048);
            FaultEvent e;
            e.eKind = FaultKind::kPair;
            e.eTrigger = FaultTrigger::kDataPacketOut;
            // The readiness value, the count and the size come first.
            e.nAt = 3 + 1 + static_cast<uint32_t>(rng() % packets);
            rig->model.Faults().Add(e);
            void* block = nullptr;
            if (LMR_GetPicture_Memory(n, 0, &block, nullptr) != LMR_OK) {
                ++out.failed;
                continue;
            }
            const auto* p = static_cast<const uint8_t*>(GlobalLock(block));
            const bool same = Bytes(p, p + GlobalSize(block)) == picture;
            GlobalUnlock(block);
            GlobalFree(block);
            ++(same ? out.identical : out.wrong);
            rig->model.Faults().Clear();
        }
        lmr_set_download_verify(0);
        return out;
    }
};

TEST_F(PlantedPairTest, ThePictureChecksCatchMostPairsAndVerifyingCatchesEvery) {
    const int kTrials = 200;
    const Outcome plain = Run(kTrials, false, 7);
    TearDown();
    const Outcome verified = Run(40, true, 8);
    std::printf("planted pairs, default mode: %d of %d wrong (%d identical, %d failed)\n",
                plain.wrong, kTrials, plain.identical, plain.failed);
    std::printf("planted pairs, verifying: %d of 40 wrong (%d identical, %d failed)\n",
                verified.wrong, verified.identical, verified.failed);
    EXPECT_EQ(verified.wrong, 0);
    EXPECT_EQ(verified.identical, 40);
    EXPECT_EQ(plain.failed, 0);  // a doubt costs a second read, never the picture
    // The packet sum alone lets every pair through, the decode alone 79 %
    // of them; with every check of the picture 63 % (126 of these 200).
    EXPECT_LE(plain.wrong, kTrials * 2 / 3);
}

}  // namespace
}  // namespace session
