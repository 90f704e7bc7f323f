// Bitmap geometry and the two bitmap writers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "convert/bmp_writer.h"
#include "convert/image_desc.h"
#include "convert_fixtures.h"
#include "io/cam_file.h"

using namespace convert_test;

namespace {

// The bytes of rows a writer accepted, -1 on failure.
[[maybe_unused]] int WriteRows(CImageWriter& writer, const uint8_t* rows, int length) {
    int n = 0;
    return writer.wtr_write_rows(rows, length, &n).ok() ? n : -1;
}

struct GeometryCase {
    ImageDesc desc;
    bool ok;
    uint32_t stride, imageSize, palette, headerSize, totalSize;
};

TEST(BitmapGeometry, DerivedQuantities) {
    const GeometryCase cases[] = {
        {{640, 480, 1, 24, 72, 72}, true, 1920, 921600, 0, 54, 921654},
        {{1, 5, 1, 24, 0, 0}, true, 4, 20, 0, 54, 74},
        {{5, 2, 1, 8, 0, 0}, true, 8, 16, 256, 1078, 1094},
        {{33, 1, 1, 1, 0, 0}, true, 8, 8, 2, 62, 70},
        {{7, 1, 1, 4, 0, 0}, true, 4, 4, 16, 118, 122},
        {{3, 1, 1, 32, 0, 0}, true, 12, 12, 0, 54, 66},
        {{0, 480, 1, 24, 0, 0}, false, 0, 0, 0, 0, 0},
        {{640, -1, 1, 24, 0, 0}, false, 0, 0, 0, 0, 0},
        {{640, 480, 0, 24, 0, 0}, false, 0, 0, 0, 0, 0},
        // Larger than the size fields and positions can hold: refused.
        {{40000, 65000, 1, 24, 0, 0}, false, 0, 0, 0, 0, 0},
        {{65500, 65500, 1, 24, 0, 0}, false, 0, 0, 0, 0, 0},
        // Wraps 32-bit arithmetic in the row size itself.
        {{0x7FFFFFFF, 1, 1, 24, 0, 0}, false, 0, 0, 0, 0, 0},
        {{100, 100, 0x10000, 0x10000, 0, 0}, false, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        BitmapGeometry g;
        SCOPED_TRACE(testing::Message()
                     << c.desc.width << "x" << c.desc.height << "x" << c.desc.bitsPerPixel);
        ASSERT_EQ(ComputeBitmapGeometry_b(c.desc, &g), c.ok);
        EXPECT_EQ(g.stride, c.stride);
        EXPECT_EQ(g.imageSize, c.imageSize);
        EXPECT_EQ(g.paletteEntries, c.palette);
        EXPECT_EQ(g.headerSize, c.headerSize);
        EXPECT_EQ(g.totalSize, c.totalSize);
    }
    // The largest bitmap that still fits is accepted.
    BitmapGeometry g;
    EXPECT_TRUE(ComputeBitmapGeometry_b({4, (0x7FFFFFFF - 54) / 12, 1, 24, 0, 0}, &g));
    EXPECT_FALSE(ComputeBitmapGeometry_b({4, (0x7FFFFFFF - 54) / 12 + 1, 1, 24, 0, 0}, &g));
}

TEST(BitmapGeometry, PixelsPerMetre) {
    EXPECT_EQ(PixelsPerMetre(72), 2835);
    EXPECT_EQ(PixelsPerMetre(300), 11811);
    EXPECT_EQ(PixelsPerMetre(96), 3780);
    EXPECT_EQ(PixelsPerMetre(0), 0);
    EXPECT_EQ(PixelsPerMetre(65535), 2580118);
}

// A picture of `height` rows of `width` pixels, top row first, as a reader
// delivers them: red = column, green = row, blue = 200 + column, and the
// padding filled with 0xEE so that a writer that keeps it shows.
std::vector<uint8_t> RgbRows(int width, int height, uint32_t stride) {
    std::vector<uint8_t> rows(size_t(stride) * height, 0xEE);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rows[size_t(y) * stride + size_t(x) * 3];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(200 + x);
        }
    return rows;
}

// Feeds `rows` to a writer in batches of the given row counts (cycled), and
// returns whether every batch was taken whole.
bool WriteInBatches(CImageWriter& w, const ImageDesc& d, const std::vector<uint8_t>& rows,
                    uint32_t stride, const std::vector<int>& batches) {
    RgbPalette none{};
    if (!w.wtr_open().ok() || !w.wtr_write_header(d).ok() || !w.wtr_write_palette(none, 0).ok())
        return false;
    int next = 0;
    for (size_t i = 0; next < d.height; ++i) {
        const int n = std::min(batches[i % batches.size()], d.height - next);
        const int len = int(n * stride);
        if (WriteRows(w, rows.data() + size_t(next) * stride, len) != len) return false;
        next += n;
    }
    return w.wtr_close().ok();
}

class BmpWriterTest : public TempDirTest {
  protected:
    void SetUp() override {
        dir = MakeTempDir("lmr-bmpw-");
        ASSERT_FALSE(dir.empty());
    }

