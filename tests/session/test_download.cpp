// Downloading pictures and thumbnails into files and memory blocks: the
// size read, progress, the three attempts, picture 0, and what a failed
// download leaves behind.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "lumora/cause.h"
#include "lumora/tool_options.h"
#include "platform/os_error.h"
#include "platform/status.h"
#include "platform/win32.h"
#include "session/download.h"
#include "session_fixture.h"
#include "support/download_into.h"
#include "support/platform_shims/fault_injection.h"

namespace session {
namespace {

namespace fs = std::filesystem;

std::vector<int> gProgress;
void LMR_CALL RecordProgress(int16_t percent) {
    gProgress.push_back(percent);
}

// Mid-transfer faults started from inside the progress callback, which runs
// once per data packet before the packet is stored.
CInProcessRig* gRig = nullptr;
int gDamageAttempts = 0;  // attempts still to be spoilt
int gLastPercent = 1000;
void LMR_CALL DamageAfterFirstPacket(int16_t percent) {
    gProgress.push_back(percent);
    const bool newAttempt = percent <= gLastPercent;  // rises within an attempt
    gLastPercent = percent;
    if (!newAttempt || gDamageAttempts == 0) return;
    --gDamageAttempts;
    // The next data packet and its five repetitions arrive damaged.
    FaultEvent e;
    e.eKind = FaultKind::kCorrupt;
    e.eTrigger = FaultTrigger::kDataPacketOut;
    e.nAt = 1;
    e.nCount = 6;
    gRig->model.Faults().Add(e);
}

// The start byte of a data packet is not covered by its checksum. This port
// turns the first "more follows" (0x02) the host reads into "last" (0x03),
// as a damaged bit on the line would.
int gEarlyEnds = 0;
bool ReadEndingEarly(void* buffer, int length, unsigned* read) {
    const bool ok = lmr::camsim::CInProcessPort::Ops().ReadPort(buffer, length, read);
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (ok && length == 1 && *read == 1 && bytes[0] == 0x02 && gEarlyEnds > 0) {
        --gEarlyEnds;
        bytes[0] = 0x03;
    }
    return ok;
}
// Turns the host's first acknowledgement of a picture's data packet into a
// request to send it again, as a damaged bit would: the camera repeats the
// packet, and its sequence number is all that tells the copy apart.
int gDamagedAcks = 0;
bool gObjectRead = false;
bool WriteDamagingAck(const unsigned char* buffer, int length, unsigned* written, int pace) {
    static const Bytes kReadPicture = ReadObject(14);
    if (length == 8 && Bytes(buffer, buffer + 8) == kReadPicture) gObjectRead = true;
    if (length == 1 && buffer[0] == 0x06 && gObjectRead && gDamagedAcks > 0) {
        --gDamagedAcks;
        gObjectRead = false;
        static const unsigned char kNak = 0x15;
        return lmr::camsim::CInProcessPort::Ops().WritePort(&kNak, 1, written, pace);
    }
    return lmr::camsim::CInProcessPort::Ops().WritePort(buffer, length, written, pace);
}

// Damage the packet sum cannot see: one bit cleared in one byte and set in a
// later one, in the next data packets the host reads (at or after the given
// offset of each). From offset 0 of a picture's first packet it turns the
// start marker FF D8 into FE D9.
int gSilentDamage = 0;
size_t gSilentOffset = 0;
size_t gSilentStep = 0;  // added to the offset after each damage
void SumPreservingFlip(uint8_t* bytes, size_t n, size_t from) {
    for (size_t i = from; i + 1 < n; ++i)
        for (int bit = 0; bit < 8; ++bit) {
            const uint8_t mask = static_cast<uint8_t>(1u << bit);
            if (!(bytes[i] & mask)) continue;
            for (size_t j = i + 1; j < n; ++j)
                if (!(bytes[j] & mask)) {
                    bytes[i] &= static_cast<uint8_t>(~mask);
                    bytes[j] |= mask;
                    return;
                }
        }
}
bool ReadDamagingUnseen(void* buffer, int length, unsigned* read) {
    const bool ok = lmr::camsim::CInProcessPort::Ops().ReadPort(buffer, length, read);
    if (ok && length > 64 && *read == static_cast<unsigned>(length) && gSilentDamage > 0) {
        --gSilentDamage;
        SumPreservingFlip(static_cast<uint8_t*>(buffer), *read, gSilentOffset);
        gSilentOffset += gSilentStep;
    }
    return ok;
}

SerialPortOps EarlyEndOps() {
    SerialPortOps ops = lmr::camsim::CInProcessPort::Ops();
    ops.ReadPort = &ReadEndingEarly;
    return ops;
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class DownloadTest : public SessionTest {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(LMR_BINARY_DIR) / "session-files" / info->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        gProgress.clear();
        gLastPercent = 1000;
        gDamageAttempts = 0;
    }
    void TearDown() override {
        gRig = nullptr;
        SessionTest::TearDown();
        fs::remove_all(dir);
    }
    // A store with pictures of several packets each.
    void OpenWithPictures(int count, const CameraConfig& config = CameraConfig()) {
        CPictureStore store;
        for (int i = 1; i <= count; ++i) store.Add(MakePicture(static_cast<uint32_t>(i), 640, 480));
        StartOpen(config, std::move(store));
        gRig = rig.get();
    }
    const Bytes& Picture(int n) const { return rig->model.Store().Find(n)->picture; }
    const Bytes& Thumbnail(int n) const { return rig->model.Store().Find(n)->thumbnail; }
    std::vector<std::string> Files() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string Path(const char* name) const { return (dir / name).string(); }

    fs::path dir;
};

TEST_F(DownloadTest, APictureIntoANewMemoryBlockOwnedByTheCaller) {
    OpenWithPictures(4);
    void* block = reinterpret_cast<void*>(0x1);
    ASSERT_EQ(LMR_GetPicture_Memory(4, 0, &block, RecordProgress), LMR_OK);
    ASSERT_NE(block, nullptr);
    const Bytes& expected = Picture(4);
    ASSERT_GT(expected.size(), 4096u);
    EXPECT_EQ(GlobalSize(block), expected.size());       // exactly the size the camera reported
    EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u);  // handed over unlocked
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    EXPECT_TRUE(Bytes(bytes, bytes + expected.size()) == expected);
    GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST_F(DownloadTest, PicturesAndThumbnailsIntoFilesAsTheCameraStoresThem) {
    OpenWithPictures(3);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const std::string picture = Path(("p" + std::to_string(n) + ".jpg").c_str());
        const std::string thumbnail = Path(("t" + std::to_string(n) + ".jpg").c_str());
        ASSERT_EQ(LMR_GetPicture_File(static_cast<int16_t>(n), 0, picture.c_str(), nullptr),
                  LMR_OK);
        ASSERT_EQ(LMR_GetPicture_File(static_cast<int16_t>(n), 7, thumbnail.c_str(), nullptr),
                  LMR_OK);
        EXPECT_TRUE(ReadFile(picture) == Picture(n));
        EXPECT_TRUE(ReadFile(thumbnail) == Thumbnail(n));
    }
    EXPECT_EQ(Files().size(), 6u);  // nothing else left beside them
}

TEST_F(DownloadTest, TheConversationOfOneDownload) {
    OpenWithPictures(2);
    rig->port.ClearLog();
    const std::string name = Path("two.jpg");
    ASSERT_EQ(LMR_GetPicture_File(2, 0, name.c_str(), nullptr), LMR_OK);
    // Count, selection and size, selection again and the object read.
    const std::vector<Bytes> packets = Packets();
    ASSERT_EQ(packets.size(), 6u);
    EXPECT_EQ(packets[0], ReadLong(1));
    EXPECT_EQ(packets[1], ReadLong(10));
    EXPECT_EQ(packets[2], WriteLong(4, 2));
    EXPECT_EQ(packets[3], ReadLong(12));
    EXPECT_EQ(packets[4], WriteLong(4, 2));
    EXPECT_EQ(Hex(packets[5]), "1B 43 02 00 04 0E 12 00");
    // One acknowledgement for every data packet.
    const size_t dataPackets = (Picture(2).size() + 4095) / 4096;
    size_t acks = 0;
    bool afterRead = false;
    for (const Bytes& w : Writes()) {
        if (w == packets[5]) afterRead = true;
        if (afterRead && w == Bytes{0x06}) ++acks;
    }
    EXPECT_EQ(acks, dataPackets);
}

TEST_F(DownloadTest, ProgressRisesOncePerDataPacketToOneHundred) {
    OpenWithPictures(1);
    void* block = nullptr;
    ASSERT_EQ(LMR_GetPicture_Memory(1, 0, &block, RecordProgress), LMR_OK);
    const size_t size = Picture(1).size();
    std::vector<int> expected;
    for (size_t got = 0; got < size;) {
        got = std::min(size, got + 4096);
        expected.push_back(static_cast<int>(got * 100 / size));
    }
    ASSERT_GE(expected.size(), 3u);
    EXPECT_EQ(gProgress, expected);
    EXPECT_EQ(gProgress.back(), 100);
    GlobalFree(block);

    // A thumbnail into a file reports the same way; a null callback reports nothing.
    gProgress.clear();
    ASSERT_EQ(LMR_GetPicture_File(1, 1, Path("t.jpg").c_str(), RecordProgress), LMR_OK);
    ASSERT_FALSE(gProgress.empty());
    EXPECT_EQ(gProgress.back(), 100);
    EXPECT_TRUE(std::is_sorted(gProgress.begin(), gProgress.end()));
}

TEST_F(DownloadTest, BadArgumentsCreateNoFileAndTouchNoCamera) {
    OpenWithPictures(4);
    rig->port.ClearLog();
    EXPECT_EQ(LMR_GetPicture_File(1, 0, nullptr, RecordProgress), LMR_ERR_NULL_ARGUMENT);
    EXPECT_EQ(LMR_GetPicture_Memory(1, 0, nullptr, RecordProgress), LMR_ERR_NULL_ARGUMENT);
    EXPECT_TRUE(rig->port.Log().empty());

    for (int16_t n : {int16_t{5}, int16_t{-1}, int16_t{0}}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(LMR_GetPicture_File(n, 0, Path("x.jpg").c_str(), RecordProgress),
                  LMR_ERR_BAD_PICTURE);
        void* block = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(LMR_GetPicture_Memory(n, 1, &block, RecordProgress), LMR_ERR_BAD_PICTURE);
    }
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(CountPackets(ReadLong(12)) + CountPackets(ReadLong(13)), 0);
    EXPECT_TRUE(gProgress.empty());
}

TEST_F(DownloadTest, EveryFailureLeavesTheCallersHandleNull) {
    void* block = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(LMR_GetPicture_Memory(1, 0, &block, nullptr), LMR_ERR_NOT_OPEN);
    EXPECT_EQ(block, nullptr);

    OpenWithPictures(2);
    SilenceCommand(1, 10, 1);  // the picture count
    block = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(LMR_GetPicture_Memory(1, 0, &block, nullptr), LMR_ERR_COUNT_FAILED);
    EXPECT_EQ(block, nullptr);
}

TEST_F(DownloadTest, PictureZeroOnceAfterTakePicture1) {
    OpenWithPictures(2);
    ASSERT_EQ(LMR_TakePicture(1), LMR_OK);
    ASSERT_TRUE(rig->model.Store().HasPictureZero());
    // A refused number does not use up picture 0.
    void* block = nullptr;
    EXPECT_EQ(LMR_GetPicture_Memory(3, 1, &block, nullptr), LMR_ERR_BAD_PICTURE);
    rig->port.ClearLog();
    ASSERT_EQ(LMR_GetPicture_Memory(0, 1, &block, nullptr), LMR_OK);
    const Bytes& expected = rig->model.Store().Find(0)->thumbnail;
    ASSERT_EQ(GlobalSize(block), expected.size());
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
    EXPECT_TRUE(Bytes(bytes, bytes + expected.size()) == expected);
    GlobalUnlock(block);
    GlobalFree(block);
    EXPECT_EQ(CountPackets(WriteLong(4, 0)), 2);  // selected for the size and for the data
    EXPECT_EQ(CountPackets(ReadObject(15)), 1);

    block = nullptr;
    EXPECT_EQ(LMR_GetPicture_Memory(0, 1, &block, nullptr), LMR_ERR_BAD_PICTURE);
    EXPECT_EQ(LMR_GetPicture_File(0, 0, Path("zero.jpg").c_str(), nullptr), LMR_ERR_BAD_PICTURE);
    EXPECT_EQ(block, nullptr);
    EXPECT_TRUE(Files().empty());
}

TEST_F(DownloadTest, AnotherDownloadUsesUpPictureZero) {
    OpenWithPictures(2);
    ASSERT_EQ(LMR_TakePicture(1), LMR_OK);
    void* block = nullptr;
    ASSERT_EQ(LMR_GetPicture_Memory(1, 1, &block, nullptr), LMR_OK);
    GlobalFree(block);
    EXPECT_EQ(LMR_GetPicture_Memory(0, 0, &block, nullptr), LMR_ERR_BAD_PICTURE);
}

TEST_F(DownloadTest, ThreeSilentSizeReadsGiveDownloadFailedWithoutADataRead) {
    OpenWithPictures(2);
    rig->port.ClearLog();
    SilenceCommand(1, 12, 3);
    void* block = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(LMR_GetPicture_Memory(2, 0, &block, RecordProgress), LMR_ERR_DOWNLOAD_FAILED);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(CountPackets(WriteLong(4, 2)), 3);  // each attempt selects the picture again
    EXPECT_EQ(CountPackets(ReadLong(12)), 21);    // three attempts, each sent seven times
    EXPECT_TRUE(PacketsOfType(4).empty());
    EXPECT_TRUE(gProgress.empty());

    SilenceCommand(1, 13, 3);
    EXPECT_EQ(LMR_GetPicture_File(2, 1, Path("t.jpg").c_str(), nullptr), LMR_ERR_DOWNLOAD_FAILED);
    EXPECT_TRUE(PacketsOfType(4).empty());
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(LMR_IsCameraOpen(), 1);
}

TEST_F(DownloadTest, ADamagedTransferIsRepeatedFromTheSizeRead) {
    OpenWithPictures(2);
    rig->port.ClearLog();
    gDamageAttempts = 1;
    const std::string name = Path("picture.jpg");
    WriteFile(name, "an older picture");
    ASSERT_EQ(LMR_GetPicture_File(2, 0, name.c_str(), DamageAfterFirstPacket), LMR_OK);
    EXPECT_TRUE(ReadFile(name) == Picture(2));
    EXPECT_EQ(Files(), std::vector<std::string>{"picture.jpg"});
    // The failed attempt, the good one, and a second read to confirm it: the
    // line damaged packets, so it may also have damaged one unseen.
    EXPECT_EQ(CountPackets(ReadLong(12)), 3);
    EXPECT_EQ(CountPackets(ReadObject(14)), 3);
    EXPECT_EQ(gProgress.back(), 100);

    gDamageAttempts = 1;
    void* block = nullptr;
    ASSERT_EQ(LMR_GetPicture_Memory(1, 0, &block, DamageAfterFirstPacket), LMR_OK);
    ASSERT_EQ(GlobalSize(block), Picture(1).size());
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
    EXPECT_TRUE(Bytes(bytes, bytes + Picture(1).size()) == Picture(1));
    GlobalUnlock(block);
    GlobalFree(block);
}

TEST_F(DownloadTest, AFailedDownloadLeavesAnExistingFileAloneAndNoPartialFile) {
    OpenWithPictures(2);
    rig->port.ClearLog();
    gDamageAttempts = 3;
    const std::string name = Path("picture.jpg");
    WriteFile(name, "an older picture");
    EXPECT_EQ(LMR_GetPicture_File(2, 0, name.c_str(), DamageAfterFirstPacket),
              LMR_ERR_DOWNLOAD_FAILED);
    EXPECT_EQ(CountPackets(ReadObject(14)), 3);
    // Every attempt had stored its first packet before it failed.
    EXPECT_EQ(std::count(gProgress.begin(), gProgress.end(), gProgress.front()), 3);
    const Bytes kept = ReadFile(name);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an older picture");
    EXPECT_EQ(Files(), std::vector<std::string>{"picture.jpg"});

    gDamageAttempts = 3;
    EXPECT_EQ(LMR_GetPicture_File(2, 0, Path("new.jpg").c_str(), DamageAfterFirstPacket),
              LMR_ERR_DOWNLOAD_FAILED);
    EXPECT_EQ(Files(), std::vector<std::string>{"picture.jpg"});

    gDamageAttempts = 3;
    void* block = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(LMR_GetPicture_Memory(2, 0, &block, DamageAfterFirstPacket), LMR_ERR_DOWNLOAD_FAILED);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(LMR_IsCameraOpen(), 1);
}

TEST_F(DownloadTest, AFileThatCannotBeCreatedFailsTheDownload) {
    OpenWithPictures(1);
    const std::string name = (dir / "missing-folder" / "p.jpg").string();
    EXPECT_EQ(LMR_GetPicture_File(1, 0, name.c_str(), nullptr), LMR_ERR_DOWNLOAD_FAILED);
    EXPECT_TRUE(Files().empty());
    EXPECT_TRUE(PacketsOfType(4).empty());  // nothing is asked for that cannot be stored
}

TEST_F(DownloadTest, ATransferThatEndsBeforeTheReportedSizeIsRepeated) {
    OpenWithPictures(2);
    TheCamera().SetPortOps(EarlyEndOps());
    const std::string name = Path("p.jpg");
    gEarlyEnds = 1;
    ASSERT_EQ(LMR_GetPicture_File(1, 0, name.c_str(), nullptr), LMR_OK);
    EXPECT_EQ(gEarlyEnds, 0);
    EXPECT_TRUE(ReadFile(name) == Picture(1));
    EXPECT_EQ(CountPackets(ReadObject(14)), 2);
    // The camera's runaway transfer was cancelled before the second attempt.
    int cancels = 0;
    for (const Bytes& w : Writes()) cancels += w == Bytes{0x18} ? 1 : 0;
    EXPECT_EQ(cancels, 1);

    gEarlyEnds = 1;
    void* block = nullptr;
    ASSERT_EQ(LMR_GetPicture_Memory(2, 0, &block, nullptr), LMR_OK);
    EXPECT_EQ(gEarlyEnds, 0);
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
    EXPECT_TRUE(Bytes(bytes, bytes + Picture(2).size()) == Picture(2));
    GlobalUnlock(block);
    GlobalFree(block);

    // Short every time: no file, no block.
    gEarlyEnds = 3;
    EXPECT_EQ(LMR_GetPicture_File(2, 0, Path("short.jpg").c_str(), nullptr),
              LMR_ERR_DOWNLOAD_FAILED);
    EXPECT_FALSE(fs::exists(dir / "short.jpg"));
    gEarlyEnds = 3;
    block = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(LMR_GetPicture_Memory(2, 0, &block, nullptr), LMR_ERR_DOWNLOAD_FAILED);
    EXPECT_EQ(block, nullptr);
}

TEST_F(DownloadTest, ATransferLongerThanTheReportedSizeIsRepeated) {
    OpenWithPictures(1);
    SerialPortOps ops = lmr::camsim::CInProcessPort::Ops();
    ops.WritePort = &WriteDamagingAck;
    TheCamera().SetPortOps(ops);
    gDamagedAcks = 1;
    gObjectRead = false;
    const std::string name = Path("p.jpg");
    ASSERT_EQ(LMR_GetPicture_File(1, 0, name.c_str(), nullptr), LMR_OK);
    EXPECT_EQ(gDamagedAcks, 0);
    EXPECT_TRUE(ReadFile(name) == Picture(1));
    EXPECT_EQ(CountPackets(ReadObject(14)), 2);

    gDamagedAcks = 3;
    gObjectRead = false;
    EXPECT_EQ(LMR_GetPicture_File(1, 0, Path("long.jpg").c_str(), nullptr),
              LMR_ERR_DOWNLOAD_FAILED);
    EXPECT_FALSE(fs::exists(dir / "long.jpg"));
}

std::string LastCause() {
    char cause[512] = {};
    lmr_failure_cause(cause, sizeof cause);
    return cause;
}

// The file's close is the download's result: a new file that cannot be
// flushed fails the download with the system's reason and the file's name,
// and the older picture stays under the name.
TEST_F(DownloadTest, AFileThatCannotBeFinishedFailsWithItsCauseAndKeepsTheOldFile) {
    OpenWithPictures(1);
    const std::string name = Path("picture.jpg");
    WriteFile(name, "an older picture");
    lmr::platform::InjectFault(lmr::platform::FaultCall::FlushFileBuffers, 1, ERROR_WRITE_FAULT, 0);
    const int16_t result = LMR_GetPicture_File(1, 0, name.c_str(), nullptr);
    lmr::platform::ClearFaults();
    EXPECT_EQ(result, LMR_ERR_DOWNLOAD_FAILED);
    const std::string cause = LastCause();
    EXPECT_NE(cause.find("picture.jpg"), std::string::npos) << cause;
    // The system's own words for the error, whatever they are on this system.
    const std::string words =
        lmr::Status::Os(lmr::OsErrorOf(ERROR_WRITE_FAULT), std::string()).Describe();
    ASSERT_FALSE(words.empty());
    EXPECT_NE(cause.find(": " + words), std::string::npos) << words << " in " << cause;
    const Bytes kept = ReadFile(name);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an older picture");
    EXPECT_EQ(Files(), std::vector<std::string>{"picture.jpg"});
}

// What the link saw reaches the caller: the register and what went wrong
// on the line.
TEST_F(DownloadTest, TheLinksCauseReachesTheCaller) {
    OpenWithPictures(1);
    gDamageAttempts = 3;
    EXPECT_EQ(LMR_GetPicture_File(1, 0, Path("p.jpg").c_str(), DamageAfterFirstPacket),
              LMR_ERR_DOWNLOAD_FAILED);
    const std::string cause = LastCause();
    EXPECT_NE(cause.find("register 14"), std::string::npos) << cause;
    EXPECT_NE(cause.find("six damaged data packets"), std::string::npos) << cause;
}

TEST_F(DownloadTest, AFileThatCannotTakeItsPlaceIsNotReportedAsDownloaded) {
    OpenWithPictures(1);
    // A folder stands under the name: the finished file cannot replace it.
    fs::create_directory(dir / "taken.jpg");
    EXPECT_EQ(LMR_GetPicture_File(1, 0, Path("taken.jpg").c_str(), nullptr),
              LMR_ERR_DOWNLOAD_FAILED);
    EXPECT_TRUE(fs::is_directory(dir / "taken.jpg"));
    EXPECT_EQ(Files(), std::vector<std::string>{"taken.jpg"});
}

// The download check: damage the packet sum cannot see is read again, and a
// copy is taken only when it passes the check or two reads agree.
class DownloadCheckTest : public DownloadTest {
  protected:
    void SetUp() override {
        DownloadTest::SetUp();
        gSilentDamage = 0;
        gSilentOffset = 0;
        gSilentStep = 0;
    }
    void TearDown() override {
        lmr_set_download_verify(0);
        DownloadTest::TearDown();
    }
    void DamageUnseen(int packets, size_t offset) {
        SerialPortOps ops = lmr::camsim::CInProcessPort::Ops();
        ops.ReadPort = &ReadDamagingUnseen;
        TheCamera().SetPortOps(ops);
        gSilentDamage = packets;
        gSilentOffset = offset;
    }
    Bytes Block(void* block) const {
        const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
        Bytes out(bytes, bytes + GlobalSize(block));
        GlobalUnlock(block);
        return out;
    }
};

TEST_F(DownloadCheckTest, ACleanPictureIsReadOnceByDefault) {
    OpenWithPictures(1);
    ASSERT_EQ(LMR_GetPicture_File(1, 0, Path("p.jpg").c_str(), nullptr), LMR_OK);
    EXPECT_TRUE(ReadFile(Path("p.jpg")) == Picture(1));
    EXPECT_EQ(CountPackets(ReadObject(14)), 1);
}

TEST_F(DownloadCheckTest, AnUnseenDamageThatFailsTheCheckIsReadAgainUntilTwoReadsAgree) {
    OpenWithPictures(1);
    DamageUnseen(1, 0);
    void* block = reinterpret_cast<void*>(0x1);
    ASSERT_EQ(LMR_GetPicture_Memory(1, 0, &block, nullptr), LMR_OK);
    EXPECT_EQ(gSilentDamage, 0);
    EXPECT_TRUE(Block(block) == Picture(1));
    GlobalFree(block);
    // The damaged copy, then one that passes the check... and is still read
    // a second time: the first copy's doubt was about this line.
    EXPECT_GE(CountPackets(ReadObject(14)), 2);
    EXPECT_LE(CountPackets(ReadObject(14)), 3);

    // Damaged on every read, each time elsewhere: no two reads agree, and
    // neither a file nor a block is handed over; the cause says why.
    DamageUnseen(1 << 20, 0);
    gSilentStep = 1;
    EXPECT_EQ(LMR_GetPicture_File(1, 0, Path("bad.jpg").c_str(), nullptr), LMR_ERR_DOWNLOAD_FAILED);
    EXPECT_FALSE(fs::exists(dir / "bad.jpg"));
    EXPECT_EQ(lmr::LastFailure().fault(), lmr::Fault::Corrupt);
    EXPECT_NE(lmr::LastFailure().reason().find("agree"), std::string::npos);
    gSilentOffset = 0;
    block = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(LMR_GetPicture_Memory(1, 0, &block, nullptr), LMR_ERR_DOWNLOAD_FAILED);
    EXPECT_EQ(block, nullptr);
}

TEST_F(DownloadCheckTest, APictureDamagedInTheCameraComesHomeUnchangedAfterTwoReads) {
    CPictureStore store;
    auto picture = MakePicture(1, 640, 480);
    picture.picture[picture.picture.size() - 2] = 0x00;  // no end marker
    picture.picture[picture.picture.size() - 1] = 0x00;
    store.Add(std::move(picture));
    StartOpen(CameraConfig(), std::move(store));
    gRig = rig.get();
    ASSERT_EQ(LMR_GetPicture_File(1, 0, Path("p.jpg").c_str(), nullptr), LMR_OK);
    EXPECT_TRUE(ReadFile(Path("p.jpg")) == Picture(1));
    EXPECT_EQ(CountPackets(ReadObject(14)), 2);
}

TEST_F(DownloadCheckTest, VerifyReadsEveryPictureTwiceAndAThirdTimeOnADifference) {
    OpenWithPictures(1);
    lmr_set_download_verify(1);
    ASSERT_EQ(LMR_GetPicture_File(1, 0, Path("p.jpg").c_str(), nullptr), LMR_OK);
    EXPECT_TRUE(ReadFile(Path("p.jpg")) == Picture(1));
    EXPECT_EQ(CountPackets(ReadObject(14)), 2);

    // Damage deep inside the data, where the decoder may well not notice.
    rig->port.ClearLog();
    DamageUnseen(1, 300);
    ASSERT_EQ(LMR_GetPicture_File(1, 0, Path("q.jpg").c_str(), nullptr), LMR_OK);
    EXPECT_EQ(gSilentDamage, 0);
    EXPECT_TRUE(ReadFile(Path("q.jpg")) == Picture(1));
    EXPECT_EQ(CountPackets(ReadObject(14)), 3);
}

// A soak over a line that flips single bits both ways, headers and answers
// included, as a noisy cable does: with the verifying reads no download may
// hand over wrong bytes; each one is identical or a clean failure.
TEST_F(DownloadCheckTest, OverALineThatFlipsBitsVerifiedDownloadsAreNeverWrong) {
    CameraConfig config;
    config.nDataPacketSize = 2048;
    CPictureStore store;
    store.Add(MakePicture(1, 320, 240));
    StartOpen(config, std::move(store), 115200);
    gRig = rig.get();
    lmr_set_download_verify(1);
    auto& plan = rig->model.Faults();
    plan.SetSeed(11);
    plan.rxRates.dBitFlip = 1.0 / 2000;
    plan.txRates.dBitFlip = 1.0 / 2000;
    int identical = 0, failed = 0;
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        void* block = nullptr;
        const int16_t r = LMR_GetPicture_Memory(1, 0, &block, nullptr);
        if (r != LMR_OK) {
            EXPECT_EQ(block, nullptr);
            ++failed;
            if (LMR_IsCameraOpen() == 0) {
                ASSERT_EQ(LMR_OpenCamera(1, 115200), LMR_OK);
            }
            continue;
        }
        EXPECT_TRUE(Block(block) == Picture(1)) << "silent corruption";
        GlobalFree(block);
        ++identical;
    }
    std::printf("bit flips 1/2000 both ways, verified: %d identical, %d clean failures\n",
                identical, failed);
    EXPECT_GT(plan.BitsFlipped(), 0u);
    EXPECT_GT(identical, 0);
}

