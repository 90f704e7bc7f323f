// Opening, closing and reopening the connection: the port search, the
// line-speed step-up with its fallback, the identity check and the camera
// frame's reconnection.
#include <cstring>

#include "lumora/cause.h"
#include "lumora_build_config.h"
#include "platform/serial_ports.h"
#include "platform/status.h"
#include "session_fixture.h"

namespace session {
namespace {

// Opens, loses, reopens and closes the connection, then checks the port log, the rates on both
// ends and what the library reports. The helpers reduce the log to lists of ports, rates or speed
// codes, so that comparing them checks the order too. Start leaves the camera closed, which lets a
// test arrange the ports before it opens; StartOpen opens port 1 and clears the log, so only later
// traffic counts. The library numbers ports from 1 and takes 0 as a request to search, while the
// rig and its log count from 0.
class ConnectionTest : public SessionTest {
  protected:
    // Lists attempts, not successes: a port that does not exist appears as well.
    std::vector<int> Opens() const {
        std::vector<int> out;
        for (const auto& e : rig->port.Events(PortOp::kOpen)) out.push_back(e.nArg);
        return out;
    }
    // Holds the rates asked of the host's port in order, including those it refused.
    std::vector<int> Configures() const {
        std::vector<int> out;
        for (const auto& e : rig->port.Events(PortOp::kConfigure)) out.push_back(e.nArg);
        return out;
    }
    // The line-speed codes sent, in order (0 for the end of a connection).
    std::vector<int> SpeedCodes() const {
        std::vector<int> out;
        for (const Bytes& p : PacketsOfType(-1)) out.push_back(p[6]);
        return out;
    }
    // Needs an open connection. The checks do not abort, so the caller still gets a record if one
    // of them fails.
    tagCONNECTIONINFO Info() {
        tagCONNECTIONINFO info{};
        info.nSize = 1234;
        EXPECT_EQ(LMR_GetConnectionInfo(&info), LMR_OK);
        EXPECT_EQ(info.nSize, 1234);  // not examined, not changed
        return info;
    }
};

TEST_F(ConnectionTest, SearchFindsTheCameraOnCom2AndStepsUpTo230400) {
    Start();
    rig->port.SetPortState(0, PortState::kSilent);  // a port with nothing behind it
    rig->port.SetPortState(1, PortState::kCamera);
    ASSERT_EQ(LMR_OpenCamera(0, 0), LMR_OK);

    EXPECT_EQ(Opens(), (std::vector<int>{0, 1}));
    // COM1 got the wake-up byte and nothing else, and gave up after 800 ms
    // past the byte, 1200 ms for the answer (the read under way when they run
    // out ends first) and the port change.
    const auto& log = rig->port.Log();
    size_t com2 = 0;
    // Finds where COM2 was opened; what comes before that entry belongs to the attempt on COM1.
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].eOp == PortOp::kOpen && log[i].nArg == 1) com2 = i;
    }
    Bytes onCom1;
    for (size_t i = 0; i < com2; ++i)
        if (log[i].eOp == PortOp::kWrite)
            onCom1.insert(onCom1.end(), log[i].bytes.begin(), log[i].bytes.end());
    EXPECT_EQ(Hex(onCom1), "00");
    // The lower bound is 800 + 1200 = 2000 ms on the virtual clock. The 600 ms above it leave room
    // for the last read and the port change.
    const uint64_t com1Micros = log[com2].nAtMicros - log[0].nAtMicros;
    EXPECT_GE(com1Micros, 2000000u);
    EXPECT_LE(com1Micros, 2600000u);

    // On COM2: woken at 19200, then every step up to 230400 in turn, each
    // first tried on the host's port and switched back.
    EXPECT_EQ(SpeedCodes(), (std::vector<int>{2, 3, 4, 5, 6}));
    const std::vector<int> configures = Configures();
    // Four steps with three settings each make the last 12 entries; the settings before them
    // belong to the wake-up. The step to 38400, for example, is 38400 as a trial, 19200 to go
    // back, and 38400 once the camera has been told.
    const std::vector<int> steps(configures.end() - 12, configures.end());
    EXPECT_EQ(steps, (std::vector<int>{38400, 19200, 38400, 57600, 38400, 57600, 115200, 57600,
                                       115200, 230400, 115200, 230400}));
    EXPECT_EQ(PacketsOfType(-1)[0], LineSpeed(2));
    EXPECT_EQ(PacketsOfType(-1)[4], LineSpeed(6));

    const tagCONNECTIONINFO info = Info();
    EXPECT_EQ(info.nPort, 2);
    EXPECT_EQ(info.lBaudRate, 230400);
    EXPECT_EQ(rig->model.LineRate(), 230400);
    EXPECT_EQ(rig->port.HostRate(), 230400);
    EXPECT_EQ(LMR_IsCameraOpen(), 1);
}

