// Counting, taking, erasing and protecting pictures and the LCD mode, with
// the erase strategy of each camera class and the completion waits.
#include "lumora/cause.h"
#include "session_fixture.h"

namespace session {
namespace {

// Has no SetUp of its own: each test opens the camera with the type, capacity and pictures it
// needs, then compares the packets sent with what the simulated store holds afterwards.
class PictureStoreTest : public SessionTest {
  protected:
    // The selections and actions sent, as text, in order.
    std::vector<std::string> Commands() const {
        // Packets of other kinds, such as the reads of registers 18 and 39, are dropped, so the
        // lists the tests expect show neither waits nor status reads.
        std::vector<std::string> out;
        for (const Bytes& p : Packets()) {
            // The length check comes first because the lines below read up to p[6].
            if (p.size() < 7 || p[1] != 0x43) continue;
            // The number is taken from the single byte p[6], which is enough for the small stores
            // used here.
            if (p[4] == 0 && p[5] == 4) out.push_back("select " + std::to_string(p[6]));
            if (p[4] == 2)
                out.push_back("action " + std::to_string(p[5]) + " " + std::to_string(p[6]));
            if (p[4] == 1 && p[5] == 10) out.push_back("count");
        }
        return out;
    }
    // Numbers close up after an erase, so they cannot tell which picture went. The origin can:
    // with picture 2 of 3 erased, number 2 holds "picture 3".
    std::vector<std::string> Origins() const {
        std::vector<std::string> out;
        const CPictureStore& store = rig->model.Store();
        for (size_t n = 1; n <= store.Count(); ++n)
            out.push_back(store.Find(static_cast<int>(n))->sOrigin);
        return out;
    }
};

TEST_F(PictureStoreTest, CountsComeFromRegisters10And11) {
    CameraConfig config;
    config.nCapacity = 12;
    StartOpen(config, MakeStore(5));
    EXPECT_EQ(LMR_GetNumberPicturesTaken(), 5);
    // The capacity of 12 less the 5 pictures stored.
    EXPECT_EQ(LMR_GetNumberPicturesRemaining(), 7);
    EXPECT_EQ(CountPackets(ReadLong(10)), 1);
    EXPECT_EQ(CountPackets(ReadLong(11)), 1);
}

// With nothing stored, both erase calls answer that the erase failed, while protecting calls the
// number bad. None of them may send an action.
TEST_F(PictureStoreTest, AnEmptyCamera) {
    StartOpen(CameraConfig(), CPictureStore());
    EXPECT_EQ(LMR_GetNumberPicturesTaken(), 0);
    EXPECT_EQ(LMR_ErasePicture(1), LMR_ERR_ERASE_FAILED);
    EXPECT_EQ(LMR_EraseAllPictures(), LMR_ERR_ERASE_FAILED);
    EXPECT_EQ(LMR_ProtectPicture(1, 1), LMR_ERR_BAD_PICTURE);
    EXPECT_TRUE(PacketsOfType(2).empty());
}

TEST_F(PictureStoreTest, PictureNumbersOutsideTheStoreAreRefusedBeforeAnyCommand) {
    StartOpen(CameraConfig(), MakeStore(3));
    // Zero, one past the last picture, and a negative number. The braces give the three values one
    // type, which the list needs.
    for (int16_t n : {int16_t{0}, int16_t{4}, int16_t{-1}}) {
        EXPECT_EQ(LMR_ErasePicture(n), LMR_ERR_BAD_PICTURE) << n;
        EXPECT_EQ(LMR_ProtectPicture(n, 1), LMR_ERR_BAD_PICTURE) << n;
    }
    EXPECT_TRUE(PacketsOfType(2).empty());
    EXPECT_EQ(rig->model.Store().Count(), 3u);
}

// Picture 3 exists, so its refusal comes from the camera class and not from the range check.
// Picture 5, the last one, goes with action 0, which takes no picture number.
TEST_F(PictureStoreTest, AClass0CameraErasesOnlyItsLastPicture) {
    StartOpen(TypeConfig("QA9 "), MakeStore(5));
    EXPECT_EQ(LMR_ErasePicture(3), LMR_ERR_ERASE_FAILED);
    EXPECT_TRUE(PacketsOfType(2).empty());
    EXPECT_EQ(rig->model.Store().Count(), 5u);

    // Leaves only the packets of the second erase for the comparison below.
    rig->port.ClearLog();
    EXPECT_EQ(LMR_ErasePicture(5), LMR_OK);
    EXPECT_EQ(PacketsOfType(2), std::vector<Bytes>{Action(0, 0)});
    EXPECT_EQ(Origins(),
              (std::vector<std::string>{"picture 1", "picture 2", "picture 3", "picture 4"}));
}

class EraseOneTest : public PictureStoreTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EraseOneTest, OtherClassesEraseTheSelectedPicture) {
    StartOpen(TypeConfig(GetParam()), MakeStore(3));
    EXPECT_EQ(LMR_ErasePicture(2), LMR_OK);
    // The status read selects the picture too; the erase selects it again.
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{"count", "select 2", "select 2", "action 7 0"}));
    EXPECT_EQ(Origins(), (std::vector<std::string>{"picture 1", "picture 3"}));
}

