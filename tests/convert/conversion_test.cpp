// The conversion drivers and the two exported conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "convert/bmp_writer.h"
#include "convert/conversion.h"
#include "convert/jpeg_reader.h"
#include "convert_fixtures.h"
#include "io/cam_file.h"
#include "io/file_data.h"
#include "io/memory_data.h"
#include "io/progress.h"
#include "lumora/lumora.h"
#include "support/platform_shims/fault_injection.h"
#include "platform/win32.h"

using namespace convert_test;

namespace {

// A callback here is a plain function pointer with no context argument, so reports have to go
// through a global. The fixtures clear it before each test, and a test that runs several
// conversions clears it between them when it counts the reports.
std::vector<int> g_reports;
void Record(int16_t value) {
    g_reports.push_back(value);
}

// A global block holding `bytes`, unlocked.
HGLOBAL BlockOf(const std::vector<uint8_t>& bytes) {
    // A moveable block is known by a handle, not an address, so it has to be locked to be filled.
    // The unlock afterwards brings the lock count back to zero, which later LockCount checks rely
    // on.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    void* p = GlobalLock(h);
    std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(h);
    return h;
}

// The caller passes the length because GlobalSize may report more than was asked for when the
// block was allocated. Lock and unlock are paired, so reading a block leaves its lock count as it
// was.
std::vector<uint8_t> BytesOf(HGLOBAL h, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(h));
    std::vector<uint8_t> v(p, p + n);
    GlobalUnlock(h);
    return v;
}

// GlobalFlags packs the lock count into the low bits of its result; the mask drops the other
// flags.
unsigned LockCount(HGLOBAL h) {
    return GlobalFlags(h) & GMEM_LOCKCOUNT;
}

// A JPEG whose frame header claims another size: the header reads, the data
// does not match. SOF0 (FF C0): length, precision, height, width.
std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
    // The scan starts after the two-byte start-of-image marker and looks at each byte pair,
    // without stepping from segment to segment. The bound i + 9 < size keeps the writes up to i +
    // 8 inside the vector.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // Offsets count from the FF byte: 2 and 3 are the length, 4 the precision, 5 and 6 the
            // height, 7 and 8 the width, high byte first. A height of 65000 (0xFDE8) is stored as
            // FD E8 and a width of 40000 (0x9C40) as 9C 40.
            jpeg[i + 5] = uint8_t(height >> 8), jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8), jpeg[i + 8] = uint8_t(width);
            return jpeg;
        }
    // The function returns a value, so it can't use a fatal assertion; it records the failure and
    // hands back the bytes unchanged.
    ADD_FAILURE() << "no baseline frame header";
    return jpeg;
}

class ConvertTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        g_reports.clear();
    }
};

TEST_F(ConvertTest, ColourPictureToFileAndMemoryGiveTheSameBitmap) {
    const auto jpg = MakeJpeg("c.jpg", 640, 480);
    const auto bmp = Path("c.bmp");
    ASSERT_EQ(LMR_Convert_File(S(jpg).c_str(), S(bmp).c_str(), Record), LMR_OK);
    const auto fileBytes = ReadBytes(bmp);
    // A row is 640 * 3 = 1920 bytes, already a multiple of four, so 480 rows take 921600 bytes,
    // and the 54 bytes of headers make 921654. The header fields at 2, 10 and 34 hold the file
    // size, the start of the pixels and the size of the pixels.
    ASSERT_EQ(fileBytes.size(), 921654u);
    EXPECT_EQ(Le32(fileBytes, 2), 921654u);
    EXPECT_EQ(Le32(fileBytes, 10), 54u);
    EXPECT_EQ(Le32(fileBytes, 34), 921600u);

    // 0 before the first batch, then after each of 60 batches of 8 rows.
    ASSERT_EQ(g_reports.size(), 61u);
    EXPECT_EQ(g_reports.front(), 0);
    EXPECT_EQ(g_reports.back(), 100);
    // A batch is 8 * 1920 = 15360 bytes, and percentages are cut, not rounded: after the first
    // batch 1536000 / 921600 gives 1, after the sixtieth exactly 100.
    for (size_t i = 0; i < g_reports.size(); ++i)
        EXPECT_EQ(g_reports[i], int(i * 15360 * 100 / 921600)) << i;

    HGLOBAL src = BlockOf(ReadBytes(jpg));
    ASSERT_NE(GlobalLock(src), nullptr);  // the caller's own lock stays as it was
    const unsigned locks = LockCount(src);
    void* out = nullptr;
    g_reports.clear();
    ASSERT_EQ(LMR_Convert_Memory(src, &out, Record), LMR_OK);
    EXPECT_EQ(LockCount(src), locks);
    EXPECT_EQ(g_reports.size(), 61u);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(LockCount(out), 0u) << "the new block is handed over unlocked";
    // The block may be larger than the bitmap, so the size is checked as a lower bound and only
    // the bitmap's own bytes are compared.
    ASSERT_GE(GlobalSize(out), 921654u);
    EXPECT_EQ(BytesOf(out, 921654), fileBytes);
    // GlobalFree returns null on success, so this also shows that the caller owns a valid block.
    EXPECT_EQ(GlobalFree(out), nullptr);

    // No callback: the same result.
    ASSERT_EQ(LMR_Convert_Memory(src, &out, nullptr), LMR_OK);
    EXPECT_EQ(BytesOf(out, 921654), fileBytes);
    GlobalFree(out);
    GlobalUnlock(src);
    EXPECT_EQ(LockCount(src), 0u);
    GlobalFree(src);
}