// The failing step ends the climb. The connection is closed (0) and reopened directly at the last
// good rate (4), without trying 115200 a second time or 230400 at all.
TEST_F(ConnectionTest, AHostPortThatRefuses115200EndsAt57600) {
    Start();
    rig->port.RefuseRate(115200);
    ASSERT_EQ(LMR_OpenCamera(0, 0), LMR_OK);

    // 115200 fails at its first port change, so the camera never hears of it;
    // the connection is reopened through a full wake-up at 57600.
    EXPECT_EQ(SpeedCodes(), (std::vector<int>{2, 3, 4, 0, 4}));
    EXPECT_EQ(CountPackets(EndOfConnection()), 1);
    int tried115200 = 0;
    for (const auto& e : rig->port.Events(PortOp::kConfigure)) {
        if (e.nArg == 115200) {
            ++tried115200;
            EXPECT_FALSE(e.bResult);
        }
        EXPECT_NE(e.nArg, 230400);
    }
    EXPECT_EQ(tried115200, 1);
    const tagCONNECTIONINFO info = Info();
    EXPECT_EQ(info.nPort, 1);
    EXPECT_EQ(info.lBaudRate, 57600);
    EXPECT_EQ(rig->model.LineRate(), 57600);
    EXPECT_EQ(rig->port.HostRate(), 57600);
}

// Here the host accepts 57600 and the camera does not, so code 4 does go out, unlike the 115200
// case above. The way back is the same: end the connection, then reopen at 38400 with code 3.
TEST_F(ConnectionTest, ACameraThatRefusesAboveItsTopSpeedIsKeptAtTheLastSpeedThatWorked) {
    CameraConfig config;
    config.nTopBaud = 38400;
    Start(config);
    ASSERT_EQ(LMR_OpenCamera(1, 0), LMR_OK);
    // 57600 is asked for and refused; the camera stays at 38400.
    EXPECT_EQ(SpeedCodes(), (std::vector<int>{2, 3, 4, 0, 3}));
    EXPECT_EQ(Info().lBaudRate, 38400);
    EXPECT_EQ(rig->model.LineRate(), 38400);
    // A real command after the fallback shows that both ends agree on the rate.
    EXPECT_EQ(LMR_GetNumberPicturesTaken(), 3);
}

// Why an open failed is the link's own account of the wake-up, at the port.
TEST_F(ConnectionTest, AFailedOpenSaysWhatTheWakeUpMet) {
    CameraConfig config;
    config.nTopBaud = 38400;
    Start(config);
    const auto cause = [] {
        char text[256] = {};
        lmr_failure_cause(text, sizeof text);
        return std::string(text);
    };
    EXPECT_EQ(LMR_OpenCamera(1, 57600), LMR_ERR_OPEN_FAILED);
    EXPECT_NE(cause().find("COM1"), std::string::npos) << cause();
    EXPECT_NE(cause().find("the camera did not take 57600 baud"), std::string::npos) << cause();

    rig->port.SetPortState(0, PortState::kSilent);
    EXPECT_EQ(LMR_OpenCamera(1, 38400), LMR_ERR_OPEN_FAILED);
    EXPECT_NE(cause().find("no camera answered"), std::string::npos) << cause();
}

struct FixedRateCase {
    long lRequested;
    long lExpected;
    // Codes expected in line-speed packets, and below them the rates expected at the host's port,
    // both covering the whole opening.
    std::vector<int> speedCodes;
    std::vector<int> configures;
};

class FixedRateTest : public ConnectionTest, public ::testing::WithParamInterface<FixedRateCase> {};

