// Uploads that must not happen, and what each one leaves: the code, what
// went over the wire, and no temporary file.
#include "platform/status.h"
#include "upload_fixture.h"

namespace upload {
namespace {

// Runs uploads through the file and memory entry points against a camera model that starts with
// one stored picture, and checks the return code, the packets written and the picture count. A
// test sets up the store and the file first, then arms a capacity limit or a fault where it needs
// one, and only then uploads. Refusals before any exchange are held to an empty port log, later
// ones to the absence of guard write, stream opening and final action. The parameterised suites
// vary the recorded rotation and the pairing of camera and picture, and include pairings that
// succeed.
class Refusals : public UploadTest {
  protected:
    // One picture in a camera of this type, and a picture file to upload.
    void OpenAndWrite(const Bytes& file, const std::string& cameraType = "QA64") {
        CameraConfig config;
        config.sCameraType = cameraType;
        // A FUPLOAD camera gets a QA64 picture in its store; for the others the stored picture has
        // the camera's own type.
        OpenWith({MakeCameraPicture(cameraType == "FUPLOAD" ? "QA64" : cameraType)}, config);
        WriteWholeFile("upload.jpg", file);
    }
    // Stricter than ExpectNothingSent: the log was cleared after the open, so even a register read
    // by the upload would fail this.
    void ExpectUntouched() const {
        EXPECT_TRUE(rig->port.Log().empty()) << rig->port.Log().size() << " port calls";
        EXPECT_EQ(StoreCount(), 1u);
    }
};

TEST_F(Refusals, ACameraWithoutRoomGetsNoData) {
    OpenAndWrite(MakeCameraPicture().picture);
    rig->model.Store().SetCapacity(1);  // full with its one picture
    EXPECT_EQ(LMR_SetPicture_File("upload.jpg", nullptr), LMR_ERR_NO_ROOM);
    ExpectNothingSent();
    EXPECT_EQ(StoreCount(), 1u);
    // The readiness wait still ends the call.
    const long room = FindWrite(ReadLong(11));
    // FindWrite gives -1 when nothing matches, which must not be cast to a start index below.
    ASSERT_GE(room, 0);
    EXPECT_GT(FindWrite(ReadLong(18), static_cast<size_t>(room)), room);
}

TEST_F(Refusals, BadMemoryHandlesDoNotTouchTheCamera) {
    OpenAndWrite(MakeCameraPicture().picture);
    EXPECT_EQ(LMR_SetPicture_Memory(nullptr, nullptr), LMR_ERR_NULL_ARGUMENT);
    ExpectUntouched();

    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);  // discarded: cannot be locked
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(LMR_SetPicture_Memory(empty, nullptr), LMR_ERR_LOCK);
    EXPECT_EQ(GlobalFree(empty), nullptr);  // still the caller's to free
    HGLOBAL freed = BlockWith(MakeCameraPicture().picture);
    // The handle value is kept after the free on purpose, to pass a stale handle to the upload.
    ASSERT_EQ(GlobalFree(freed), nullptr);
    EXPECT_EQ(LMR_SetPicture_Memory(freed, nullptr), LMR_ERR_LOCK);
    ExpectUntouched();
}

TEST_F(Refusals, AMissingFileDoesNotTouchTheCamera) {
    OpenAndWrite(MakeCameraPicture().picture);
    EXPECT_EQ(LMR_SetPicture_File("no such picture.jpg", nullptr), LMR_ERR_FILE_OPEN);
    // A null path gives the file-open code, whereas a null memory handle gives the null-argument
    // code.
    EXPECT_EQ(LMR_SetPicture_File(nullptr, nullptr), LMR_ERR_FILE_OPEN);
    ExpectUntouched();
}

TEST_F(Refusals, AJpegWithoutTheBlockIsNotSent) {
    lmr::camsim::RgbImage image = lmr::camsim::MakeScene(64, 48, 3, 0);
    OpenAndWrite(lmr::camsim::CompressRgb(image, 85, true, 72));
    EXPECT_EQ(LMR_SetPicture_File("upload.jpg", nullptr), LMR_ERR_UPLOAD_FAILED);
    ExpectNothingSent();
    EXPECT_FALSE(NameExists(kTemporaryName));
    EXPECT_EQ(StoreCount(), 1u);
}

TEST_F(Refusals, AnUnreadableCameraTypeStopsBeforeTheStream) {
    OpenAndWrite(MakeCameraPicture().picture);
    // Let the model take in what is already on the line, then silence the
    // next read of the camera-type text and every repetition of it.
    rig->clock.AdvanceMs(1);
    rig->model.Advance(rig->NowMicros());
    lmr::camsim::FaultEvent silence;
    silence.eKind = lmr::camsim::FaultKind::kSilence;
    silence.eTrigger = lmr::camsim::FaultTrigger::kCommand;
    // Seven matching commands from the first go unanswered, enough for the read and six
    // repetitions.
    silence.nAt = 1;
    silence.nCount = 7;
    // Type 4 and register 27 are the two payload bytes of the read packet counted below.
    silence.nType = 4;
    silence.nRegister = 27;
    rig->model.Faults().Add(silence);
    EXPECT_EQ(LMR_SetPicture_File("upload.jpg", nullptr), LMR_ERR_GET_CAMERA_TYPE);
    EXPECT_GE(CountWrites(Packet(0x43, {0x04, 27})), 1);
    ExpectNothingSent();
    EXPECT_EQ(FindWrite(ReadLong(18)), -1);  // no readiness wait
    EXPECT_EQ(StoreCount(), 1u);
}

TEST_F(Refusals, WithoutAConnectionTheCameraIsNotTouched) {
    // Built by hand because Open would also connect. The port table is still installed, so any
    // port call would show in the log.
    rig = std::make_unique<CInProcessRig>(CameraConfig(), CPictureStore());
    TheCamera().SetPortOps(rig->Ops());
    lmr::platform::InstallVirtualClock(&rig->clock);
    WriteWholeFile("upload.jpg", MakeCameraPicture().picture);
    EXPECT_EQ(LMR_SetPicture_File("upload.jpg", nullptr), LMR_ERR_NOT_OPEN);
    HGLOBAL block = BlockWith(MakeCameraPicture().picture);
    EXPECT_EQ(LMR_SetPicture_Memory(block, nullptr), LMR_ERR_NOT_OPEN);
    // A refused call must leave no lock on the caller's block.
    EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u);
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_TRUE(rig->port.Log().empty());
}