TEST_F(ConvertTest, GreyPictureHasItsPaletteAndResolution) {
    auto jpeg = ReadBytes(MakeJpeg("g.jpg", 30, 20, "-grayscale", true));
    // These offsets hold for a file that starts with a JFIF segment: 13 is the density unit (1 for
    // dots per inch), 14 and 15 the horizontal density, 16 and 17 the vertical one.
    jpeg[13] = 1, jpeg[14] = 0, jpeg[15] = 72, jpeg[16] = 0, jpeg[17] = 72;  // JFIF: 72 dpi
    const auto jpg = Path("g72.jpg");
    WriteBytes(jpg, jpeg);
    const auto bmp = Path("g.bmp");
    ASSERT_EQ(LMR_Convert_File(S(jpg).c_str(), S(bmp).c_str(), nullptr), LMR_OK);
    const auto b = ReadBytes(bmp);
    // Rows of 30 one-byte pixels are padded to 32. The pixels start at 1078, after 54 bytes of
    // headers and 256 palette entries of four bytes each.
    ASSERT_EQ(b.size(), 1078u + 32 * 20);
    EXPECT_EQ(Le32(b, 10), 1078u);
    EXPECT_EQ(Le16(b, 28), 8);
    EXPECT_EQ(Le32(b, 46), 256u);
    // Bitmaps store the resolution in pixels per metre: 72 / 0.0254 is 2834.6, rounded to 2835.
    EXPECT_EQ(Le32(b, 38), 2835u);
    EXPECT_EQ(Le32(b, 42), 2835u);
    // An entry is blue, green, red and a zero byte, so grey level i reads as i * 0x010101 in
    // little-endian order; level 128 is 0x00808080.
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(Le32(b, 54 + 4 * i), i * 0x010101u) << i;
}

// The names in the test's folder.
std::vector<std::string> Names(const fs::path& dir) {
    // Directory iteration has no fixed order, hence the sort. Since all entries are listed, a
    // comparison with the expected names also catches a temporary file left behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ConvertTest, MissingSourceLeavesTheTargetAsItWas) {
    const auto bmp = Path("out.bmp");
    const std::vector<uint8_t> old(100, 1);
    WriteBytes(bmp, old);
    EXPECT_EQ(LMR_Convert_File(S(Path("missing.jpg")).c_str(), S(bmp).c_str(), Record),
              LMR_ERR_CONVERT_FAILED);
    EXPECT_EQ(ReadBytes(bmp), old);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.bmp"});
    // Not even the opening 0 is reported when the source can't be opened.
    EXPECT_TRUE(g_reports.empty());
    // Null paths give the same code as a failed conversion; the file function has no separate
    // result for them here, unlike LMR_Convert_Memory.
    EXPECT_EQ(LMR_Convert_File(nullptr, S(bmp).c_str(), nullptr), LMR_ERR_CONVERT_FAILED);
    EXPECT_EQ(LMR_Convert_File(S(Path("missing.jpg")).c_str(), nullptr, nullptr),
              LMR_ERR_CONVERT_FAILED);
}

TEST_F(ConvertTest, NotAJpegFileFailsWithoutATarget) {
    const auto src = Path("text.jpg");
    WriteBytes(src, std::vector<uint8_t>(500, 'x'));
    const auto bmp = Path("out.bmp");
    EXPECT_EQ(LMR_Convert_File(S(src).c_str(), S(bmp).c_str(), nullptr), LMR_ERR_CONVERT_FAILED);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"text.jpg"});
}