INSTANTIATE_TEST_SUITE_P(Classes, EraseOneTest,
                         ::testing::Values("QA27", "QA48", "QA64", "QA70", "QA31", "FUPLOAD"));

class ProtectedPictureTest : public PictureStoreTest,
                             public ::testing::WithParamInterface<const char*> {};

// Picture 3 is the last one on purpose: a class 0 camera would refuse any other number anyway, and
// the test would then say nothing about protection.
TEST_P(ProtectedPictureTest, APictureWhoseStatusReads1IsNotErased) {
    CPictureStore store = MakeStore(3);
    // Set in the store before the camera opens, so no protect command gets into the log and the
    // check for no actions still holds.
    store.SetProtected(3, true);
    StartOpen(TypeConfig(GetParam()), std::move(store));
    EXPECT_EQ(LMR_ErasePicture(3), LMR_ERR_ERASE_FAILED);
    EXPECT_EQ(CountPackets(ReadLong(39)), 1);
    EXPECT_TRUE(PacketsOfType(2).empty());
    EXPECT_EQ(rig->model.Store().Count(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Classes, ProtectedPictureTest, ::testing::Values("QA9 ", "QA48", "QA70"));

// Going down from 3 to 1 keeps the numbers still to be erased valid, since an erase moves only the
// pictures above it.
TEST_F(PictureStoreTest, AClass2CameraErasesAllOneByOneFromTheLast) {
    StartOpen(TypeConfig("QA48"), MakeStore(3));
    EXPECT_EQ(LMR_EraseAllPictures(), LMR_OK);
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{"count", "select 3", "action 7 0", "select 2", "action 7 0",
                                        "select 1", "action 7 0", "count"}));
    // A wait after each erase and one more: register 18 is read after every
    // action and again before the final count.
    const std::vector<Bytes> packets = Packets();
    int readyReadsBeforeCount = 0;
    // Walks back from the packet before the last one and stops at the first that is not a read of
    // register 18. A log ending in ready, ready, count gives 2.
    for (size_t i = packets.size() - 1; i > 0 && packets[i - 1] == ReadLong(18); --i)
        ++readyReadsBeforeCount;
    EXPECT_GE(readyReadsBeforeCount, 1);
    EXPECT_EQ(rig->model.Store().Count(), 0u);
}

// One action 1 without a selection replaces the loop of class 2; the store is counted before and
// after it.
TEST_F(PictureStoreTest, Classes0And1EraseAllAtOnce) {
    for (const char* type : {"QA9 ", "QA27"}) {
        SCOPED_TRACE(type);
        StartOpen(TypeConfig(type), MakeStore(3));
        EXPECT_EQ(LMR_EraseAllPictures(), LMR_OK);
        EXPECT_EQ(Commands(), (std::vector<std::string>{"count", "action 1 0", "count"}));
        EXPECT_EQ(rig->model.Store().Count(), 0u);
        // Ends this type's session so that the next pass can open a camera of another type.
        TearDown();
    }
}