TEST_P(FixedRateTest, ConnectsAtTheRequestedRateOnlyOnThatPort) {
    const FixedRateCase& c = GetParam();
    Start();
    rig->port.SetPortState(1, PortState::kCamera);  // a second camera that must not be tried
    ASSERT_EQ(LMR_OpenCamera(1, c.lRequested), LMR_OK);
    EXPECT_EQ(Opens(), std::vector<int>{0});
    // Woken at 19200, then switched by the line-speed packet; nothing else.
    EXPECT_EQ(SpeedCodes(), c.speedCodes);
    EXPECT_EQ(Configures(), c.configures);
    const tagCONNECTIONINFO info = Info();
    EXPECT_EQ(info.nPort, 1);
    EXPECT_EQ(info.lBaudRate, c.lExpected);
    // Asks the model for its own rate, since the library's report shows only the host's side.
    EXPECT_EQ(rig->model.LineRate(), c.lExpected);
}

// A request for 38400 sets the port to 38400, 19200 and 38400 again and sends the single code 3,
// with no steps in between. An unknown 14400 leaves just two settings of 19200 and code 2.
INSTANTIATE_TEST_SUITE_P(
    Rates, FixedRateTest,
    ::testing::Values(FixedRateCase{38400, 38400, {3}, {38400, 19200, 38400}},
                      FixedRateCase{230400, 230400, {6}, {230400, 19200, 230400}},
                      FixedRateCase{9600, 9600, {1}, {9600, 19200, 9600}},
                      // Not a rate the link knows: ignored, the connection runs at 19200.
                      FixedRateCase{14400, 19200, {2}, {19200, 19200}}));

TEST_F(ConnectionTest, OpenWhileOpenAndANegativePortAreRefused) {
    StartOpen();
    const tagCONNECTIONINFO before = Info();
    // Cleared after the information call, so that an empty log speaks for the two refused openings
    // alone.
    rig->port.ClearLog();
    EXPECT_EQ(LMR_OpenCamera(1, 0), LMR_ERR_OPEN_FAILED);
    EXPECT_EQ(LMR_OpenCamera(-1, 0), LMR_ERR_OPEN_FAILED);
    EXPECT_TRUE(rig->port.Log().empty());
    EXPECT_EQ(LMR_IsCameraOpen(), 1);
    const tagCONNECTIONINFO after = Info();
    EXPECT_EQ(after.nPort, before.nPort);
    EXPECT_EQ(after.lBaudRate, before.lBaudRate);

    ASSERT_EQ(LMR_CloseCamera(), LMR_OK);
    rig->port.ClearLog();
    // Repeated with the camera closed, because the earlier refusal could also have come from the
    // connection being open.
    EXPECT_EQ(LMR_OpenCamera(-1, 0), LMR_ERR_OPEN_FAILED);
    EXPECT_TRUE(rig->port.Log().empty());
}

