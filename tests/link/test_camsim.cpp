// The camera object against the in-process camera model: the protocol as a
// separate device speaks it, on the virtual clock.
#include <cstring>
#include <string>

#include "support/host_packets.h"
#include "camsim/inprocess_port.h"
#include "link/camera.h"
#include "lumora_build_config.h"

#include <gtest/gtest.h>

namespace {

using lmr::camsim::CameraConfig;
using lmr::camsim::CInProcessRig;
using lmr::camsim::PortOp;

using host_packets::Hex;

// Joins a camera object to a simulated camera, both running on the rig's virtual clock. The
// operations are swapped in before a test connects, so the real port is not used. Derived fixtures
// pass their own configuration to the constructor, because the model is built from it.
class CamsimTest : public ::testing::Test {
  protected:
    explicit CamsimTest(CameraConfig config = CameraConfig()) : rig(config) {}
    void SetUp() override {
        camera.SetPortOps(rig.Ops());
        camera.SetPortIndex(0);
    }
    void TearDown() override {
        camera.Disconnect();
        camera.SetPortOps(rig.Ops());
    }
    std::vector<std::string> WritesHex() {
        std::vector<std::string> out;
        for (const auto& e : rig.port.Writes()) out.push_back(Hex(e.bytes));
        return out;
    }
    // Declared before the camera, so it is destroyed after it and the camera's port operations
    // stay valid to the end.
    CInProcessRig rig;
    CCamera camera;
};

TEST_F(CamsimTest, ConnectWakesAt19200AndSwitchesTo230400) {
    ASSERT_TRUE(camera.Connect());
    auto writes = WritesHex();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], "00");
    // Register 17 (0x11) is set to 2: length 6, payload 00 11 02 00 00 00, sum 0x13. For 230400
    // the value is 6 and the sum 0x17.
    EXPECT_EQ(writes[1], "1B 53 06 00 00 11 02 00 00 00 13 00");

    // The log is emptied so that the comparison sees the speed change alone.
    rig.port.ClearLog();
    ASSERT_TRUE(camera.SetBaudRate(230400));
    EXPECT_EQ(WritesHex(), std::vector<std::string>{"1B 53 06 00 00 11 06 00 00 00 17 00"});
    EXPECT_EQ(rig.port.HostRate(), 230400);
    EXPECT_EQ(camera.GetBaudRate(), 230400);
    // The camera switched as well: a register read works at the new speed.
    EXPECT_NE(camera.GetSetting1(), 255);
}

TEST_F(CamsimTest, RegisterWritesAndReadsRoundTrip) {
    ASSERT_TRUE(camera.Connect());
    EXPECT_TRUE(camera.SetSetting3(1000));
    EXPECT_EQ(camera.GetSetting3(), 1000);
    EXPECT_EQ(rig.model.Register(3), 1000);
    // Refused in the camera object before anything is sent, so the model keeps 1000.
    EXPECT_FALSE(camera.SetSetting3(99));
    EXPECT_EQ(rig.model.Register(3), 1000);
    EXPECT_EQ(camera.GetPicturesTaken(), static_cast<long>(rig.model.Store().Count()));
    EXPECT_EQ(camera.GetPicturesRemaining(), rig.model.Register(11));
}

TEST_F(CamsimTest, TextsAndTheCameraClass) {
    ASSERT_TRUE(camera.Connect());
    EXPECT_TRUE(camera.SetText22("holiday"));
    char text[32] = {};
    EXPECT_TRUE(camera.GetText22(text));
    // The length is bounded because a text may fill all 32 bytes and then has no terminator.
    EXPECT_EQ(std::string(text, strnlen(text, 32)), "holiday");
    EXPECT_EQ(camera.GetCameraClass(), 3);  // the model is a QA64 unless told otherwise
    char maker[32] = {};
    ASSERT_TRUE(camera.GetMakerText(maker));
    EXPECT_TRUE(MakerTextMatches(maker, 32));
}

TEST_F(CamsimTest, CaptureCompletesAndTheCameraIsReadyAgain) {
    ASSERT_TRUE(camera.Connect());
    const long before = camera.GetPicturesTaken();
    // A failed read gives -1, which would make the later before + 1 meaningless.
    ASSERT_GE(before, 0);
    ASSERT_TRUE(camera.Capture());
    EXPECT_TRUE(camera.WaitReady(30000).ok());
    EXPECT_FALSE(camera.IsCommandPending());
    EXPECT_EQ(camera.GetPicturesTaken(), before + 1);
    long size = 0;
    // Pictures are numbered from 1, so the new one has the number of the new count.
    EXPECT_TRUE(camera.GetPictureSize(before + 1, &size).ok());
    EXPECT_GT(size, 0);
}