// The command itself succeeds here, so success has to be judged by what is left in the store:
// still 2 pictures.
TEST_F(PictureStoreTest, EraseAllThatErasesNothingFails) {
    // Every picture protected: the camera takes the command and keeps them all.
    CPictureStore store = MakeStore(2);
    store.SetProtected(1, true);
    store.SetProtected(2, true);
    StartOpen(TypeConfig("QA27"), std::move(store));
    EXPECT_EQ(LMR_EraseAllPictures(), LMR_ERR_ERASE_FAILED);
    EXPECT_EQ(rig->model.Store().Count(), 2u);
}

TEST_F(PictureStoreTest, EraseAllOneByOneStopsAtTheFirstFailure) {
    // The erase of picture 2 goes unanswered: picture 3 is already gone,
    // pictures 2 and 1 stay.
    StartOpen(TypeConfig("QA64"), MakeStore(3));
    FaultEvent e;
    e.eKind = FaultKind::kSilence;
    e.nAt = 2;  // the second erase command
    e.nCount = 7;
    // Type 2 with register 7 matches the packets that Commands prints as "action 7".
    e.nType = 2;
    e.nRegister = 7;
    rig->model.Faults().Add(e);
    EXPECT_EQ(LMR_EraseAllPictures(), LMR_ERR_ERASE_FAILED);
    EXPECT_EQ(Origins(), (std::vector<std::string>{"picture 1", "picture 2"}));
    // This packet would select picture 1. Its absence shows that the loop ended at picture 2
    // instead of going on to the next.
    EXPECT_EQ(CountPackets(WriteLong(4, 1)), 0);
}

// The buffer starts zeroed, so the result is an empty string if nothing is written to it.
std::string LastCause() {
    char text[256] = {};
    lmr_failure_cause(text, sizeof text);
    return text;
}

// A command that fails says which action the camera did not take and how.
TEST_F(PictureStoreTest, AFailedCommandSaysWhichActionAndWhy) {
    StartOpen(TypeConfig("QA64"), MakeStore(3));
    FaultEvent e;
    e.eKind = FaultKind::kSilence;
    e.nCount = 7;
    e.nType = 2;
    e.nRegister = 7;
    rig->model.Faults().Add(e);
    EXPECT_EQ(LMR_ErasePicture(2), LMR_ERR_ERASE_FAILED);
    EXPECT_NE(LastCause().find("action 7: the camera did not answer"), std::string::npos)
        << LastCause();

    CameraConfig config;
    // One second longer than the 30 seconds the library waits, so the command is accepted but its
    // completion is not seen in time.
    config.nBusyMs = 31000;
    StartOpen(config, MakeStore(3));
    EXPECT_EQ(LMR_SetLCDMode(1), LMR_ERR_LCD_MODE);
    EXPECT_NE(LastCause().find("did not become ready within 30 seconds"), std::string::npos)
        << LastCause();
}

// Mode 0 sends action 2 and the picture joins the numbered ones, 2 becoming 3. No picture 0 comes
// into being, so downloading number 0 is refused.
TEST_F(PictureStoreTest, TakePictureWithMode0AddsAPicture) {
    StartOpen(CameraConfig(), MakeStore(2));
    EXPECT_EQ(LMR_TakePicture(0), LMR_OK);
    EXPECT_EQ(PacketsOfType(2), std::vector<Bytes>{Action(2, 0)});
    EXPECT_EQ(rig->model.Store().Count(), 3u);
    EXPECT_FALSE(rig->model.Store().HasPictureZero());
    EXPECT_EQ(LMR_GetNumberPicturesTaken(), 3);
    void* block = nullptr;
    EXPECT_EQ(LMR_GetPicture_Memory(0, 0, &block, nullptr), LMR_ERR_BAD_PICTURE);
}