class OddRotations : public Refusals, public ::testing::WithParamInterface<const char*> {};

// The parameter becomes the user items of the picture's block, so the block is present and only
// its rotation is odd. 360 and -90 are whole quarter turns and still refused, so being a multiple
// of 90 is not enough.
TEST_P(OddRotations, AreNotSent) {
    OpenAndWrite(MakeCameraPicture("QA64", 640, 480, GetParam()).picture);
    EXPECT_EQ(LMR_SetPicture_File("upload.jpg", nullptr), LMR_ERR_UPLOAD_FAILED);
    ExpectNothingSent();
    EXPECT_FALSE(NameExists(kTemporaryName));
    EXPECT_EQ(StoreCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Block, OddRotations,
                         ::testing::Values("ROTATE=45;", "ROTATE=360;", "ROTATE=-90;"));

// Which pictures a camera takes, by the camera's type and the picture's
// type and size.
struct TypeCase {
    const char* camera;
    const char* picture;
    int width, height;
    int16_t expected;
};
// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter instead
// of dumping its bytes.
void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.picture << " " << c.width << "x" << c.height << " to " << c.camera;
}

class CameraTypes : public Refusals, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(CameraTypes, OnlyPicturesTheCameraTakesAreSent) {
    const TypeCase& c = GetParam();
    OpenAndWrite(MakeCameraPicture(c.picture, c.width, c.height).picture, c.camera);
    ASSERT_EQ(StoreCount(), 1u);
    EXPECT_EQ(LMR_SetPicture_File("upload.jpg", nullptr), c.expected);
    if (c.expected == LMR_OK) {
        EXPECT_EQ(StoreCount(), 2u);
        // The new picture gets number 2 and must match the file byte for byte.
        EXPECT_TRUE(StoredPicture(2) == ReadWholeFile("upload.jpg"));
    } else {
        ExpectNothingSent();
        EXPECT_EQ(StoreCount(), 1u);
    }
}

// Type and size both decide: a QA64 camera takes a QA48 picture at 640x480 but not at 800x600.
INSTANTIATE_TEST_SUITE_P(
    Table, CameraTypes,
    ::testing::Values(TypeCase{"QA64", "QA64", 640, 480, LMR_OK},
                      TypeCase{"QA48", "QA64", 640, 480, LMR_ERR_UPLOAD_FAILED},
                      TypeCase{"QA48", "QA70", 640, 480, LMR_ERR_UPLOAD_FAILED},
                      TypeCase{"QA64", "QA48", 640, 480, LMR_OK},
                      TypeCase{"QA64", "QA48", 800, 600, LMR_ERR_UPLOAD_FAILED},
                      TypeCase{"QA64", "QA31", 640, 480, LMR_ERR_UPLOAD_FAILED},
                      TypeCase{"QA70", "QA48", 640, 480, LMR_OK},
                      TypeCase{"QA70", "QA31", 320, 240, LMR_ERR_UPLOAD_FAILED},
                      TypeCase{"QA31", "QA31", 320, 240, LMR_OK},
                      TypeCase{"FUPLOAD", "QA64", 640, 480, LMR_ERR_UPLOAD_FAILED}),
    [](const auto& info) {
        // Test names must be unique and hold only letters, digits and underscores; the size
        // separates the two QA64 rows with QA48 pictures.
        return std::string(info.param.camera) + "_takes_" + info.param.picture + "_" +
               std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

TEST_F(Refusals, ACameraThatVanishesInTheStreamFailsFast) {
    // A large picture at 19200 baud: every repetition of a 2016-byte packet
    // takes a second on the line, and longer written byte by byte.
    OpenAndWrite(MakeCameraPicture("QA64", 1280, 960).picture);
    lmr::camsim::FaultEvent gone;
    gone.eKind = lmr::camsim::FaultKind::kSilence;
    gone.eTrigger = lmr::camsim::FaultTrigger::kDataPacketIn;
    // Silence starts at the third data packet, so the stream is already under way, and the huge
    // count keeps it from ending during the test.
    gone.nAt = 3;
    gone.nCount = 1000000;
    rig->model.Faults().Add(gone);
    // Virtual time, so the measured duration does not depend on the speed of the host.
    const uint64_t start = rig->clock.NowMicros();
    EXPECT_EQ(LMR_SetPicture_File("upload.jpg", nullptr), LMR_ERR_NO_RESPONSE);
    const uint64_t ms = (rig->clock.NowMicros() - start) / 1000;
    std::printf("vanished camera: the upload failed after %llu ms\n",
                static_cast<unsigned long long>(ms));
    // At ten bits a byte, 2016 bytes take 1.05 s at 19200 baud, so the limit leaves room for fewer
    // than six such packets.
    EXPECT_LT(ms, 6000u);  // 15.8 s when every packet was repeated six times
    EXPECT_EQ(lmr::LastFailure().fault(), lmr::Fault::NoAnswer);
    EXPECT_FALSE(NameExists(kTemporaryName));
}

}  // namespace
}  // namespace upload