TEST_F(ConvertTest, TargetThatIsTheSourceIsRefusedUntouched) {
    const auto jpg = MakeJpeg("self.jpg", 64, 48);
    const auto original = ReadBytes(jpg);
    // The folder has to exist for the path "sub/../self.jpg" to resolve on systems that look up
    // each component.
    fs::create_directory(Path("sub"));
    // A hard link is a second name for the same file, so comparing path strings, even normalised
    // ones, would miss it. The check has to go by the identity of the file.
    fs::create_hard_link(jpg, Path("hard.jpg"));
    std::vector<std::string> names = {S(jpg), S(Path("sub/../self.jpg")), S(Path("hard.jpg"))};
    std::error_code linkError;
    // The overload with an error code doesn't throw, which lets each platform decide below whether
    // a failed link matters.
    fs::create_symlink(jpg, Path("soft.jpg"), linkError);
#ifdef _WIN32
    // Windows makes symbolic links only with a privilege, and its C++ library
    // here not at all.
    if (!linkError) names.push_back(S(Path("soft.jpg")));
#else
    ASSERT_FALSE(linkError) << linkError.message();
    names.push_back(S(Path("soft.jpg")));
#endif
    for (const auto& target : names) {
        EXPECT_EQ(LMR_Convert_File(S(jpg).c_str(), target.c_str(), Record), LMR_ERR_CONVERT_FAILED)
            << target;
        // The source is compared after each attempt, because opening it as a target could already
        // have emptied it.
        EXPECT_EQ(ReadBytes(jpg), original) << target;
    }
    EXPECT_TRUE(g_reports.empty());
    // A different file of the same content is an ordinary target.
    fs::copy_file(jpg, Path("copy.jpg"));
    EXPECT_EQ(LMR_Convert_File(S(jpg).c_str(), S(Path("copy.jpg")).c_str(), nullptr), LMR_OK);
}

TEST_F(ConvertTest, MemoryArgumentsAndNonJpegBlocks) {
    // A recognisable value that is not null and is never dereferenced. It tells a target left
    // alone from one that was set to null.
    void* out = reinterpret_cast<void*>(0x1234);
    // The output argument is checked before the source: with both null the result is the
    // null-argument code, while a null source with a valid output is a lock failure.
    EXPECT_EQ(LMR_Convert_Memory(nullptr, nullptr, nullptr), LMR_ERR_NULL_ARGUMENT);
    EXPECT_EQ(LMR_Convert_Memory(nullptr, &out, nullptr), LMR_ERR_LOCK);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));

    HGLOBAL text = BlockOf(std::vector<uint8_t>(1000, 'x'));
    // The block can be locked but holds no JPEG header, so the call ends at the step that works
    // out the output size. It has to release its own lock on the way out.
    EXPECT_EQ(LMR_Convert_Memory(text, &out, Record), LMR_ERR_COUNT_FAILED);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1234)) << "target untouched";
    EXPECT_EQ(LockCount(text), 0u);
    EXPECT_TRUE(g_reports.empty());
    GlobalFree(text);

    // A handle that was already freed gives the same code as a null one.
    HGLOBAL freed = BlockOf(std::vector<uint8_t>(10, 0));
    GlobalFree(freed);
    EXPECT_EQ(LMR_Convert_Memory(freed, &out, nullptr), LMR_ERR_LOCK);
}

// The two conversions treat missing picture data differently: from a file the picture is still
// completed to its full size, from memory the call fails. Code shared by both has to keep that
// difference.
TEST_F(ConvertTest, TruncatedFileConvertsWhileTheSameBytesInMemoryFail) {
    const auto whole = ReadBytes(MakeJpeg("t.jpg", 320, 240, "-quality 95"));
    // Two thirds of the file keeps the headers whole and cuts into the compressed rows, so the
    // failure comes after the output size is known.
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + whole.size() * 2 / 3);
    const auto jpg = Path("cut.jpg");
    WriteBytes(jpg, cut);
    const auto bmp = Path("cut.bmp");
    EXPECT_EQ(LMR_Convert_File(S(jpg).c_str(), S(bmp).c_str(), nullptr), LMR_OK);
    EXPECT_EQ(fs::file_size(bmp), 54u + 960 * 240);

    HGLOBAL src = BlockOf(cut);
    void* out = reinterpret_cast<void*>(0x1234);
    // The headers were readable and the output block existed by now, so the target is set to null.
    // Failures at the size step, as with the block below, leave the target alone.
    EXPECT_EQ(LMR_Convert_Memory(src, &out, nullptr), LMR_ERR_CONVERT_FAILED);
    EXPECT_EQ(out, nullptr) << "the output block is freed and the target cleared";
    EXPECT_EQ(LockCount(src), 0u);
    GlobalFree(src);

    // Cut within what the probe reads (the headers): not a readable picture.
    HGLOBAL head = BlockOf(std::vector<uint8_t>(whole.begin(), whole.begin() + 100));
    // The call before left null here, so the marker value has to be put back for the check to mean
    // anything.
    out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(LMR_Convert_Memory(head, &out, nullptr), LMR_ERR_COUNT_FAILED);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
    GlobalFree(head);
}