// Mode 1 sends action 5 instead, and the picture is held as number 0 beside the store, which stays
// at 2.
TEST_F(PictureStoreTest, TakePictureWithAnotherModeHoldsPictureZero) {
    StartOpen(CameraConfig(), MakeStore(2));
    EXPECT_EQ(LMR_TakePicture(1), LMR_OK);
    EXPECT_EQ(PacketsOfType(2), std::vector<Bytes>{Action(5, 0)});
    EXPECT_EQ(rig->model.Store().Count(), 2u);
    EXPECT_TRUE(rig->model.Store().HasPictureZero());
    EXPECT_EQ(LMR_GetNumberPicturesTaken(), 2);  // picture 0 is not counted
}

TEST_F(PictureStoreTest, ARefusedCaptureIsReported) {
    CameraConfig config;
    // Two pictures already fill it, so the camera turns the capture down.
    config.nCapacity = 2;  // full
    StartOpen(config, MakeStore(2));
    EXPECT_EQ(LMR_TakePicture(0), LMR_ERR_TAKE_FAILED);
    EXPECT_EQ(rig->model.Store().Count(), 2u);
    EXPECT_EQ(CountPackets(ReadLong(18)), 0);  // no wait after a refused command
}

TEST_F(PictureStoreTest, ProtectSetsAndClearsTheSelectedPicture) {
    StartOpen(CameraConfig(), MakeStore(3));
    EXPECT_EQ(LMR_ProtectPicture(2, 5), LMR_OK);  // any nonzero value protects
    EXPECT_TRUE(rig->model.Store().Find(2)->bProtected);
    EXPECT_EQ(LMR_ErasePicture(2), LMR_ERR_ERASE_FAILED);
    EXPECT_EQ(LMR_ProtectPicture(2, 0), LMR_OK);
    EXPECT_FALSE(rig->model.Store().Find(2)->bProtected);
    // Three calls in a row: protecting sends 1 for the 5 passed in; the erase stops after the
    // selection that goes with its status read, with no action; clearing sends 0.
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{"count", "select 2", "action 9 1", "count", "select 2",
                                        "count", "select 2", "action 9 0"}));
}

TEST_F(PictureStoreTest, LcdModes) {
    StartOpen();
    EXPECT_EQ(LMR_SetLCDMode(1), LMR_OK);
    EXPECT_EQ(rig->model.LcdMode(), 1);
    EXPECT_EQ(LMR_SetLCDMode(0), LMR_OK);
    EXPECT_EQ(rig->model.LcdMode(), 0);
    // The value sent is the mode plus one: mode 1 goes out as 2 and mode 0 as 1.
    EXPECT_EQ(PacketsOfType(2), (std::vector<Bytes>{Action(8, 2), Action(8, 1)}));
    // Without this, the two accepted modes above would still be in the log and the check for no
    // actions would fail.
    rig->port.ClearLog();
    EXPECT_EQ(LMR_SetLCDMode(2), LMR_ERR_LCD_MODE);
    EXPECT_EQ(LMR_SetLCDMode(-1), LMR_ERR_LCD_MODE);
    EXPECT_TRUE(PacketsOfType(2).empty());
}

// A camera that acknowledges a command and then stays busy past 30 s.
class CompletionTimeoutTest : public PictureStoreTest {
  protected:
    void SetUp() override {
        CameraConfig config;
        config.nBusyMs = 31000;
        StartOpen(config, MakeStore(3));
    }
    // The upper bound is the camera's busy time of 31 seconds: a call that waited until the camera
    // was ready, instead of giving up at 30, would break it.
    void ExpectTimedOut(uint64_t startMicros) {
        const uint64_t waited = rig->NowMicros() - startMicros;
        EXPECT_GE(waited, 30000000u);
        EXPECT_LT(waited, 31000000u);
    }
};