    std::vector<uint8_t> FileBitmap(const ImageDesc& d, const std::vector<uint8_t>& rows,
                                    uint32_t stride, const std::vector<int>& batches) {
        const std::string name = Path("out.bmp").string();
        {
            CCamFile file(name.c_str(), CAMFILE_CREATE | CAMFILE_WRITE);
            CBmpFileWriter w(&file);
            EXPECT_TRUE(WriteInBatches(w, d, rows, stride, batches));
            EXPECT_TRUE(file.Close().ok());
        }
        return ReadBytes(name);
    }

    std::vector<uint8_t> MemBitmap(const ImageDesc& d, const std::vector<uint8_t>& rows,
                                   uint32_t stride, const std::vector<int>& batches) {
        BitmapGeometry g;
        EXPECT_TRUE(ComputeBitmapGeometry_b(d, &g));
        std::vector<uint8_t> area(g.totalSize, 0x55);
        CBmpMemWriter w(area.data(), area.size());
        EXPECT_TRUE(WriteInBatches(w, d, rows, stride, batches));
        return area;
    }
};

TEST_F(BmpWriterTest, BothWritersMakeTheSameBottomUpSwappedBitmap) {
    const ImageDesc d{5, 7, 1, 24, 72, 300};
    const uint32_t stride = 16;
    const auto rows = RgbRows(5, 7, stride);
    const auto reference = FileBitmap(d, rows, stride, {7});
    ASSERT_EQ(reference.size(), 54u + 7 * 16);

    EXPECT_EQ(reference[0], 'B');
    EXPECT_EQ(reference[1], 'M');
    EXPECT_EQ(Le32(reference, 2), 54u + 7 * 16);
    EXPECT_EQ(Le32(reference, 6), 0u);
    EXPECT_EQ(Le32(reference, 10), 54u);
    EXPECT_EQ(Le32(reference, 14), 40u);
    EXPECT_EQ(Le32(reference, 18), 5u);
    EXPECT_EQ(Le32(reference, 22), 7u);
    EXPECT_EQ(Le16(reference, 26), 1);
    EXPECT_EQ(Le16(reference, 28), 24);
    EXPECT_EQ(Le32(reference, 30), 0u);
    EXPECT_EQ(Le32(reference, 34), 7u * 16);
    EXPECT_EQ(Le32(reference, 38), 2835u);
    EXPECT_EQ(Le32(reference, 42), 11811u);
    EXPECT_EQ(Le32(reference, 46), 0u);
    EXPECT_EQ(Le32(reference, 50), 0u);
    for (int k = 0; k < 7; ++k) {  // picture row k is stored at height - 1 - k
        const size_t at = 54 + size_t(6 - k) * stride;
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(reference[at + 3 * x + 0], 200 + x) << "blue first";
            EXPECT_EQ(reference[at + 3 * x + 1], k);
            EXPECT_EQ(reference[at + 3 * x + 2], x) << "red last";
        }
        EXPECT_EQ(reference[at + 15], 0) << "padding is zero, not what the buffer held";
    }

    // Batches of any size in any number give the same bytes, in both writers.
    for (const std::vector<int>& batches : {std::vector<int>{1}, {2, 3}, {3, 1, 4}, {7}, {100}}) {
        EXPECT_EQ(FileBitmap(d, rows, stride, batches), reference);
        EXPECT_EQ(MemBitmap(d, rows, stride, batches), reference);
    }
}

TEST_F(BmpWriterTest, OnePixelWideRowsHoldBlueGreenRedAndPadding) {
    const ImageDesc d{1, 2, 1, 24, 0, 0};
    const auto rows = RgbRows(1, 2, 4);
    const auto bmp = MemBitmap(d, rows, 4, {2});
    ASSERT_EQ(bmp.size(), 62u);
    EXPECT_EQ(Le32(bmp, 38), 0u);  // resolution 0 gives 0 pixels per metre
    const std::vector<uint8_t> pixels(bmp.begin() + 54, bmp.end());
    EXPECT_EQ(pixels, (std::vector<uint8_t>{200, 1, 0, 0, 200, 0, 0, 0}));
}

