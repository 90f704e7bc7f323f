// The bitmaps we make against those of djpeg -bmp, an independent decoder
// front end: the pixel rows (and a grey picture's palette) must be identical.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "convert_fixtures.h"
#include "lumora/lumora.h"
#include "platform/win32.h"

using namespace convert_test;

namespace {

// A four-component (Adobe CMYK) picture, written with the JPEG library's
// compressor since cjpeg makes none.
bool WriteCmykJpeg(const fs::path& path, int width, int height) {
    // Only a failed open gives false: the library's standard error manager, set below, ends the
    // process on a fatal error instead of returning.
    FILE* out = std::fopen(path.string().c_str(), "wb");
    if (out == nullptr) return false;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 4;
    // The defaults are chosen from the input colour space, so it has to be set before
    // jpeg_set_defaults. Quality comes after, since the defaults put in quantization tables of
    // their own.
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &row[size_t(x) * 4];
            p[0] = uint8_t(x * 255 / width);
            p[1] = uint8_t(y * 255 / height);
            p[2] = uint8_t((x + y) & 0xFF);
            // The remainder is taken before the subtraction, so K stays between 128 and 255. The
            // other channels are ramps: with width 75 the last column gets 74 * 255 / 75 = 251 in
            // C.
            p[3] = uint8_t(255 - (x ^ y) % 128);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Finishing flushes what the library still buffers, so it must come before fclose. The library
    // does not close the stream itself.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(out);
    return true;
}

class DjpegOracleTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before going on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(HaveTool("djpeg")) << "djpeg (libjpeg-turbo-progs) is not installed";
    }

    // Converts `jpg` through both exports and compares with djpeg -bmp.
    void Check(const fs::path& jpg) {
        SCOPED_TRACE(jpg.filename().string());
        const fs::path ref = Path("ref.bmp"), ours = Path("ours.bmp");
        // One test may call Check many times with the same two names. Removing the old reference
        // keeps a previous picture's bitmap from being compared.
        fs::remove(ref);
        const bool djpegOk = RunTool("djpeg", "-bmp -outfile " + Quoted(ref) + " " + Quoted(jpg));
        const int16_t r = LMR_Convert_File(jpg.string().c_str(), ours.string().c_str(), nullptr);
        if (!djpegOk) {
            // djpeg decides which outcome is right, so a picture it cannot decode is still a
            // useful case: our conversion must then fail with this very code.
            EXPECT_EQ(r, LMR_ERR_CONVERT_FAILED) << "djpeg refuses this picture, so must we";
            return;
        }
        ASSERT_EQ(r, LMR_OK);
        const auto a = ReadBytes(ref), b = ReadBytes(ours);
        ASSERT_GE(a.size(), 54u);
        // Offset 2 of a BMP holds the file size. The offsets below are width (18), height (22),
        // bits per pixel (28) and start of the pixels (10).
        ASSERT_EQ(b.size(), Le32(b, 2));
        EXPECT_EQ(Le32(b, 18), Le32(a, 18)) << "width";
        EXPECT_EQ(Le32(b, 22), Le32(a, 22)) << "height";
        EXPECT_EQ(Le16(b, 28), Le16(a, 28)) << "bits per pixel";
        const uint32_t offA = Le32(a, 10), offB = Le32(b, 10);
        ASSERT_EQ(offB, offA);
        // Equal offsets and equal pixel areas make the files equally long, which keeps the memcmp
        // below inside both buffers.
        ASSERT_EQ(b.size() - offB, a.size() - offA) << "pixel area";
        // 54 is the 14-byte file header plus the 40-byte info header. Starting there takes in a
        // grey picture's palette; header fields not checked above may differ.
        EXPECT_EQ(std::memcmp(b.data() + 54, a.data() + 54, b.size() - 54), 0)
            << "palette and pixel rows differ from djpeg's";

        // The memory conversion gives the same bitmap as the file one.
        HGLOBAL src = GlobalAlloc(GMEM_MOVEABLE, fs::file_size(jpg));
        const auto jpeg = ReadBytes(jpg);
        std::memcpy(GlobalLock(src), jpeg.data(), jpeg.size());
        GlobalUnlock(src);
        void* out = nullptr;
        ASSERT_EQ(LMR_Convert_Memory(src, &out, nullptr), LMR_OK);
        const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(out));
        // Unlike the comparison with djpeg, this one covers the headers too.
        EXPECT_EQ(std::memcmp(p, b.data(), b.size()), 0);
        GlobalUnlock(out);
        GlobalFree(out);
        GlobalFree(src);
    }
};

