// A camera that resets itself during the open and in the middle of
// downloads. The restarted camera talks at 19200 baud and announces itself
// with 0xFF, which a faster line reads as a stray byte before silence; the
// link wakes it where that happens instead of letting the exchange, the
// download's attempts and the readiness read run out in silence first.
#include "lumora/globalmem.h"
#include "session_fixture.h"

namespace session {
namespace {

class ResetTest : public SessionTest {
  protected:
    void ResetAt(FaultTrigger trigger, uint32_t at, int type = -1, int reg = -1) {
        FaultEvent e;
        e.eKind = FaultKind::kReset;
        e.eTrigger = trigger;
        e.nAt = at;
        e.nType = type;
        e.nRegister = reg;
        rig->model.Faults().Add(e);
    }
    // Every picture into memory; the virtual seconds it took.
    double DownloadAll(int count, int* delivered) {
        const uint64_t start = rig->NowMicros();
        *delivered = 0;
        for (int16_t n = 1; n <= count; ++n) {
            void* block = nullptr;
            if (LMR_GetPicture_Memory(n, 0, &block, nullptr) != LMR_OK) continue;
            const auto* p = static_cast<const uint8_t*>(GlobalLock(block));
            const Bytes got(p, p + GlobalSize(block));
            GlobalUnlock(block);
            GlobalFree(block);
            if (got == rig->model.Store().Find(n)->picture) ++*delivered;
        }
        return static_cast<double>(rig->NowMicros() - start) / 1e6;
    }
};

// The reset hits the camera-type read of the identity check, at the top
// speed: the request, or the middle of its answer.
TEST_F(ResetTest, AResetWhileTheOpenReadsTheCameraTypeIsRecovered) {
    struct Case {
        const char* name;
        FaultTrigger trigger;
        uint32_t at;
    } cases[] = {
        {"instead of the type read", FaultTrigger::kCommand, 1},
        {"while the type text is sent", FaultTrigger::kDataPacketOut, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        // Five readiness values come first, one at each speed.
        ResetAt(c.trigger, c.at, c.trigger == FaultTrigger::kCommand ? 4 : -1,
                c.trigger == FaultTrigger::kCommand ? 27 : -1);
        const uint64_t start = rig->NowMicros();
        ASSERT_EQ(LMR_OpenCamera(1, 0), LMR_OK);
        EXPECT_EQ(TheCamera().History().nResets, 1u);
        EXPECT_EQ(TheCamera().GetBaudRate(), 230400);
        EXPECT_EQ(rig->model.LineRate(), 230400);
        // The open itself takes 1.7 s; the wake-up adds its own second or so.
        EXPECT_LT(static_cast<double>(rig->NowMicros() - start) / 1e6, 3.5);
        EXPECT_EQ(LMR_GetNumberPicturesTaken(), 3);
        LMR_CloseCamera();
        TearDown();
    }
}

// The reset hits a data packet of a picture: that picture is read again
// from a fresh attempt right after the wake-up, and every picture comes
// home unchanged, a wake-up's time later than on a quiet line.
TEST_F(ResetTest, AResetInTheMiddleOfTheDownloadsCostsOnlyTheWakeUp) {
    StartOpen(CameraConfig(), std::nullopt, 115200);
    int delivered = 0;
    const double quiet = DownloadAll(3, &delivered);
    ASSERT_EQ(delivered, 3);
    TearDown();
    for (uint32_t at : {2u, 5u, 9u}) {
        SCOPED_TRACE(at);
        StartOpen(CameraConfig(), std::nullopt, 115200);
        ResetAt(FaultTrigger::kDataPacketOut, at);
        const double seconds = DownloadAll(3, &delivered);
        EXPECT_EQ(delivered, 3);
        EXPECT_EQ(TheCamera().History().nResets, 1u);
        EXPECT_LT(seconds - quiet, 2.5) << seconds << " s against " << quiet << " s";
        std::printf("reset at data packet %u: 3 pictures in %.1f s (%.1f s on a quiet line)\n", at,
                    seconds, quiet);
        TearDown();
    }
}

}  // namespace
}  // namespace session