class CamsimSmallPacketsTest : public CamsimTest {
  protected:
    static CameraConfig Config() {
        CameraConfig c;
        // The 64-byte type text then needs two packets, 40 + 24 bytes.
        c.nDataPacketSize = 40;
        c.sCameraType = "QA48";
        return c;
    }
    CamsimSmallPacketsTest() : CamsimTest(Config()) {}
};

TEST_F(CamsimSmallPacketsTest, VariableLengthReadInTwoPackets) {
    ASSERT_TRUE(camera.Connect());
    rig.port.ClearLog();
    char type[64] = {};
    ASSERT_TRUE(camera.GetCameraTypeText(type));
    EXPECT_EQ(std::string(type, 4), "QA48");
    const auto writes = WritesHex();
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes[0], "1B 43 02 00 04 1B 1F 00");
    // Each data packet is acknowledged.
    EXPECT_EQ(writes[1], "06");
    EXPECT_EQ(writes[2], "06");
    EXPECT_EQ(camera.GetCameraClass(), 2);
}

TEST_F(CamsimSmallPacketsTest, PictureIntoABufferAcrossManyPackets) {
    ASSERT_TRUE(camera.Connect());
    // Thumbnail 1 has to exist, so a picture is taken if the model starts without one.
    if (camera.GetPicturesTaken() < 1) {
        ASSERT_TRUE(camera.Capture());
        ASSERT_TRUE(camera.WaitReady(30000).ok());
    }
    long size = 0;
    ASSERT_TRUE(camera.GetThumbnailSize(1, &size).ok());
    ASSERT_GT(size, 0);
    std::vector<unsigned char> buffer(static_cast<size_t>(size));
    EXPECT_EQ(camera.ReadThumbnailToBuffer(1, buffer.data(), static_cast<int>(size)), size);
    // FF D8 is the JPEG start of image, which shows that the first packet landed at the start of
    // the buffer.
    EXPECT_EQ(buffer[0], 0xFF);
    EXPECT_EQ(buffer[1], 0xD8);
}

class CamsimEmptyEndTest : public CamsimTest {
  protected:
    static CameraConfig Config() {
        CameraConfig c;
        // A 32-byte text fills one packet exactly, which is the case where an empty packet follows
        // it.
        c.nDataPacketSize = 32;
        c.bEmptyLastPacket = true;
        c.nSleepAfterMs = 2000;
        return c;
    }
    CamsimEmptyEndTest() : CamsimTest(Config()) {}
};

TEST_F(CamsimEmptyEndTest, EmptyLastPacketLeavesTheLineQuiet) {
    ASSERT_TRUE(camera.Connect());
    // Exactly 32 characters, so the register has no room for a terminator and the comparison below
    // names the length.
    ASSERT_TRUE(camera.SetText22("exactly-thirty-two-characters-xx"));
    rig.port.ClearLog();
    char text[32] = {};
    ASSERT_TRUE(camera.GetText22(text));
    EXPECT_EQ(std::string(text, 32), "exactly-thirty-two-characters-xx");
    // Nothing of the empty packet is left on the line to be taken for an
    // unasked answer by the next command.
    rig.clock.AdvanceMs(100);
    int waiting = -1;
    ASSERT_TRUE(camera.GetPortOps().GetInputCount(&waiting));
    EXPECT_EQ(waiting, 0);
    EXPECT_NE(camera.GetSetting1(), 255);
    // 00 is the wake-up byte. Its absence shows that the register read was answered without the
    // camera being woken first.
    for (const auto& w : WritesHex()) EXPECT_NE(w, "00");
}

TEST_F(CamsimEmptyEndTest, ASleepingCameraIsWokenInsideTheExchange) {
    ASSERT_TRUE(camera.Connect());
    ASSERT_TRUE(camera.SetBaudRate(57600));
    // Well above the 2000 ms of idle time after which this model sleeps.
    rig.clock.AdvanceMs(5000);  // idle: the camera falls asleep
    rig.port.ClearLog();
    EXPECT_TRUE(camera.SetSetting3(2000));
    // The sleeping camera missed the first packet; the value arrives with the repeated one.
    EXPECT_EQ(rig.model.Register(3), 2000);
    const auto writes = WritesHex();
    // The packet, the wake-up byte, the line-speed packet for 57600, the packet again.
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[1], "00");
    // The same register 17 packet as at connection, now with 4 for 57600 and the sum 0x15. The
    // current speed is restored, not the initial 19200.
    EXPECT_EQ(writes[2], "1B 53 06 00 00 11 04 00 00 00 15 00");
    EXPECT_EQ(writes[3], writes[0]);
    EXPECT_EQ(rig.port.HostRate(), 57600);
}

}  // namespace