TEST_F(BmpWriterTest, GreyPictureHasItsPaletteAndRowsAt1078) {
    const ImageDesc d{3, 2, 1, 8, 0, 0};
    std::vector<uint8_t> rows = {10, 20, 30, 0xEE, 40, 50, 60, 0xEE};
    RgbPalette rgb{};
    for (int i = 0; i < 3; ++i) rgb[i][0] = uint8_t(i + 1), rgb[i][1] = 9, rgb[i][2] = 7;
    std::vector<uint8_t> area(1078 + 8, 0x55);
    CBmpMemWriter w(area.data(), area.size());
    ASSERT_TRUE(w.wtr_open().ok());
    ASSERT_TRUE(w.wtr_write_header(d).ok());
    ASSERT_TRUE(w.wtr_write_palette(rgb, 3).ok());
    ASSERT_EQ(WriteRows(w, rows.data(), 8), 8);
    ASSERT_TRUE(w.wtr_close().ok());
    EXPECT_EQ(Le32(area, 10), 1078u);
    EXPECT_EQ(Le32(area, 46), 256u);
    EXPECT_EQ(Le32(area, 2), 1086u);
    // Entries as blue, green, red, 0; those beyond the three supplied all zero.
    EXPECT_EQ(std::vector<uint8_t>(area.begin() + 54, area.begin() + 66),
              (std::vector<uint8_t>{7, 9, 1, 0, 7, 9, 2, 0, 7, 9, 3, 0}));
    for (size_t i = 66; i < 1078; ++i) ASSERT_EQ(area[i], 0) << i;
    EXPECT_EQ(std::vector<uint8_t>(area.begin() + 1078, area.end()),
              (std::vector<uint8_t>{40, 50, 60, 0, 10, 20, 30, 0}));
}

TEST_F(BmpWriterTest, RowsAreTakenWholeAndNeverPastTheHeight) {
    const ImageDesc d{5, 3, 1, 24, 0, 0};
    const auto rows = RgbRows(5, 4, 16);
    std::vector<uint8_t> area(54 + 48);
    CBmpMemWriter w(area.data(), area.size());
    RgbPalette none{};
    ASSERT_TRUE(w.wtr_open().ok());
    ASSERT_TRUE(w.wtr_write_header(d).ok());
    ASSERT_TRUE(w.wtr_write_palette(none, 0).ok());
    EXPECT_EQ(WriteRows(w, rows.data(), 15), 0);        // less than a row
    EXPECT_EQ(WriteRows(w, rows.data(), 31), 16);       // one whole row of 31 bytes
    EXPECT_EQ(WriteRows(w, rows.data() + 16, 64), 32);  // four offered, two remain
    EXPECT_EQ(WriteRows(w, rows.data(), 16), 0);
    // The memory writer refuses a description larger than its area.
    CBmpMemWriter small(area.data(), area.size() - 1);
    EXPECT_EQ(small.wtr_write_header(d).fault(), lmr::Fault::Unsupported);
}

TEST_F(BmpWriterTest, FileHasItsFullLengthBeforeAnyRow) {
    const std::string name = Path("sized.bmp").string();
    CCamFile file(name.c_str(), CAMFILE_CREATE | CAMFILE_WRITE);
    CBmpFileWriter w(&file);
    const ImageDesc d{640, 480, 1, 24, 72, 72};
    ASSERT_TRUE(w.wtr_open().ok());
    ASSERT_TRUE(w.wtr_write_header(d).ok());
    EXPECT_EQ(fs::file_size(name), 921654u);
    // The first row delivered lands last in the file.
    const auto rows = RgbRows(640, 1, 1920);
    ASSERT_EQ(WriteRows(w, rows.data(), 1920), 1920);
    // Broken off: the size fields are still filled in.
    w.wtr_abort(lmr::Status::Fail(lmr::Fault::Os, "stopped"));
    EXPECT_TRUE(file.Close().ok());
    const auto bmp = ReadBytes(name);
    ASSERT_EQ(bmp.size(), 921654u);
    EXPECT_EQ(Le32(bmp, 2), 921654u);
    EXPECT_EQ(Le32(bmp, 34), 921600u);
    EXPECT_EQ(bmp[921654 - 1920 + 3 * 7 + 2], 7) << "red of pixel 7 of the top row";
    EXPECT_EQ(bmp[54], 0) << "rows never delivered stay as the extension left them";
}

TEST_F(BmpWriterTest, FileFailuresAreReported) {
    const ImageDesc d{8, 8, 1, 24, 0, 0};
    // A target that could not be created: the header fails with the file's
    // own reason.
    CCamFile closed;
    CBmpFileWriter w(&closed);
    ASSERT_TRUE(w.wtr_open().ok());
    unsigned position = 0;
    const lmr::Status seek = closed.Seek(0, CAMFILE_BEGIN, &position);
    ASSERT_FALSE(seek.ok());
    EXPECT_EQ(w.wtr_write_header(d).reason(), seek.reason());
    std::vector<uint8_t> row(24);
    EXPECT_EQ(WriteRows(w, row.data(), 24), -1);
    w.wtr_abort(lmr::Status::Fail(lmr::Fault::Os, "stopped"));

    // A picture too large for a bitmap writes nothing at all.
    const std::string name = Path("big.bmp").string();
    CCamFile file(name.c_str(), CAMFILE_CREATE | CAMFILE_WRITE);
    CBmpFileWriter big(&file);
    ASSERT_TRUE(big.wtr_open().ok());
    EXPECT_EQ(big.wtr_write_header({40000, 65000, 1, 24, 0, 0}).fault(), lmr::Fault::Unsupported);
    big.wtr_abort(lmr::Status::Fail(lmr::Fault::Os, "stopped"));
    EXPECT_TRUE(file.Close().ok());
    EXPECT_EQ(fs::file_size(name), 0u);
}

}  // namespace