TEST_F(ConnectionTest, NoCameraOnAnyPortFailsWithEveryPortClosed) {
    Start();
    rig->port.SetPortState(0, PortState::kSilent);
    rig->port.SetPortState(4, PortState::kSilent);
    EXPECT_EQ(LMR_OpenCamera(0, 0), LMR_ERR_OPEN_FAILED);
    // The search covers nine ports and goes on past both silent and missing ones.
    EXPECT_EQ(Opens(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_FALSE(rig->port.IsOpen());
    EXPECT_EQ(LMR_IsCameraOpen(), 0);
    // The index goes back to -1 and does not stay at the last port tried.
    EXPECT_EQ(TheCamera().GetPortIndex(), -1);
    EXPECT_EQ(LMR_OpenCamera(2, 0), LMR_ERR_OPEN_FAILED);  // COM2 does not exist
    EXPECT_FALSE(rig->port.IsOpen());
}

struct IdentityCase {
    const char* type;
    std::string maker;
    // Whether the opening succeeds. The next field is separate because a type that is accepted by
    // itself must not cause the maker text to be read.
    bool bAccepted;
    bool bMakerRead;  // register 48 is asked for
};

class IdentityTest : public ConnectionTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(IdentityTest, UnknownTypesMustNameTheMaker) {
    const IdentityCase& c = GetParam();
    CameraConfig config = TypeConfig(c.type);
    config.sMakerText = c.maker;
    Start(config);
    EXPECT_EQ(LMR_OpenCamera(1, 0), c.bAccepted ? LMR_OK : LMR_ERR_OPEN_FAILED);
    EXPECT_EQ(LMR_IsCameraOpen(), c.bAccepted ? 1 : 0);
    // A refused camera did answer and its port was open, so the refusal has to close the port
    // again.
    EXPECT_EQ(rig->port.IsOpen(), c.bAccepted);
    EXPECT_EQ(CountPackets(ReadObject(48)), c.bMakerRead ? 1 : 0);
    if (!c.bAccepted) {
        // Disconnected: the end-of-connection packet is the last thing sent.
        ASSERT_FALSE(Packets().empty());
        EXPECT_EQ(Packets().back(), EndOfConnection());
    }
}

// Taken from the macro so that the cases follow whatever name the library is built with.
const std::string kMaker = LMR_MAKER_NAME;

// QA57 and QA31 need the maker text just like the unknown ZZ12, while QA64, QA70 and QA9 pass on
// their type alone. The text must contain the full name at its start: an addition after it is
// accepted, but one character less is not.
INSTANTIATE_TEST_SUITE_P(
    Types, IdentityTest,
    ::testing::Values(IdentityCase{"ZZ12", "OTHER MAKER", false, true},
                      IdentityCase{"QA57", "OTHER MAKER", false, true},
                      IdentityCase{"QA31", "OTHER MAKER", false, true},
                      IdentityCase{"ZZ12", kMaker, true, true},
                      IdentityCase{"QA31", kMaker + " EXTRA", true, true},  // a prefix is enough
                      IdentityCase{"ZZ12", kMaker.substr(0, kMaker.size() - 1), false, true},
                      IdentityCase{"QA64", "OTHER MAKER", true, false},
                      IdentityCase{"QA70", "OTHER MAKER", true, false},
                      IdentityCase{"QA9 ", "OTHER MAKER", true, false}));

// Closing has to undo mode 1 while the camera still listens, so the mode packet must come before
// the end-of-connection packet.
TEST_F(ConnectionTest, CloseAfterLcdMode1SetsMode0BeforeTheEndOfConnection) {
    StartOpen();
    ASSERT_EQ(LMR_SetLCDMode(1), LMR_OK);
    EXPECT_EQ(rig->model.LcdMode(), 1);
    rig->port.ClearLog();
    ASSERT_EQ(LMR_CloseCamera(), LMR_OK);
    const std::vector<Bytes> packets = Packets();
    ASSERT_GE(packets.size(), 2u);
    EXPECT_EQ(CountPackets(Action(8, 1)), 1);
    EXPECT_EQ(packets.back(), EndOfConnection());
    size_t lcd = 0;
    for (size_t i = 0; i < packets.size(); ++i)
        if (packets[i] == Action(8, 1)) lcd = i;
    // The end of the connection is the last packet, so a position below the last index means that
    // the mode was set first.
    EXPECT_LT(lcd, packets.size() - 1);
    EXPECT_EQ(rig->model.LcdMode(), 0);
    EXPECT_FALSE(rig->port.IsOpen());
    EXPECT_EQ(LMR_IsCameraOpen(), 0);
    // The first close has completed, so a second one finds no connection to end.
    EXPECT_EQ(LMR_CloseCamera(), LMR_ERR_NOT_OPEN);
}

// Setting mode 0 clears what mode 1 had recorded, so closing has nothing to undo.
TEST_F(ConnectionTest, CloseWithoutLcdMode1SendsOnlyTheEndOfConnection) {
    StartOpen();
    ASSERT_EQ(LMR_SetLCDMode(1), LMR_OK);
    ASSERT_EQ(LMR_SetLCDMode(0), LMR_OK);
    EXPECT_EQ(LMR_SetLCDMode(2), LMR_ERR_LCD_MODE);  // leaves the flag as it was
    rig->port.ClearLog();
    ASSERT_EQ(LMR_CloseCamera(), LMR_OK);
    EXPECT_EQ(Packets(), std::vector<Bytes>{EndOfConnection()});
}

TEST_F(ConnectionTest, OpeningAgainClearsTheLcdFlag) {
    StartOpen();
    ASSERT_EQ(LMR_SetLCDMode(1), LMR_OK);
    // Goes round LMR_CloseCamera, which leaves the record of mode 1 standing until the next
    // opening.
    TheCamera().Disconnect();  // the connection is lost without LMR_CloseCamera
    ASSERT_EQ(LMR_OpenCamera(1, 0), LMR_OK);
    rig->port.ClearLog();
    ASSERT_EQ(LMR_CloseCamera(), LMR_OK);
    EXPECT_EQ(CountPackets(Action(8, 1)), 0);
}

TEST_F(ConnectionTest, ACameraThatStopsAnsweringIsReopenedOnTheSamePortAndSpeed) {
    Start();
    rig->port.SetPortState(0, PortState::kMissing);
    rig->port.SetPortState(2, PortState::kCamera);
    ASSERT_EQ(LMR_OpenCamera(3, 57600), LMR_OK);
    rig->port.ClearLog();
    // Covers the packet and its six repetitions, so the whole exchange fails and the connection is
    // given up; a shorter silence would be bridged by a repetition.
    SilenceCommand(1, 1);  // the readiness read goes unanswered

    // The caller gets the normal result: the reopening happens inside this one call.
    EXPECT_EQ(LMR_GetNumberPicturesTaken(), 3);
    // Exactly 7 also shows that the readiness read is not sent again after the reopening; the call
    // goes straight on to register 10.
    EXPECT_EQ(CountPackets(ReadLong(1)), 7);  // once and six repetitions
    EXPECT_EQ(Opens(), std::vector<int>{2});
    EXPECT_EQ(SpeedCodes(), (std::vector<int>{0, 4}));  // closed, then woken and set to 57600
    EXPECT_EQ(CountPackets(ReadLong(10)), 1);
    const tagCONNECTIONINFO info = Info();
    EXPECT_EQ(info.nPort, 3);
    EXPECT_EQ(info.lBaudRate, 57600);
    EXPECT_EQ(rig->model.LineRate(), 57600);
}

TEST_F(ConnectionTest, AReopeningThatFailsGivesNoResponseAndLeavesTheConnectionClosed) {
    StartOpen();
    // Changed while the connection is open, so both the command and the attempt to reopen meet
    // silence.
    rig->port.SetPortState(0, PortState::kSilent);  // the camera is gone
    EXPECT_EQ(LMR_GetNumberPicturesTaken(), LMR_ERR_NO_RESPONSE);
    EXPECT_EQ(LMR_IsCameraOpen(), 0);
    EXPECT_FALSE(rig->port.IsOpen());
    rig->port.ClearLog();
    // The failed reopening has left the library closed, so the next call is refused at once and
    // does not search for the camera again.
    EXPECT_EQ(LMR_GetNumberPicturesTaken(), LMR_ERR_NOT_OPEN);
    EXPECT_TRUE(rig->port.Log().empty());
}

// An unknown type whose maker text cannot be read is refused, and the read's
// own cause says why.
TEST_F(ConnectionTest, AMakerTextThatCannotBeReadIsTheRefusalsCause) {
    Start(TypeConfig("ZZ12"));
    SilenceCommand(4, 48);
    EXPECT_EQ(LMR_OpenCamera(1, 19200), LMR_ERR_OPEN_FAILED);
    const lmr::Status& last = lmr::LastFailure();
    EXPECT_EQ(last.fault(), lmr::Fault::Refused);
    ASSERT_NE(last.cause(), nullptr);
    EXPECT_EQ(last.cause()->where(), "register 48");
    EXPECT_EQ(last.cause()->fault(), lmr::Fault::NoAnswer);
    char text[512] = {};
    lmr_failure_cause(text, sizeof text);
    EXPECT_NE(std::string(text).find("does not name its maker as \"" + std::string(LMR_MAKER_NAME) +
                                     "\": register 48: "),
              std::string::npos)
        << text;
    EXPECT_FALSE(rig->port.IsOpen());
}

// The rig's port table, with an open that fails the way a port the user may
// not use does: the system's error number recorded as the open's cause.
constexpr uint32_t kOpenError = 13;
SerialPortOps gRigOps;
bool DeniedOpen(int index) {
    if (gRigOps.OpenPort(index)) return true;
    lmr::platform::SetComPortOpen(
        lmr::Status::Os(kOpenError, "cannot open the port", lmr::platform::ComPortLabel(1)));
    return false;
}

// A reopening that fails keeps its own cause whole: its text, its kind and
// the system's error number reach the caller beneath the frame's failure.
TEST_F(ConnectionTest, AFailedReopeningKeepsItsCauseWithTheSystemsError) {
    StartOpen();
    gRigOps = rig->Ops();
    SerialPortOps ops = gRigOps;
    ops.OpenPort = DeniedOpen;
    TheCamera().SetPortOps(ops);
    SilenceCommand(1, 1);                            // the readiness read goes unanswered
    rig->port.SetPortState(0, PortState::kMissing);  // and the port does not open again

    EXPECT_EQ(LMR_GetNumberPicturesTaken(), LMR_ERR_NO_RESPONSE);
    char text[512] = {};
    lmr_failure_cause(text, sizeof text);
    const std::string com1 = lmr::platform::ComPortLabel(1);
    const std::string expected =
        com1 + ": the camera stopped answering, and reopening the connection failed: " + com1 +
        ": cannot open the port: ";
    EXPECT_EQ(std::string(text).rfind(expected, 0), 0u) << text;
    unsigned error = 0;
    EXPECT_EQ(lmr_failure_kind(&error), LMR_FAILURE_OS);
    EXPECT_EQ(error, kOpenError);

    const lmr::Status& last = lmr::LastFailure();
    ASSERT_NE(last.cause(), nullptr);
    EXPECT_EQ(last.cause()->reason(), "cannot open the port");
    EXPECT_EQ(last.cause()->osError(), kOpenError);
    EXPECT_EQ(LMR_IsCameraOpen(), 0);
}

// The transfers report the frame's own cause, not a word of their own for it.
TEST_F(ConnectionTest, ATransferWhoseFrameFailsReportsTheFramesCause) {
    StartOpen();
    rig->port.SetPortState(0, PortState::kSilent);  // the camera is gone
    EXPECT_EQ(LMR_GetPicture_File(1, 0, "never-written.jpg", nullptr), LMR_ERR_NO_RESPONSE);
    char text[512] = {};
    lmr_failure_cause(text, sizeof text);
    EXPECT_NE(std::string(text).find("the camera stopped answering, and reopening the "
                                     "connection failed: "),
              std::string::npos)
        << text;
    ASSERT_NE(lmr::LastFailure().cause(), nullptr);
    EXPECT_EQ(lmr::LastFailure().cause()->fault(), lmr::Fault::NoAnswer);
}

TEST_F(ConnectionTest, CameraFunctionsWithoutAConnectionDoNotTouchThePort) {
    // Opens nothing but installs the rig's port table, so that an access to the port would appear
    // in the log.
    Start();
    tagCAMERAINFO camera{};
    // A valid size, so that a refusal of the record cannot take the place of the missing
    // connection as the reason.
    camera.nSize = LMR_CAMERAINFO_SIZE;
    tagCONNECTIONINFO connection{};
    tagPICTUREINFO picture{};
    void* block = nullptr;
    // The calls in a braced list run from left to right, and none of them may open a connection
    // that a later one would find.
    const int16_t results[] = {
        LMR_CloseCamera(),
        LMR_GetConnectionInfo(&connection),
        LMR_GetNumberPicturesTaken(),
        LMR_GetNumberPicturesRemaining(),
        LMR_TakePicture(0),
        LMR_ErasePicture(1),
        LMR_EraseAllPictures(),
        LMR_ProtectPicture(1, 1),
        LMR_SetLCDMode(1),
        LMR_GetCameraInfo(&camera),
        LMR_SetCameraInfo(&camera),
        LMR_GetPicture_File(1, 0, "never-written.jpg", nullptr),
        LMR_GetPicture_Memory(1, 0, &block, nullptr),
        LMR_GetPictureInformation(1, &picture),
    };
    for (int16_t r : results) EXPECT_EQ(r, LMR_ERR_NOT_OPEN);
    EXPECT_EQ(LMR_IsCameraOpen(), 0);
    EXPECT_TRUE(rig->port.Log().empty());
}

TEST_F(ConnectionTest, DestroyingTheCameraObjectEndsAnOpenConnection) {
    Start();
    {
        // Declared in an inner block so that its destructor runs before the checks and while the
        // rig still exists.
        CCamera camera;  // the library's object lives as long as the library is loaded
        camera.SetPortOps(rig->Ops());
        // Selects the port directly by its index from 0, as this object is not reached through
        // LMR_OpenCamera.
        camera.SetPortIndex(0);
        ASSERT_TRUE(camera.Connect());
        // Has to happen inside the block, so that the log keeps only what the destructor sends.
        rig->port.ClearLog();
    }
    EXPECT_EQ(Packets(), std::vector<Bytes>{EndOfConnection()});
    EXPECT_FALSE(rig->port.IsOpen());
}

}  // namespace
}  // namespace session