// The byte-fault mix of a noisy line, on the virtual clock: bytes damaged in
// each direction and as many single bits flipped, headers and answers
// included, from the open on; at one byte in two thousand a picture's 4096-
// byte data packet hardly ever comes through whole, at one in ten thousand
// not quite half the time. Downloads go as they do by default and then with
// the verifying reads, into files and into memory: neither may hand over a
// wrong picture, not even one whose damage the packet sum cannot see, and a
// failed one leaves no file and no block.
TEST_F(DownloadCheckTest, UnderByteFaultsEveryDownloadIsUnchangedOrCleanlyFailed) {
    const struct {
        uint64_t seed;
        double rate;
    } lines[] = {{2024, 0.0005}, {7, 0.0005}, {2024, 0.0001}, {31337, 0.0001}, {1, 0.0001}};
    for (const auto& line : lines) {
        const uint64_t seed = line.seed;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", rate " + std::to_string(line.rate));
        CPictureStore store;
        for (uint32_t i = 1; i <= 3; ++i) store.Add(MakePicture(i, 160, 120));
        Start(CameraConfig(), std::move(store));
        gRig = rig.get();
        rig->port.SetLogging(false);
        auto& plan = rig->model.Faults();
        plan.SetSeed(seed);
        plan.rxRates = {0.0, line.rate, line.rate};
        plan.txRates = {0.0, line.rate, line.rate};
        int16_t opened = LMR_ERR_OPEN_FAILED;
        for (int i = 0; i < 3 && opened != LMR_OK; ++i) opened = LMR_OpenCamera(1, 0);
        ASSERT_EQ(opened, LMR_OK);

        int ran = 0, succeeded = 0;
        for (int round = 0; round < 2; ++round) {
            lmr_set_download_verify(round);
            for (int16_t n = 1; n <= 3; ++n) {
                for (int16_t thumbnail = 0; thumbnail <= 1; ++thumbnail) {
                    SCOPED_TRACE(std::to_string(n) + (thumbnail ? " thumbnail" : " picture") +
                                 (round ? ", verified" : ""));
                    const Bytes& expected = thumbnail ? Thumbnail(n) : Picture(n);
                    const fs::path file =
                        dir / (std::to_string(&line - lines) + "-" + std::to_string(ran) + ".jpg");
                    Bytes got;
                    const int16_t r =
                        download_into::Download(n, thumbnail, (n + round) % 2 == 0, file, &got);
                    ++ran;
                    if (r == LMR_OK) {
                        ++succeeded;
                        EXPECT_TRUE(got == expected) << "a wrong picture reported as downloaded";
                    } else {
                        EXPECT_EQ(r, LMR_ERR_DOWNLOAD_FAILED);
                    }
                }
            }
        }
        lmr_set_download_verify(0);
        for (const std::string& name : Files())
            EXPECT_EQ(fs::path(name).extension(), ".jpg") << name << " left behind";
        std::printf(
            "faulty line, seed %llu, rate %g: %d downloads, %d identical, %d failed cleanly, "
            "%llu bits flipped\n",
            static_cast<unsigned long long>(seed), line.rate, ran, succeeded, ran - succeeded,
            static_cast<unsigned long long>(plan.BitsFlipped()));
        EXPECT_GT(succeeded, 0);
        EXPECT_GT(plan.BitsFlipped(), 0u);
        TheCamera().Disconnect();
    }
}

}  // namespace
}  // namespace session