TEST_F(ConvertTest, PictureTooLargeForABitmapIsRefused) {
    // 40000 x 65000 at 24 bits needs 7.8 GB: refused before anything is allocated.
    const auto big = WithFrameSize(ReadBytes(MakeJpeg("b.jpg", 16, 16)), 40000, 65000);
    const auto jpg = Path("big.jpg");
    WriteBytes(jpg, big);
    const auto bmp = Path("big.bmp");
    EXPECT_EQ(LMR_Convert_File(S(jpg).c_str(), S(bmp).c_str(), nullptr), LMR_ERR_CONVERT_FAILED);
    EXPECT_FALSE(fs::exists(bmp));

    HGLOBAL src = BlockOf(big);
    void* out = reinterpret_cast<void*>(0x1234);
    // The headers parse, so the result is the allocation code and not the one for an unreadable
    // picture. The target keeps its value here, whereas a failed allocation with the same code
    // clears it.
    EXPECT_EQ(LMR_Convert_Memory(src, &out, nullptr), LMR_ERR_ALLOC);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(LockCount(src), 0u);
    GlobalFree(src);
}

TEST_F(ConvertTest, RowsLongerThanTheTransferBufferStillConvert) {
    // 6000 pixels at 24 bits: 18000 bytes a row, more than 16384.
    const auto jpg = MakeJpeg("wide.jpg", 6000, 20);
    const auto bmp = Path("wide.bmp");
    ASSERT_EQ(LMR_Convert_File(S(jpg).c_str(), S(bmp).c_str(), Record), LMR_OK);
    const auto b = ReadBytes(bmp);
    ASSERT_EQ(b.size(), 54u + 18000 * 20);
    // Twenty rows in twenty batches, plus the 0 reported at the start.
    EXPECT_EQ(g_reports.size(), 21u) << "one row per batch";
    EXPECT_EQ(g_reports.back(), 100);
    // The top row (stored last) starts dark red and ends bright red.
    const size_t top = 54 + 18000 * 19;
    // Pixels are stored blue, green, red, so the red byte is at offset 2 of a pixel. The last
    // pixel of the row starts at 3 * 5999 = 17997, and its red byte is the last of the 18000.
    EXPECT_LT(b[top + 2], 16);
    EXPECT_GT(b[top + 3 * 5999 + 2], 240);

    HGLOBAL src = BlockOf(ReadBytes(jpg));
    void* out = nullptr;
    ASSERT_EQ(LMR_Convert_Memory(src, &out, nullptr), LMR_OK);
    EXPECT_EQ(BytesOf(out, b.size()), b);
    GlobalFree(out);
    GlobalFree(src);
}

// A writer that hides whether the writer it forwards to places rows, so that
// the rows go through the transfer buffer and are reordered there.
class CopyingWriter : public CImageWriter {
  public:
    // The pointer is borrowed: the inner writer has to outlive this one, and its owner destroys
    // it.
    explicit CopyingWriter(CImageWriter* inner) : inner_(inner) {}
    lmr::Status wtr_open() override { return inner_->wtr_open(); }
    lmr::Status wtr_write_header(const ImageDesc& d) override {
        return inner_->wtr_write_header(d);
    }
    lmr::Status wtr_write_palette(const RgbPalette& p, int n) override {
        return inner_->wtr_write_palette(p, n);
    }
    // Just the six calls in this class reach the inner writer. Whether rows can be placed is
    // answered by the base class, so forwarding that too would send both sides of the comparison
    // down the same path.
    lmr::Status wtr_write_rows(const uint8_t* rows, int n, int* accepted) override {
        return inner_->wtr_write_rows(rows, n, accepted);
    }
    lmr::Status wtr_close() override { return inner_->wtr_close(); }
    void wtr_abort(const lmr::Status& reason) override { inner_->wtr_abort(reason); }