// The cases run in order on one session, so each starts from the store the earlier ones left.
// Protecting comes after erase all and still needs a picture 1, or it would be refused as a bad
// number instead of timing out. It shares the erase code.
TEST_F(CompletionTimeoutTest, EachCommandReportsItsOwnCode) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        int16_t (*call)();
        int16_t expected;
    };
    const Case cases[] = {
        {"take", [] { return LMR_TakePicture(0); }, LMR_ERR_TAKE_FAILED},
        {"take 1", [] { return LMR_TakePicture(1); }, LMR_ERR_TAKE_FAILED},
        {"erase", [] { return LMR_ErasePicture(1); }, LMR_ERR_ERASE_FAILED},
        {"erase all", [] { return LMR_EraseAllPictures(); }, LMR_ERR_ERASE_FAILED},
        {"protect", [] { return LMR_ProtectPicture(1, 1); }, LMR_ERR_ERASE_FAILED},
        {"lcd", [] { return LMR_SetLCDMode(1); }, LMR_ERR_LCD_MODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 32 seconds outlast the 31 of the previous command. The start time is taken afterwards,
        // so this step is not counted as waiting.
        rig->clock.AdvanceMs(32000);  // the previous command is long done
        const uint64_t start = rig->NowMicros();
        EXPECT_EQ(c.call(), c.expected);
        ExpectTimedOut(start);
    }
    // The commands were carried out all the same.
    EXPECT_TRUE(rig->model.Store().HasPictureZero());
    EXPECT_EQ(rig->model.LcdMode(), 1);
}

// Action(8, 1) is what switching to mode 0 sends. After a mode 1 that was reported as failed,
// closing must not send it.
TEST_F(CompletionTimeoutTest, ATimedOutLcdModeLeavesTheFlagAlone) {
    EXPECT_EQ(LMR_SetLCDMode(1), LMR_ERR_LCD_MODE);
    // Lets the busy time run out first, so that closing meets a ready camera.
    rig->clock.AdvanceMs(32000);
    rig->port.ClearLog();
    ASSERT_EQ(LMR_CloseCamera(), LMR_OK);
    EXPECT_EQ(CountPackets(Action(8, 1)), 0);
}

// The count cannot be read: each function gives its own answer.
TEST_F(PictureStoreTest, AnUnreadableCount) {
    StartOpen(CameraConfig(), MakeStore(3));
    struct Case {
        const char* name;
        int16_t (*call)();
        int16_t expected;
    };
    const Case cases[] = {
        {"taken", [] { return LMR_GetNumberPicturesTaken(); }, LMR_ERR_COUNT_UNREADABLE},
        {"erase", [] { return LMR_ErasePicture(1); }, LMR_ERR_ERASE_FAILED},
        {"erase all", [] { return LMR_EraseAllPictures(); }, LMR_ERR_ERASE_FAILED},
        {"protect", [] { return LMR_ProtectPicture(1, 1); }, LMR_ERR_COUNT_FAILED},
        {"download", [] { return LMR_GetPicture_File(1, 0, "never-written.jpg", nullptr); },
         LMR_ERR_COUNT_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again before each call, so that every case meets an unanswered read of register 10.
        SilenceCommand(1, 10);
        EXPECT_EQ(c.call(), c.expected);
    }
    // The remaining count has a register of its own, 11, so silencing 10 would not test it.
    SilenceCommand(1, 11);
    EXPECT_EQ(LMR_GetNumberPicturesRemaining(), LMR_ERR_COUNT_UNREADABLE);
    // Covers all the calls above: without a count, none of them may go on to an action that
    // changes the store.
    EXPECT_TRUE(PacketsOfType(2).empty());
    EXPECT_EQ(rig->model.Store().Count(), 3u);
    EXPECT_EQ(LMR_IsCameraOpen(), 1);  // a failed function leaves the connection open
}

}  // namespace
}  // namespace session
