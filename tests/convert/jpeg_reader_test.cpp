// The JPEG reader over the JPEG library: descriptions, rows, the source
// manager and how the library's errors come out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "convert/jpeg_reader.h"
#include "convert_fixtures.h"
#include "io/memory_data.h"

using namespace convert_test;

namespace {

// The bytes of rows a reader delivered, -1 on failure.
[[maybe_unused]] int Rows(CImageReader& reader, uint8_t* buffer, int room) {
    int n = 0;
    return reader.rdr_read_rows(buffer, room, &n).ok() ? n : -1;
}

// The bytes of rows a writer accepted, -1 on failure.
[[maybe_unused]] int WriteRows(CImageWriter& writer, const uint8_t* rows, int length) {
    int n = 0;
    return writer.wtr_write_rows(rows, length, &n).ok() ? n : -1;
}

// A memory source that counts how it is opened and closed, and can refuse
// to open or deliver its bytes in small pieces.
class CountingSource : public CDataSource {
  public:
    explicit CountingSource(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    lmr::Status OpenRead() override {
        ++opens;
        m_pos = 0;
        return openRefused ? lmr::Status::Fail(lmr::Fault::Refused, "refused") : lmr::Status::Ok();
    }
    lmr::Status Read(void* buffer, int count, int* got) override {
        const size_t n = std::min<size_t>({size_t(count), m_bytes.size() - m_pos, pieceLimit});
        std::memcpy(buffer, m_bytes.data() + m_pos, n);
        m_pos += n;
        *got = int(n);
        return lmr::Status::Ok();
    }
    lmr::Status Rewind() override { return m_pos = 0, lmr::Status::Ok(); }
    lmr::Status CloseRead() override { return ++closes, lmr::Status::Ok(); }

    int opens = 0, closes = 0;
    bool openRefused = false;
    // SIZE_MAX never wins the minimum in Read, so by default pieces are not limited.
    size_t pieceLimit = SIZE_MAX;

  private:
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
};

class JpegReaderTest : public TempDirTest {};

// JFIF density fields: units at offset 13, X at 14, Y at 16 (cjpeg writes JFIF).
std::vector<uint8_t> WithDensity(std::vector<uint8_t> jpeg, uint8_t unit, uint16_t x, uint16_t y) {
    // The four letters follow the start marker (2 bytes), the APP0 marker (2) and its length (2).
    // If they are missing, the offsets written below mean something else.
    EXPECT_EQ(std::string(jpeg.begin() + 6, jpeg.begin() + 10), "JFIF");
    jpeg[13] = unit;
    // JPEG stores 16-bit values high byte first: 300 becomes 1 and 44.
    jpeg[14] = uint8_t(x >> 8), jpeg[15] = uint8_t(x);
    jpeg[16] = uint8_t(y >> 8), jpeg[17] = uint8_t(y);
    return jpeg;
}

TEST_F(JpegReaderTest, DensityRules) {
    const auto jpeg = ReadBytes(MakeJpeg("d.jpg", 16, 16));
    struct {
        uint8_t unit;
        uint16_t x, y;
        int32_t xDpi, yDpi;
    } cases[] = {{1, 72, 72, 72, 72},    {1, 300, 150, 300, 150}, {2, 28, 28, 71, 71},
                 {2, 118, 40, 299, 101}, {0, 1, 1, 0, 0},         {0, 4, 3, 0, 0}};
    for (const auto& c : cases) {
        CountingSource src(WithDensity(jpeg, c.unit, c.x, c.y));
        CJpegReader reader(&src);
        ImageDesc d{};
        ASSERT_TRUE(reader.rdr_open().ok());
        ASSERT_TRUE(reader.rdr_read_header(&d).ok());
        EXPECT_EQ(d.xDpi, c.xDpi) << int(c.unit) << " " << c.x;
        EXPECT_EQ(d.yDpi, c.yDpi) << int(c.unit) << " " << c.y;
    }
}

TEST_F(JpegReaderTest, ColourPictureDeliversWholeRowsPerRoom) {
    const auto path = MakeJpeg("c.jpg", 640, 480);
    CJpegReader reader(path.string().c_str());
    ImageDesc d{};
    ASSERT_TRUE(reader.rdr_open().ok());
    ASSERT_TRUE(reader.rdr_read_header(&d).ok());
    EXPECT_EQ(d.width, 640);
    EXPECT_EQ(d.height, 480);
    EXPECT_EQ(d.planes, 1);
    EXPECT_EQ(d.bitsPerPixel, 24);
    EXPECT_EQ(reader.GetStride(), 1920u);
    RgbPalette rgb{};
    EXPECT_EQ(reader.rdr_read_palette(rgb), 0);

    std::vector<uint8_t> buffer(16384);
    EXPECT_EQ(Rows(reader, buffer.data(), 1919), 0) << "room for less than a row";
    EXPECT_EQ(Rows(reader, nullptr, 16384), -1);
    EXPECT_EQ(Rows(reader, buffer.data(), -1), -1);
    int rows = 0, calls = 0, n;
    while ((n = Rows(reader, buffer.data(), 16384)) > 0) {
        ++calls;
        rows += n / 1920;
        if (rows < 480) {
            EXPECT_EQ(n, 15360);
        }
    }
    EXPECT_EQ(n, 0);
    EXPECT_EQ(rows, 480);
    EXPECT_EQ(calls, 60);
    // Red follows the column in the generated picture: first pixel dark, last bright.
    EXPECT_LT(buffer[0], 16);
    EXPECT_GT(buffer[639 * 3], 240);
    EXPECT_TRUE(reader.rdr_close().ok());
}

TEST_F(JpegReaderTest, GreyPictureHasDepth8AndAGreyRamp) {
    const auto path = MakeJpeg("g.jpg", 30, 10, "-grayscale", true);
    CJpegReader reader(path.string().c_str());
    ImageDesc d{};
    ASSERT_TRUE(reader.rdr_open().ok());
    ASSERT_TRUE(reader.rdr_read_header(&d).ok());
    EXPECT_EQ(d.bitsPerPixel, 8);
    EXPECT_EQ(reader.GetStride(), 32u);
    RgbPalette rgb{};
    ASSERT_EQ(reader.rdr_read_palette(rgb), 256);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(rgb[i][0], i);
        ASSERT_EQ(rgb[i][1], i);
        ASSERT_EQ(rgb[i][2], i);
    }
}

TEST_F(JpegReaderTest, SourceIsOpenedOnceAndClosedOnEveryPath) {
    const auto jpeg = ReadBytes(MakeJpeg("s.jpg", 64, 48));
    std::vector<uint8_t> rows(64 * 3 * 48);
    {
        // Read in 7-byte pieces: the library still gets a whole picture.
        CountingSource src(jpeg);
        src.pieceLimit = 7;
        CJpegReader reader(&src);
        ImageDesc d{};
        ASSERT_TRUE(reader.rdr_open().ok());
        EXPECT_EQ(src.opens, 0) << "opened by the library's first read, not by rdr_open";
        ASSERT_TRUE(reader.rdr_read_header(&d).ok());
        EXPECT_EQ(src.opens, 1);
        EXPECT_EQ(Rows(reader, rows.data(), int(rows.size())), int(rows.size()));
        EXPECT_EQ(Rows(reader, rows.data(), int(rows.size())), 0);
        EXPECT_TRUE(reader.rdr_close().ok());
        EXPECT_EQ(src.closes, 1);
    }
    {
        // Closed before all rows: no finishing, everything released.
        CountingSource src(jpeg);
        CJpegReader reader(&src);
        ImageDesc d{};
        ASSERT_TRUE(reader.rdr_open().ok());
        ASSERT_TRUE(reader.rdr_read_header(&d).ok());
        EXPECT_GT(Rows(reader, rows.data(), 64 * 3 * 2), 0);
        EXPECT_TRUE(reader.rdr_close().ok());
        EXPECT_EQ(src.closes, 1);
    }
    {
        // Never closed explicitly: the destructor does it.
        CountingSource src(jpeg);
        {
            CJpegReader reader(&src);
            ImageDesc d{};
            ASSERT_TRUE(reader.rdr_open().ok());
            ASSERT_TRUE(reader.rdr_read_header(&d).ok());
        }
        EXPECT_EQ(src.closes, 1);
    }
}

TEST_F(JpegReaderTest, FailuresBecomeResults) {
    const auto jpeg = ReadBytes(MakeJpeg("f.jpg", 64, 48, "-quality 100"));
    ImageDesc d{};
    {
        CountingSource src(std::vector<uint8_t>(300, 0x42));  // no start-of-image marker
        CJpegReader reader(&src);
        ASSERT_TRUE(reader.rdr_open().ok());
        EXPECT_EQ(reader.rdr_read_header(&d).fault(), lmr::Fault::Corrupt);
        EXPECT_TRUE(reader.rdr_close().ok());
        EXPECT_EQ(src.closes, 1);
    }
    {
        CountingSource src(jpeg);
        src.openRefused = true;  // the source's failure to open ends the header, with its cause
        CJpegReader reader(&src);
        ASSERT_TRUE(reader.rdr_open().ok());
        EXPECT_EQ(reader.rdr_read_header(&d).reason(), "refused");
        EXPECT_TRUE(reader.rdr_close().ok());
        EXPECT_EQ(src.closes, 1) << "marked opened even though the open failed";
    }
    {
        // A source that ends early: no end-of-image marker is made up.
        CountingSource src(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() * 3 / 4));
        CJpegReader reader(&src);
        ASSERT_TRUE(reader.rdr_open().ok());
        ASSERT_TRUE(reader.rdr_read_header(&d).ok());
        std::vector<uint8_t> rows(64 * 3 * 48);
        EXPECT_EQ(Rows(reader, rows.data(), int(rows.size())), -1);
        EXPECT_TRUE(reader.rdr_close().ok());
    }
    {
        // Only the end-of-image marker missing: the decoder reads ahead for it,
        // so the rows or at the latest the finishing fail.
        CountingSource src(std::vector<uint8_t>(jpeg.begin(), jpeg.end() - 2));
        CJpegReader reader(&src);
        ASSERT_TRUE(reader.rdr_open().ok());
        ASSERT_TRUE(reader.rdr_read_header(&d).ok());
        std::vector<uint8_t> rows(64 * 3 * 48);
        const int n = Rows(reader, rows.data(), int(rows.size()));
        const lmr::Status closed = reader.rdr_close();
        EXPECT_TRUE(n == -1 || (n == int(rows.size()) && closed.fault() == lmr::Fault::Corrupt))
            << n << " " << closed.Describe();
        EXPECT_EQ(src.closes, 1);
    }
    {
        CJpegReader missing(Path("missing.jpg").string().c_str());
        EXPECT_EQ(missing.rdr_open().fault(), lmr::Fault::NotFound);
        CJpegReader unnamed(static_cast<const char*>(nullptr));
        EXPECT_EQ(unnamed.rdr_open().fault(), lmr::Fault::NotFound);
        EXPECT_EQ(unnamed.rdr_read_header(&d).fault(), lmr::Fault::Internal);
        EXPECT_TRUE(unnamed.rdr_close().ok());
    }
    {
        // The same truncated bytes from a file decode: the library's file input
        // ends the data with an end-of-image marker of its own.
        const fs::path cut = Path("cut.jpg");
        WriteBytes(cut, std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() * 3 / 4));
        CJpegReader reader(cut.string().c_str());
        ASSERT_TRUE(reader.rdr_open().ok());
        ASSERT_TRUE(reader.rdr_read_header(&d).ok());
        std::vector<uint8_t> rows(64 * 3 * 48);
        EXPECT_EQ(Rows(reader, rows.data(), int(rows.size())), int(rows.size()));
        EXPECT_TRUE(reader.rdr_close().ok());
    }
}

TEST_F(JpegReaderTest, RefusesWhatTheLibraryCannotDecode) {
    for (const char* name : {"testorig12.jpg"}) {
        const fs::path path = fs::path(LMR_TESTIMAGES_DIR) / name;
        ASSERT_TRUE(fs::exists(path)) << path << " is absent";
        CJpegReader reader(path.string().c_str());
        ImageDesc d{};
        ASSERT_TRUE(reader.rdr_open().ok());
        EXPECT_EQ(reader.rdr_read_header(&d).fault(), lmr::Fault::Corrupt) << name;
    }
}

}  // namespace