  private:
    CImageWriter* inner_;
};

TEST_F(ConvertTest, PlacedRowsMakeTheBytesOfCopiedRows) {
    struct Case {
        const char* name;
        int width, height;
        std::string options;
        bool grey;
    } cases[] = {
        {"colour.jpg", 37, 29, "-sample 2x2", false},  // rows padded by one byte
        {"colour11.jpg", 64, 17, "-sample 1x1", false},
        {"grey.jpg", 35, 21, "-grayscale", true},
    };
    for (const Case& c : cases) {
        const fs::path jpg = MakeJpeg(c.name, c.width, c.height, c.options, c.grey);
        // One row, a few rows and the whole picture to a batch.
        for (int buffer : {1, 3 * 112, 1 << 16}) {
            // A middle-sized buffer of 336 bytes holds three 112-byte rows of the first picture,
            // one 192-byte row of the second and nine 36-byte rows of the grey one. The buffer of
            // 1 byte relies on the driver raising it to a full row.
            SCOPED_TRACE(testing::Message() << c.name << " buffer " << buffer);
            auto memory = [&](bool placed) {
                CJpegReader reader(S(jpg).c_str());
                // The area has to fit the largest case. The second picture needs 54 + 192 * 17 =
                // 3318 bytes, which fits in these 4326 because of the 1024 added for a palette.
                // The fill value makes a byte that a writer skips, such as row padding, stand out
                // from a written zero.
                std::vector<uint8_t> area(54 + 1024 + 112 * 29, 0x55);
                CBmpMemWriter bmp(area.data(), area.size());
                CopyingWriter copying(&bmp);
                // The two pointer types have no common type of their own, so one side is cast to
                // the shared base for the conditional to compile.
                EXPECT_TRUE(ConvertImage_i(placed ? static_cast<CImageWriter*>(&bmp) : &copying,
                                           &reader, buffer, nullptr)
                                .ok());
                return area;
            };
            auto file = [&](bool placed) {
                const fs::path out = Path(placed ? "placed.bmp" : "copied.bmp");
                {
                    CJpegReader reader(S(jpg).c_str());
                    CCamFile f(S(out).c_str(), CAMFILE_CREATE | CAMFILE_WRITE);
                    CBmpFileWriter bmp(&f);
                    CopyingWriter copying(&bmp);
                    EXPECT_TRUE(ConvertImage_i(placed ? static_cast<CImageWriter*>(&bmp) : &copying,
                                               &reader, buffer, nullptr)
                                    .ok());
                    // Closing by hand makes a failure visible to the test, and it has to come
                    // before the file is read back below.
                    EXPECT_TRUE(f.Close().ok());
                }
                return ReadBytes(out);
            };
            const auto copied = file(false);
            ASSERT_GT(copied.size(), 54u);
            EXPECT_EQ(file(true), copied);
            const auto area = memory(true);
            EXPECT_EQ(area, memory(false));
            // The memory area is larger than the bitmap, so the comparison covers just the length
            // of the file.
            EXPECT_TRUE(std::equal(copied.begin(), copied.end(), area.begin()));
        }
    }
}

// ---- The drivers with test doubles ----

// A reader that serves `rows` rows of `width` pixels and can fail at one step,
// saying which.
class ScriptedReader : public CImageReader {
  public:
    // Step numbers for failAt are 0 for open, 1 for the header, 3 for rows and 4 for close; -1
    // matches none of them. The counter delivered is also the index of the next row to serve.
    int width = 10, rows = 10, failAt = -1, delivered = 0, closes = 0;
    lmr::Status FailureAt(int step) const {
        return failAt == step
                   ? lmr::Status::Fail(lmr::Fault::Corrupt, "step " + std::to_string(step))
                   : lmr::Status::Ok();
    }
    lmr::Status rdr_open() override { return FailureAt(0); }
    lmr::Status rdr_read_header(ImageDesc* d) override {
        *d = {width, rows, 1, 24, 0, 0};
        return FailureAt(1);
    }
    int rdr_read_palette(RgbPalette&) override { return 0; }
    lmr::Status rdr_read_rows(uint8_t* buffer, int room, int* bytes) override {
        *bytes = 0;
        const int stride = int(RowStride(width, 24));
        // The failure waits until some rows have gone out, so that the driver meets it in the
        // middle of a picture with rows already written.
        if (delivered > 0) LMR_TRY(FailureAt(3));
        int n = 0;
        // Only whole rows are served. With 6000-byte rows and room for 16384, two fit and a third
        // would need 18000. Once all rows are out the loop doesn't run, and zero bytes with an Ok
        // status mark the end.
        while (delivered < rows && (n + 1) * stride <= room) {
            std::memset(buffer + n * stride, delivered, size_t(stride));
            ++n, ++delivered;
        }
        *bytes = n * stride;
        return lmr::Status::Ok();
    }
    // The close is counted before it can fail, so a failed close still counts as one.
    lmr::Status rdr_close() override { return ++closes, FailureAt(4); }
};