TEST_F(DjpegOracleTest, TestImages) {
    const fs::path images(LMR_TESTIMAGES_DIR);
    for (const char* name : {"testorig.jpg", "testimgint.jpg", "testimgari.jpg", "testorig12.jpg",
                             "photo-5120x2880-420.jpg", "photo-5120x2880-420-optimized.jpg"}) {
        ASSERT_TRUE(fs::exists(images / name)) << images / name << " is absent";
        // An ASSERT inside Check leaves only Check, so the remaining pictures are still tried
        // after one fails.
        Check(images / name);
    }
}

TEST_F(DjpegOracleTest, SamplingsAndCodingsFromRealPhotographs) {
    const fs::path images(LMR_TESTIMAGES_DIR);
    for (const char* bmp : {"vgl_6548_0026a.bmp", "nightshot_iso_100.bmp"}) {
        ASSERT_TRUE(fs::exists(images / bmp)) << images / bmp << " is absent";
        // The count starts again for each bitmap, so the second one writes over 0.jpg to 9.jpg of
        // the first.
        int i = 0;
        for (const char* options :
             {"-sample 1x1", "-sample 2x1", "-sample 2x2", "-sample 1x2", "-grayscale",
              "-progressive", "-restart 1", "-rgb", "-arithmetic", "-quality 100 -dct float"}) {
            const fs::path jpg = Path(std::to_string(i++) + ".jpg");
            ASSERT_TRUE(RunTool("cjpeg", std::string(options) + " -outfile " + Quoted(jpg) + " " +
                                             Quoted(images / bmp)));
            // The JPEG's name is just a number, so the trace has to say which bitmap and options
            // made it.
            SCOPED_TRACE(std::string(bmp) + " " + options);
            Check(jpg);
        }
    }
}

TEST_F(DjpegOracleTest, PhotographWiderThanTheTransferBuffer) {
    const fs::path photo = fs::path(LMR_TESTIMAGES_DIR) / "photo-5120x2880-420.jpg";
    ASSERT_TRUE(fs::exists(photo)) << photo << " is absent";
    // A strip of the photograph at 5/4 scale: 6400 pixels, 19200-byte rows.
    const fs::path ppm = Path("wide.ppm"), jpg = Path("wide.jpg");
    ASSERT_TRUE(RunTool("djpeg", "-scale 5/4 -crop 6400x96+0+1200 -ppm -outfile " + Quoted(ppm) +
                                     " " + Quoted(photo)));
    ASSERT_TRUE(RunTool("cjpeg", "-quality 92 -outfile " + Quoted(jpg) + " " + Quoted(ppm)));
    Check(jpg);
    const auto b = ReadBytes(Path("ours.bmp"));
    ASSERT_GE(b.size(), 54u);
    // 5461 pixels of 3 bytes take 16383 bytes, the most whole pixels that fit in 16384, so a wider
    // row cannot fit in a buffer of that size.
    EXPECT_GT(Le32(b, 18), 5461u);
}

TEST_F(DjpegOracleTest, FourComponentPictureBecomesColour) {
    const fs::path jpg = Path("cmyk.jpg");
    // A width of 75 gives 225-byte rows at 24 bits, padded to 228 in the bitmap, so the padding is
    // compared as well.
    ASSERT_TRUE(WriteCmykJpeg(jpg, 75, 33));
    Check(jpg);
    const auto b = ReadBytes(Path("ours.bmp"));
    ASSERT_GE(b.size(), 54u);
    // Check only shows that both bitmaps have the same depth; this fixes what it is.
    EXPECT_EQ(Le16(b, 28), 24);
}

}  // namespace
