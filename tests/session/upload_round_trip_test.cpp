// Pictures downloaded from the camera and sent back, from a file and from a
// memory block: unchanged, and after a turn on the computer, which the
// upload undoes on a temporary copy before sending.
#include "upload_fixture.h"

namespace upload {
namespace {

std::vector<int> gProgress;
int gReportsWithCopy = 0;  // reports made while the temporary copy existed
void LMR_CALL RecordProgress(int16_t percent) {
    gProgress.push_back(percent);
    if (NameExists(kTemporaryName)) ++gReportsWithCopy;
}

enum class From { kFile, kMemory };
void PrintTo(From from, std::ostream* os) {
    *os << (from == From::kFile ? "file" : "memory");
}

class RoundTrip : public UploadTest, public ::testing::WithParamInterface<From> {
  protected:
    void SetUp() override {
        UploadTest::SetUp();
        gProgress.clear();
        gReportsWithCopy = 0;
    }
    // Uploads the file's picture the way the parameter says; a memory block
    // is checked to be left as the caller gave it.
    int16_t Upload(const char* name) {
        if (GetParam() == From::kFile) return LMR_SetPicture_File(name, RecordProgress);
        const Bytes bytes = ReadWholeFile(name);
        HGLOBAL block = BlockWith(bytes);
        const int16_t rc = LMR_SetPicture_Memory(block, RecordProgress);
        EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u);  // unlocked again
        EXPECT_EQ(GlobalSize(block), bytes.size());          // not freed, not resized
        const auto* p = static_cast<const uint8_t*>(GlobalLock(block));
        EXPECT_NE(p, nullptr);
        if (p != nullptr) {
            EXPECT_TRUE(Bytes(p, p + bytes.size()) == bytes);
        }
        GlobalUnlock(block);
        EXPECT_EQ(GlobalFree(block), nullptr);
        return rc;
    }
};

TEST_P(RoundTrip, AnUnchangedPictureBecomesAnIdenticalNewPicture) {
    OpenWith({MakeCameraPicture()});
    const Bytes picture = Download(1, "pict0001.jpg");
    ASSERT_EQ(picture, StoredPicture(1));
    ASSERT_GT(picture.size(), 128u + 2 * 2016u);
    rig->port.ClearLog();

    ASSERT_EQ(Upload("pict0001.jpg"), LMR_OK);
    ASSERT_EQ(StoreCount(), 2u);
    EXPECT_TRUE(StoredPicture(2) == picture);
    // No copy: none existed while the stream ran, none is left.
    EXPECT_EQ(gReportsWithCopy, 0);
    EXPECT_FALSE(NameExists(kTemporaryName));
    EXPECT_EQ(CountWrites(ReadLong(1)), 1);  // one camera frame
}

TEST_P(RoundTrip, APictureTurnedOnTheComputerIsSentTurnedBack) {
    OpenWith({MakeCameraPicture()});
    const Bytes taken = Download(1, "pict0001.jpg");
    ASSERT_EQ(LMR_RotateFile("pict0001.jpg", nullptr, 90, nullptr), LMR_OK)
        << "the lossless turn is needed to make the picture of this test";
    const Bytes turned = ReadWholeFile("pict0001.jpg");
    ASSERT_EQ(RecordedRotation(turned), 90);
    rig->port.ClearLog();

    ASSERT_EQ(Upload("pict0001.jpg"), LMR_OK);
    ASSERT_EQ(StoreCount(), 2u);
    const Bytes& sent = StoredPicture(2);
    EXPECT_TRUE(Payload(StreamPackets()) == sent);
    // The camera has it as it was taken: the same pixels, no rotation recorded.
    EXPECT_EQ(RecordedRotation(sent), 0);
    const auto before = Decode(taken);
    const auto after = Decode(sent);
    ASSERT_EQ(before.nWidth, 640);
    EXPECT_EQ(after.nWidth, before.nWidth);
    EXPECT_EQ(after.nHeight, before.nHeight);
    EXPECT_TRUE(after.pixels == before.pixels);
    // The copy was what went out, and it is gone; the caller's picture keeps
    // its turn.
    EXPECT_GT(gReportsWithCopy, 0);
    EXPECT_FALSE(NameExists(kTemporaryName));
    EXPECT_TRUE(ReadWholeFile("pict0001.jpg") == turned);
    // The camera frame is run again after the turn, before the stream.
    const long guard = FindWrite(GuardWrite());
    ASSERT_GE(guard, 0);
    int frames = 0;
    const std::vector<Bytes> w = Writes();
    for (long i = 0; i < guard; ++i) frames += w[static_cast<size_t>(i)] == ReadLong(1) ? 1 : 0;
    EXPECT_EQ(frames, 2);
}

INSTANTIATE_TEST_SUITE_P(FileAndMemory, RoundTrip, ::testing::Values(From::kFile, From::kMemory),
                         [](const auto& info) {
                             return info.param == From::kFile ? "File" : "Memory";
                         });

// The conversation of one upload, checked packet by packet.
TEST_F(UploadTest, TheStreamGoesOutIn128And2016BytePacketsAfterTheGuard) {
    OpenWith({MakeCameraPicture()});
    const Bytes picture = Download(1, "pict0001.jpg");
    rig->port.ClearLog();
    gProgress.clear();
    ASSERT_EQ(LMR_SetPicture_File("pict0001.jpg", RecordProgress), LMR_OK);

    const long guard = FindWrite(GuardWrite());
    const long open = FindWrite(OpenStream(29));
    ASSERT_GE(guard, 0);
    ASSERT_GT(open, guard);
    // The room is asked before anything else.
    const long room = FindWrite(ReadLong(11));
    ASSERT_GE(room, 0);
    EXPECT_LT(room, guard);

    const std::vector<DataPacket> packets = StreamPackets();
    ASSERT_GE(packets.size(), 3u);
    const size_t rest = (picture.size() - 128) % 2016;
    const size_t full = (picture.size() - 128) / 2016;
    ASSERT_EQ(packets.size(), 1 + full + (rest ? 1 : 0) + 1);
    for (size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        const DataPacket& p = packets[i];
        EXPECT_EQ(p.nSequence, static_cast<uint8_t>(i));
        EXPECT_TRUE(p.bChecksumGood);
        const bool last = i + 1 == packets.size();
        EXPECT_EQ(p.nType, last ? 0x03 : 0x02);
        size_t want = i == 0 ? 128 : 2016;
        if (last)
            want = 0;
        else if (i == packets.size() - 2 && rest)
            want = rest;
        EXPECT_EQ(p.data.size(), want);
    }
    EXPECT_TRUE(Payload(packets) == picture);
    // Then the action that stores it, and the readiness wait.
    const long store = FindWrite(Action(11, 0), static_cast<size_t>(open));
    ASSERT_GT(store, open);
    EXPECT_GT(FindWrite(ReadLong(18), static_cast<size_t>(store)), store);

    // Progress over the caller's picture size: rising, ending at 100.
    ASSERT_GE(gProgress.size(), 3u);
    EXPECT_EQ(gProgress.front(), static_cast<int>(128 * 100 / picture.size()));
    for (size_t i = 1; i < gProgress.size(); ++i) EXPECT_GE(gProgress[i], gProgress[i - 1]) << i;
    EXPECT_LT(gProgress[gProgress.size() / 2], 100);
    EXPECT_EQ(gProgress.back(), 100);
}

}  // namespace
}  // namespace upload