class RecordingWriter : public CImageWriter {
  public:
    std::vector<std::string> calls;
    // shortAt is the zero-based index of the rows call that takes one byte less than offered while
    // still returning Ok. The driver has to notice this from the accepted count alone.
    int shortAt = -1, rowsCalls = 0;
    lmr::Status wtr_open() override { return calls.push_back("open"), lmr::Status::Ok(); }
    lmr::Status wtr_write_header(const ImageDesc&) override {
        return calls.push_back("header"), lmr::Status::Ok();
    }
    lmr::Status wtr_write_palette(const RgbPalette&, int) override {
        return calls.push_back("palette"), lmr::Status::Ok();
    }
    lmr::Status wtr_write_rows(const uint8_t*, int length, int* accepted) override {
        calls.push_back("rows");
        *accepted = rowsCalls++ == shortAt ? length - 1 : length;
        return lmr::Status::Ok();
    }
    lmr::Status wtr_close() override { return calls.push_back("close"), lmr::Status::Ok(); }
    void wtr_abort(const lmr::Status& reason) override {
        // The reason becomes part of the entry, so one string comparison shows both that the abort
        // came last and that it was given the original cause.
        calls.push_back("abort " + reason.reason());
    }
};

class StoppingProgress : public CProgressBase {
  public:
    int stopAfter, reports = 0, begins = 0, ends = 0;
    explicit StoppingProgress(int after) : stopAfter(after) {}
    int Begin() override { return ++begins, 0; }
    // The first stopAfter reports pass and the next one asks to stop; with 2, the third report
    // ends the conversion.
    int Report(int) override { return ++reports > stopAfter ? PROGRESS_STOP : 0; }
    int End() override { return ++ends, 0; }
};

// Each row of the table makes one thing go wrong and checks the returned reason, the writer's last
// call, the pairing of Begin and End, and the closing of the reader. The first row is the run with
// no failure.
TEST(ConvertImage, FailuresSayWhyAndCleanUp) {
    struct Case {
        int failAt, shortAt, stopAfter;
        const char* expected;  // the failure's reason; empty for success
        const char* lastCall;
        bool progressBegun;
    } cases[] = {
        {-1, -1, 100, "", "close", true},
        {0, -1, 100, "step 0", "", false},  // reader open fails: nothing else runs
        {1, -1, 100, "step 1", "abort step 1", true},
        {3, -1, 100, "step 3", "abort step 3", true},
        {4, -1, 100, "step 4", "abort step 4", true},  // the close after all rows
        {-1, 1, 100, "cannot be written", "abort cannot be written", true},
        {-1, -1, 2, "stopped", "abort stopped", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "failAt " << c.failAt << " shortAt " << c.shortAt);
        ScriptedReader reader;
        reader.width = 2000;  // 6000-byte rows: two per 16384-byte batch
        reader.failAt = c.failAt;
        RecordingWriter writer;
        writer.shortAt = c.shortAt;
        StoppingProgress progress(c.stopAfter);
        EXPECT_EQ(ConvertImage_i(&writer, &reader, 16384, &progress).reason(), c.expected);
        // When the reader fails to open, the writer isn't touched at all, not even aborted, and
        // the empty list is compared as an empty string.
        EXPECT_EQ(writer.calls.empty() ? "" : writer.calls.back(), c.lastCall);
        EXPECT_EQ(progress.begins, c.progressBegun ? 1 : 0);
        EXPECT_EQ(progress.ends, progress.begins) << "End exactly once after Begin";
        // A reader that opened is closed exactly once, whatever fails later, and a close that
        // itself fails isn't tried again. One that didn't open must not be closed.
        EXPECT_EQ(reader.closes, c.failAt == 0 ? 0 : 1);
    }
}

TEST(ConvertImage, TransferBufferHoldsAtLeastOneRow) {
    ScriptedReader reader;
    reader.width = 100;  // 300-byte rows against a 100-byte buffer
    RecordingWriter writer;
    // The buffer size is a wish, not a limit: it is raised to one 300-byte row, so the ten rows
    // arrive in ten writes. Taken literally, the reader would serve nothing and the picture would
    // end up empty.
    EXPECT_TRUE(ConvertImage_i(&writer, &reader, 100, nullptr).ok());
    EXPECT_EQ(reader.delivered, 10);
    EXPECT_EQ(std::count(writer.calls.begin(), writer.calls.end(), "rows"), 10);
}

class CopyRawTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        g_reports.clear();
    }
};

TEST_F(CopyRawTest, CopiesAFileWithProgressAndReportsFailures) {
    std::vector<uint8_t> bytes(40000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    const auto from = Path("from.bin");
    WriteBytes(from, bytes);
    const auto to = Path("to.bin");
    {
        // The inner scope destroys both file objects before the copy is read back.
        CFileData source(S(from).c_str());
        CFileData sink(S(to).c_str());
        CProgress progress(Record);
        EXPECT_TRUE(CopyRawData_i(&sink, &source, 16384, &progress, 40000).ok());
    }
    EXPECT_EQ(ReadBytes(to), bytes);
    // The batches end at 16384, 32768 and 40000 bytes. Of 40000 that is 40.96, 81.92 and 100
    // percent, cut to whole numbers.
    EXPECT_EQ(g_reports, (std::vector<int>{0, 40, 81, 100}));
    g_reports.clear();
    {
        // No expected count: no reports.
        CFileData source(S(from).c_str());
        CMemoryData sink(40000);
        CProgress progress(Record);
        // Without a total there is nothing to take a percentage of, so the progress object stays
        // silent even though one is passed.
        EXPECT_TRUE(CopyRawData_i(&sink, &source, 16384, &progress, 0).ok());
        EXPECT_EQ(std::memcmp(sink.GetBuffer(), bytes.data(), bytes.size()), 0);
        EXPECT_TRUE(g_reports.empty());
    }
    {
        CFileData source(S(from).c_str());
        // The first batch of 16384 bytes fits and the second doesn't, so the copy fails after it
        // has begun.
        CMemoryData small(20000);
        EXPECT_FALSE(CopyRawData_i(&small, &source, 16384, nullptr, 0).ok());
    }
    {
        CFileData missing(S(Path("missing.bin")).c_str());
        CMemoryData sink(10);
        // The source's own cause.
        const lmr::Status copied = CopyRawData_i(&sink, &missing, 16384, nullptr, 0);
        // The fault and the path come from the source's failed open, so a caller learns which side
        // broke and not merely that the copy did.
        EXPECT_EQ(copied.fault(), lmr::Fault::Os);
        EXPECT_EQ(copied.where(), S(Path("missing.bin")));
    }
    {
        CFileData source(S(from).c_str());
        CFileData badSink(S(Path("no/such/dir/x.bin")).c_str());
        EXPECT_EQ(CopyRawData_i(&badSink, &source, 16384, nullptr, 0).fault(), lmr::Fault::Os);
    }
    {
        CFileData source(S(from).c_str());
        CMemoryData sink(40000);
        // One report passes and the second stops the copy; End still has to run once.
        StoppingProgress stop(1);
        EXPECT_EQ(CopyRawData_i(&sink, &source, 16384, &stop, 40000).reason(), "stopped");
        EXPECT_EQ(stop.ends, 1);
    }
}

}  // namespace

// ---- Failures beneath the conversions ----
// Injected by the test shims beneath the Win32 calls, on every platform.

using lmr::platform::FaultCall;

class ConvertFaultTest : public ConvertTest {
  protected:
    void TearDown() override {
        // Faults are disarmed before the base class cleans up, so that one still waiting can't
        // strike the cleanup.
        lmr::platform::ClearFaults();
        ConvertTest::TearDown();
    }
};

TEST_F(ConvertFaultTest, MemoryConversionFreesAndClearsOnEveryFailure) {
    const auto jpeg = ReadBytes(MakeJpeg("m.jpg", 64, 48));
    struct Case {
        FaultCall call;
        unsigned nth;
        int16_t expected;
    } cases[] = {
        {FaultCall::GlobalLock, 1, LMR_ERR_LOCK},             // the source
        {FaultCall::GlobalAlloc, 1, LMR_ERR_ALLOC},           // the output block
        {FaultCall::GlobalLock, 2, LMR_ERR_ALLOC},            // locking the output block
        {FaultCall::GlobalAlloc, 2, LMR_ERR_CONVERT_FAILED},  // the transfer buffer
        {FaultCall::GlobalLock, 3, LMR_ERR_CONVERT_FAILED},   // locking the transfer buffer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.call) << " #" << c.nth);
        HGLOBAL src = BlockOf(jpeg);
        void* out = reinterpret_cast<void*>(0x1234);
        // The fault is armed after BlockOf, which allocates and locks a block itself. Armed
        // earlier, it would hit the test's own setup instead of the numbered call inside the
        // conversion.
        lmr::platform::InjectFault(c.call, c.nth, ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(LMR_Convert_Memory(src, &out, nullptr), c.expected);
        lmr::platform::ClearFaults();
        // If the source can't be locked, the target isn't touched. From the allocation of the
        // output block onward, a failure leaves null there, so the caller is never left with a
        // freed handle.
        if (c.expected == LMR_ERR_LOCK)
            EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
        else
            EXPECT_EQ(out, nullptr);
        EXPECT_EQ(LockCount(src), 0u);
        GlobalFree(src);
    }
}

TEST_F(ConvertFaultTest, FileConversionFailuresLeaveTheTargetAsItWas) {
    const auto jpg = MakeJpeg("f.jpg", 640, 480);
    const auto bmp = Path("f.bmp");
    ASSERT_EQ(LMR_Convert_File(S(jpg).c_str(), S(bmp).c_str(), nullptr), LMR_OK);
    const auto good = ReadBytes(bmp);
    // The old bitmap, then a different one, must survive every failure.
    const std::vector<uint8_t> old(1000, 7);
    WriteBytes(bmp, old);
    lmr::platform::ClearFaults();  // counts a run onto an existing target
    ASSERT_EQ(LMR_Convert_File(S(jpg).c_str(), S(bmp).c_str(), nullptr), LMR_OK);
    ASSERT_EQ(ReadBytes(bmp), good);
    // The closes of a run: a look at the target, the new file, the folder's sync.
    const unsigned closes = lmr::platform::FaultCallCount(FaultCall::CloseHandle);
    struct Case {
        FaultCall call;
        unsigned nth;
    } cases[] = {
        {FaultCall::CreateFile, 3},            // looking at the target (after the same-file check)
        {FaultCall::CreateFile, 4},            // the new file
        {FaultCall::SetEndOfFile, 1},          // pre-sizing the bitmap
        {FaultCall::WriteFile, 1},             // the header
        {FaultCall::WriteFile, 10},            // a batch of rows
        {FaultCall::GlobalAlloc, 1},           // the transfer buffer
        {FaultCall::FlushFileBuffers, 1},      // the new file's data
        {FaultCall::CloseHandle, closes - 1},  // closing the new file
        {FaultCall::MoveFile, 1},              // the replace
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.call) << " #" << c.nth);
        // The old content is written again for each case and before the fault is armed, so these
        // writes can't use up the numbered call.
        WriteBytes(bmp, old);
        lmr::platform::InjectFault(c.call, c.nth, ERROR_WRITE_FAULT);
        EXPECT_EQ(LMR_Convert_File(S(jpg).c_str(), S(bmp).c_str(), nullptr),
                  LMR_ERR_CONVERT_FAILED);
        lmr::platform::ClearFaults();
        EXPECT_EQ(ReadBytes(bmp), old);
        // The exact list shows that the new file, which is written beside the target until the
        // replace, is removed on failure.
        EXPECT_EQ(Names(dir), (std::vector<std::string>{"f.bmp", "f.jpg"}));
    }
    // A full disk while rows are written: a failure, and the old bitmap
    // stays; with room again the conversion goes through.
    WriteBytes(bmp, old);
    // The bitmap needs 921654 bytes, so room for 500000 runs out with a good part of the rows
    // already written.
    lmr::platform::InjectDiskFullAfter(500000);
    EXPECT_EQ(LMR_Convert_File(S(jpg).c_str(), S(bmp).c_str(), nullptr), LMR_ERR_CONVERT_FAILED);
    lmr::platform::ClearFaults();
    EXPECT_EQ(ReadBytes(bmp), old);
    EXPECT_EQ(LMR_Convert_File(S(jpg).c_str(), S(bmp).c_str(), nullptr), LMR_OK);
    EXPECT_EQ(ReadBytes(bmp), good);
}
