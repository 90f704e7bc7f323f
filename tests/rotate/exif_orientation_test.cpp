// EXIF orientation: a turn applies to the picture as it is shown. Every
// orientation 1..8 under every requested turn, in both TIFF byte orders: the
// output decodes to the input as shown, turned; the tag says 1; the picture
// size tags follow; the EXIF thumbnail turns with the picture; every other
// byte of the EXIF block (the maker note among them) stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "lumora/cause.h"
#include "lumora/lumora.h"
#include "lumora/rotate_options.h"
#include "rotate_test_support.h"

namespace {

using namespace rotate_test;

// Where the builder put the fields a turn may change (offsets from the
// segment's marker).
struct ExifLayout {
    size_t orientation = 0;  // SHORT value
    size_t pixelX = 0;       // LONG value
    size_t pixelY = 0;       // SHORT value
    size_t thumbLength = 0;  // LONG value
    size_t thumbStart = 0;
};

class TiffWriter {
  public:
    explicit TiffWriter(bool big) : big_(big) {}
    void U16(uint32_t v) {
        if (big_) {
            b.push_back(static_cast<uint8_t>(v >> 8));
            b.push_back(static_cast<uint8_t>(v));
        } else {
            b.push_back(static_cast<uint8_t>(v));
            b.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
    void U32(uint32_t v) {
        if (big_) {
            U16(v >> 16);
            U16(v & 0xFFFF);
        } else {
            U16(v & 0xFFFF);
            U16(v >> 16);
        }
    }
    // An entry holding one value (SHORT values left-justified).
    void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        U16(tag);
        U16(type);
        U32(count);
        if (type == 3 && count == 1) {
            U16(value);
            U16(0);
        } else {
            U32(value);
        }
    }
    Bytes b;

  private:
    bool big_;
};

constexpr size_t kTiff = 10;  // FF E1, length, "Exif\0\0"

// IFD0: Orientation, the Exif IFD pointer; Exif IFD: PixelX (LONG), PixelY
// (SHORT), a maker note; IFD1: Compression 6, the thumbnail's offset and
// length; then the thumbnail, ending the block.
Bytes MakeExifSegment(bool big, int orientation, uint32_t width, uint32_t height,
                      const Bytes& thumbnail, ExifLayout* layout) {
    TiffWriter t(big);
    t.b = big ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    t.U16(42);
    t.U32(8);
    // IFD0 at 8: 2 entries.
    t.U16(2);
    layout->orientation = kTiff + t.b.size() + 8;
    t.Entry(0x0112, 3, 1, static_cast<uint32_t>(orientation));
    t.Entry(0x8769, 4, 1, 38);
    t.U32(96);  // IFD1
    // Exif IFD at 38: 3 entries.
    t.U16(3);
    layout->pixelX = kTiff + t.b.size() + 8;
    t.Entry(0xA002, 4, 1, width);
    layout->pixelY = kTiff + t.b.size() + 8;
    t.Entry(0xA003, 3, 1, height);
    t.Entry(0x927C, 7, 16, 80);
    t.U32(0);
    // Maker note at 80: bytes that look like offsets and values.
    for (uint8_t v : {0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x60, 0xA0,
                      0x02, 0xFF, 0x7E})
        t.b.push_back(v);
    // IFD1 at 96: 3 entries.
    t.U16(3);
    t.Entry(0x0103, 3, 1, 6);
    t.Entry(0x0201, 4, 1, 138);
    layout->thumbLength = kTiff + t.b.size() + 8;
    t.Entry(0x0202, 4, 1, static_cast<uint32_t>(thumbnail.size()));
    t.U32(0);
    layout->thumbStart = kTiff + t.b.size();
    EXPECT_EQ(t.b.size(), 138u);
    t.b.insert(t.b.end(), thumbnail.begin(), thumbnail.end());

    Bytes body(6 + t.b.size(), 0);
    std::memcpy(body.data(), "Exif", 4);
    std::copy(t.b.begin(), t.b.end(), body.begin() + 6);
    return MakeSegment(0xE1, body);
}

uint32_t Read(const Bytes& b, size_t at, int bytes, bool big) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const uint32_t byte = b[at + (big ? i : bytes - 1 - i)];
        v = v << 8 | byte;
    }
    return v;
}

// The picture stored with orientation `tag` as a viewer shows it, by the
// tag's definition: where the stored 0th row and 0th column belong.
Image Shown(const Image& s, int tag) {
    const bool swap = tag >= 5;
    Image v;
    v.channels = s.channels;
    v.width = swap ? s.height : s.width;
    v.height = swap ? s.width : s.height;
    v.px.resize(s.px.size());
    for (int y = 0; y < v.height; ++y) {
        for (int x = 0; x < v.width; ++x) {
            int sx = x, sy = y;  // stored column and row shown at (x, y)
            switch (tag) {
                case 2:  // 0th row top, 0th column right
                    sx = s.width - 1 - x;
                    break;
                case 3:  // bottom, right
                    sx = s.width - 1 - x;
                    sy = s.height - 1 - y;
                    break;
                case 4:  // bottom, left
                    sy = s.height - 1 - y;
                    break;
                case 5:  // 0th row left, 0th column top
                    sx = y;
                    sy = x;
                    break;
                case 6:  // 0th row right, 0th column top
                    sx = y;
                    sy = s.height - 1 - x;
                    break;
                case 7:  // 0th row right, 0th column bottom
                    sx = s.width - 1 - y;
                    sy = s.height - 1 - x;
                    break;
                case 8:  // 0th row left, 0th column bottom
                    sx = s.width - 1 - y;
                    sy = x;
                    break;
                default:
                    break;
            }
            for (int c = 0; c < s.channels; ++c)
                v.px[(static_cast<size_t>(y) * v.width + x) * v.channels + c] =
                    static_cast<uint8_t>(s.At(sx, sy, c));
        }
    }
    return v;
}

Image TurnedBy(const Image& img, int degrees) {
    return degrees == 0 ? img : Turn(img, degrees / 90);
}

// A smooth, asymmetric picture (every turn and mirror tells apart), by
// default 40 x 24 and coded 4:4:4 with cjpeg.
Bytes MakeThumbnail(int width = 40, int height = 24,
                    const std::string& options = "-quality 95 -sample 1x1") {
    TempDir dir;
    const std::string ppm = dir.Path("thumb.ppm");
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const char px[3] = {static_cast<char>(x * 6), static_cast<char>(y * 10),
                                    static_cast<char>(200 - x * 2 - y * 3)};
                out.write(px, 3);
            }
    }
    const std::string jpg = dir.Path("thumb.jpg");
    if (!RunTool("cjpeg", options + " -outfile " + Quoted(jpg) + " " + Quoted(ppm))) return {};
    return ReadFile(jpg);
}

Bytes ExifSegmentOf(const Bytes& jpeg) {
    for (const Segment& s : Segments(jpeg))
        if (s.marker == 0xE1 && s.bytes.size() > kTiff && s.bytes[4] == 'E') return s.bytes;
    return {};
}

struct Fixture {
    Bytes picture;    // the picture without EXIF
    Image pixels;     // as decoded
    Bytes thumbnail;  // the EXIF thumbnail
    Image thumbPixels;
};

const Fixture& Pictures() {
    static const Fixture fixture = [] {
        Fixture f;
        f.picture = AlignedPicture();
        f.thumbnail = MakeThumbnail();
        EXPECT_TRUE(Decode(f.picture, &f.pixels));
        EXPECT_TRUE(Decode(f.thumbnail, &f.thumbPixels));
        return f;
    }();
    return fixture;
}

TEST(ExifOrientation, EveryTagUnderEveryTurnShowsTheInputTurnedByExactlyTheRequest) {
    const Fixture& f = Pictures();
    ASSERT_FALSE(f.picture.empty()) << "cjpeg or the test bitmap is missing";
    ASSERT_FALSE(f.thumbnail.empty()) << "cjpeg is missing";
    TempDir dir;
    for (bool big : {false, true}) {
        for (int tag = 1; tag <= 8; ++tag) {
            ExifLayout layout;
            const Bytes exif =
                MakeExifSegment(big, tag, static_cast<uint32_t>(f.pixels.width),
                                static_cast<uint32_t>(f.pixels.height), f.thumbnail, &layout);
            const Bytes input = InsertAfterSoi(f.picture, exif);
            WriteFile(dir.Path("in.jpg"), input);
            for (int degrees : {0, 90, 180, 270}) {
                const std::string label = std::string(big ? "MM" : "II") + " tag " +
                                          std::to_string(tag) + " turn " + std::to_string(degrees);
                ASSERT_EQ(LMR_RotateFile(dir.Path("in.jpg").c_str(), dir.Path("out.jpg").c_str(),
                                         static_cast<int16_t>(degrees), nullptr),
                          LMR_OK)
                    << label;
                const Bytes output = ReadFile(dir.Path("out.jpg"));
                Image turned;
                ASSERT_TRUE(Decode(output, &turned)) << label;
                const Image expected = TurnedBy(Shown(f.pixels, tag), degrees);
                EXPECT_LE(MaxDifference(turned, expected), 4) << label;

                const Bytes out = ExifSegmentOf(output);
                ASSERT_GT(out.size(), layout.thumbStart) << label;
                EXPECT_EQ(Read(out, layout.orientation, 2, big), 1u) << label;
                EXPECT_EQ(Read(out, layout.pixelX, 4, big), static_cast<uint32_t>(turned.width))
                    << label;
                EXPECT_EQ(Read(out, layout.pixelY, 2, big), static_cast<uint32_t>(turned.height))
                    << label;
                // The thumbnail ends the block, which follows its size.
                const uint32_t thumbLength = Read(out, layout.thumbLength, 4, big);
                ASSERT_EQ(layout.thumbStart + thumbLength, out.size()) << label;
                ASSERT_EQ(Read(out, 2, 2, true), out.size() - 2) << label;
                Image thumb;
                ASSERT_TRUE(Decode(
                    Bytes(out.begin() + static_cast<long>(layout.thumbStart), out.end()), &thumb))
                    << label;
                EXPECT_LE(MaxDifference(thumb, TurnedBy(Shown(f.thumbPixels, tag), degrees)), 4)
                    << label;
                // Every other byte before the thumbnail is as it was.
                Bytes before(exif.begin(), exif.begin() + static_cast<long>(layout.thumbStart));
                Bytes after(out.begin(), out.begin() + static_cast<long>(layout.thumbStart));
                for (auto [at, n] : {std::pair<size_t, size_t>{2, 2},
                                     {layout.orientation, 2},
                                     {layout.pixelX, 4},
                                     {layout.pixelY, 2},
                                     {layout.thumbLength, 4}}) {
                    for (size_t i = 0; i < n; ++i) before[at + i] = after[at + i] = 0;
                }
                EXPECT_EQ(before, after) << label;
            }
        }
    }
}

// A turn by nothing of a picture already upright copies its EXIF block as it is.
TEST(ExifOrientation, UprightAndUnturnedKeepsTheBlockByteForByte) {
    const Fixture& f = Pictures();
    ASSERT_FALSE(f.picture.empty());
    TempDir dir;
    ExifLayout layout;
    const Bytes exif = MakeExifSegment(true, 1, 192, 144, f.thumbnail, &layout);
    WriteFile(dir.Path("in.jpg"), InsertAfterSoi(f.picture, exif));
    ASSERT_EQ(LMR_RotateFile(dir.Path("in.jpg").c_str(), dir.Path("out.jpg").c_str(), 0, nullptr),
              LMR_OK);
    EXPECT_EQ(ExifSegmentOf(ReadFile(dir.Path("out.jpg"))), exif);
}

// Without EXIF a turn is what it always was: the same picture data as a turn
// of the same picture whose EXIF block asks for nothing.
TEST(ExifOrientation, APictureWithoutExifTurnsAsOneWithOrientationOne) {
    const Fixture& f = Pictures();
    ASSERT_FALSE(f.picture.empty());
    TempDir dir;
    ExifLayout layout;
    WriteFile(dir.Path("plain.jpg"), f.picture);
    WriteFile(dir.Path("exif.jpg"),
              InsertAfterSoi(f.picture, MakeExifSegment(false, 1, 192, 144, f.thumbnail, &layout)));
    for (int degrees : {90, 180, 270}) {
        ASSERT_EQ(LMR_RotateFile(dir.Path("plain.jpg").c_str(), dir.Path("a.jpg").c_str(),
                                 static_cast<int16_t>(degrees), nullptr),
                  LMR_OK);
        ASSERT_EQ(LMR_RotateFile(dir.Path("exif.jpg").c_str(), dir.Path("b.jpg").c_str(),
                                 static_cast<int16_t>(degrees), nullptr),
                  LMR_OK);
        const Bytes a = ReadFile(dir.Path("a.jpg"));
        const Bytes b = ReadFile(dir.Path("b.jpg"));
        const Bytes exif = ExifSegmentOf(b);
        ASSERT_FALSE(exif.empty());
        // b is a with the EXIF block right after SOI.
        EXPECT_EQ(InsertAfterSoi(a, exif), b) << degrees;
    }
}

TEST(ExifOrientation, UprightFromTheTagInPlaceAndUntouchedWhenAlreadyUpright) {
    const Fixture& f = Pictures();
    ASSERT_FALSE(f.picture.empty());
    TempDir dir;
    namespace fs = std::filesystem;
    for (int tag : {0, 1, 3, 6, 7}) {
        const std::string pic = dir.Path("pic.jpg");
        ExifLayout layout;
        const Bytes input =
            tag == 0 ? f.picture
                     : InsertAfterSoi(f.picture,
                                      MakeExifSegment(false, tag, 192, 144, f.thumbnail, &layout));
        WriteFile(pic, input);
        const auto stamp = fs::last_write_time(pic);
        ASSERT_EQ(lmr_rotate_file(pic.c_str(), nullptr, 0, LMR_ROTATE_UPRIGHT, nullptr), LMR_OK)
            << tag;
        const Bytes output = ReadFile(pic);
        if (tag <= 1) {
            EXPECT_EQ(output, input) << tag;
            EXPECT_EQ(fs::last_write_time(pic), stamp) << "rewritten: tag " << tag;
            continue;
        }
        Image upright;
        ASSERT_TRUE(Decode(output, &upright));
        EXPECT_LE(MaxDifference(upright, Shown(f.pixels, tag)), 4) << tag;
        EXPECT_EQ(Read(ExifSegmentOf(output), layout.orientation, 2, false), 1u) << tag;
        // A second pass finds nothing to do.
        ASSERT_EQ(lmr_rotate_file(pic.c_str(), nullptr, 0, LMR_ROTATE_UPRIGHT, nullptr), LMR_OK);
        EXPECT_EQ(ReadFile(pic), output) << tag;
    }
    // LMR_RotateFile by 0 in place is left as it always was: nothing to do.
    const std::string pic = dir.Path("six.jpg");
    ExifLayout layout;
    const Bytes six =
        InsertAfterSoi(f.picture, MakeExifSegment(false, 6, 192, 144, f.thumbnail, &layout));
    WriteFile(pic, six);
    ASSERT_EQ(LMR_RotateFile(pic.c_str(), nullptr, 0, nullptr), LMR_OK);
    EXPECT_EQ(ReadFile(pic), six);
}

// A block whose structure we cannot read names no orientation that a viewer
// could follow either: the turn is the request alone and the block is carried
// byte for byte. A readable block whose thumbnail does not decode is refused
// with its reason: carried as it was, the thumbnail would show the picture
// turned the other way.
TEST(ExifOrientation, ABrokenBlockIsCarriedUnchangedAndSoIsAThumbnailThatCannotBeDecoded) {
    const Fixture& f = Pictures();
    ASSERT_FALSE(f.picture.empty());
    TempDir dir;
    WriteFile(dir.Path("plain.jpg"), f.picture);
    ASSERT_EQ(
        LMR_RotateFile(dir.Path("plain.jpg").c_str(), dir.Path("plain90.jpg").c_str(), 90, nullptr),
        LMR_OK);
    const Bytes plain90 = ReadFile(dir.Path("plain90.jpg"));
    ExifLayout layout;
    const Bytes good = MakeExifSegment(false, 6, 192, 144, f.thumbnail, &layout);
    Bytes badOrder = good;  // neither II nor MM
    badOrder[kTiff] = badOrder[kTiff + 1] = 'X';
    Bytes badIfd = good;  // the first directory lies past the block
    badIfd[kTiff + 4] = 0xF0;
    badIfd[kTiff + 5] = 0xFF;
    for (const Bytes& exif : {badOrder, badIfd}) {
        WriteFile(dir.Path("in.jpg"), InsertAfterSoi(f.picture, exif));
        ASSERT_EQ(
            LMR_RotateFile(dir.Path("in.jpg").c_str(), dir.Path("out.jpg").c_str(), 90, nullptr),
            LMR_OK);
        EXPECT_EQ(ReadFile(dir.Path("out.jpg")), InsertAfterSoi(plain90, exif));
        EXPECT_EQ(lmr_rotate_warning(nullptr, 0), 0);
    }

    // A damaged thumbnail, and a stand-in that is no JPEG stream at all: the
    // picture turns, the thumbnail's bytes stay as they were, and the caller
    // is told. (jpegtran and exiftran turn such files as well.)
    Bytes damaged = good;
    for (size_t i = layout.thumbStart + 2; i < damaged.size(); ++i) damaged[i] = 0x5A;
    Bytes standIn = good;
    for (size_t i = layout.thumbStart; i < standIn.size(); ++i) standIn[i] = 0;
    const struct {
        const Bytes& exif;
        const char* why;
    } cases[] = {{damaged, "a byte 0x5A where a marker must begin"}, {standIn, "not a JPEG file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Bytes input = InsertAfterSoi(f.picture, c.exif);
        WriteFile(dir.Path("thumb.jpg"), input);
        ASSERT_EQ(LMR_RotateFile(dir.Path("thumb.jpg").c_str(), dir.Path("out2.jpg").c_str(), 180,
                                 nullptr),
                  LMR_OK);
        char note[512] = {};
        lmr_rotate_warning(note, sizeof note);
        const std::string says = note;
        EXPECT_EQ(says.rfind(dir.Path("thumb.jpg") +
                                 ": the EXIF thumbnail is carried unchanged, as it cannot be "
                                 "decoded (",
                             0),
                  0u)
            << says;
        EXPECT_NE(says.find(c.why), std::string::npos) << says;
        const Bytes out = ReadFile(dir.Path("out2.jpg"));
        const Bytes exif = ExifSegmentOf(out);
        ASSERT_EQ(exif.size(), c.exif.size());
        EXPECT_TRUE(std::equal(exif.begin() + long(layout.thumbStart), exif.end(),
                               c.exif.begin() + long(layout.thumbStart)));
        Image turned;
        EXPECT_TRUE(Decode(out, &turned));
        EXPECT_EQ(ReadFile(dir.Path("thumb.jpg")), input);
    }
    // A later turn that has nothing to say clears the note.
    ASSERT_EQ(
        LMR_RotateFile(dir.Path("plain.jpg").c_str(), dir.Path("out3.jpg").c_str(), 90, nullptr),
        LMR_OK);
    EXPECT_EQ(lmr_rotate_warning(nullptr, 0), 0);
}

// A thumbnail with bytes after it keeps its room; one that cannot be made to
// fit there even without its detail (an optimized 12 x 10 4:2:0 stream,
// whose turn needs complete Huffman tables) is carried as it is, as one that
// cannot be decoded is, and the caller is told. The picture turns.
TEST(ExifOrientation, AThumbnailThatCannotBeMadeToFitItsPlaceIsCarriedUnchanged) {
    const Fixture& f = Pictures();
    ASSERT_FALSE(f.picture.empty());
    const Bytes thumbnail = MakeThumbnail(12, 10, "-optimize");
    ASSERT_FALSE(thumbnail.empty()) << "cjpeg is missing";
    ExifLayout layout;
    Bytes exif = MakeExifSegment(true, 1, 192, 144, thumbnail, &layout);
    for (uint8_t b : {'T', 'A', 'I', 'L'}) exif.push_back(b);
    exif[2] = static_cast<uint8_t>((exif.size() - 2) >> 8);
    exif[3] = static_cast<uint8_t>(exif.size() - 2);
    TempDir dir;
    const Bytes input = InsertAfterSoi(f.picture, exif);
    WriteFile(dir.Path("in.jpg"), input);
    ASSERT_EQ(LMR_RotateFile(dir.Path("in.jpg").c_str(), dir.Path("out.jpg").c_str(), 90, nullptr),
              LMR_OK);
    char note[512] = {};
    lmr_rotate_warning(note, sizeof note);
    EXPECT_EQ(std::string(note), dir.Path("in.jpg") +
                                     ": the EXIF thumbnail is carried unchanged, as the turned "
                                     "one does not fit its place of " +
                                     std::to_string(thumbnail.size()) + " bytes");
    const Bytes out = ReadFile(dir.Path("out.jpg"));
    const Bytes turnedExif = ExifSegmentOf(out);
    ASSERT_EQ(turnedExif.size(), exif.size());
    EXPECT_TRUE(std::equal(turnedExif.begin() + long(layout.thumbStart), turnedExif.end(),
                           exif.begin() + long(layout.thumbStart)));
    EXPECT_EQ(Read(turnedExif, layout.thumbLength, 4, true), thumbnail.size());
    Image turned;
    ASSERT_TRUE(Decode(out, &turned));
    EXPECT_LE(MaxDifference(turned, Turn(f.pixels, 1)), 4);
}

// Any single damaged byte of the block: the turn succeeds or says why, and
// never harms the source.
TEST(ExifOrientation, EveryDamagedByteOfTheBlockGivesATurnOrAReason) {
    const Fixture& f = Pictures();
    ASSERT_FALSE(f.picture.empty());
    TempDir dir;
    ExifLayout layout;
    const Bytes good = MakeExifSegment(true, 8, 192, 144, f.thumbnail, &layout);
    // The length field stays: it frames the segment, not the block.
    for (size_t at = 4; at < layout.thumbStart + 4; ++at) {
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}}) {
            Bytes exif = good;
            exif[at] = value;
            const Bytes input = InsertAfterSoi(f.picture, exif);
            WriteFile(dir.Path("in.jpg"), input);
            std::remove(dir.Path("out.jpg").c_str());
            const int16_t rc = LMR_RotateFile(dir.Path("in.jpg").c_str(),
                                              dir.Path("out.jpg").c_str(), 180, nullptr);
            EXPECT_EQ(ReadFile(dir.Path("in.jpg")), input) << at;
            if (rc == LMR_OK) {
                Image turned;
                EXPECT_TRUE(Decode(ReadFile(dir.Path("out.jpg")), &turned)) << at;
            } else {
                EXPECT_GT(lmr_failure_cause(nullptr, 0), 0) << at;
                EXPECT_FALSE(FileExists(dir.Path("out.jpg"))) << at;
            }
        }
    }
}

// A mirrored picture cannot be recorded by the picture-information block: the
// turn is refused with its reason and the source stays as it was.
TEST(ExifOrientation, AMirrorThatThePictureInformationCannotRecordIsRefused) {
    const Fixture& f = Pictures();
    ASSERT_FALSE(f.picture.empty());
    TempDir dir;
    ExifLayout layout;
    Bytes input =
        InsertAfterSoi(f.picture, MakeExifSegment(false, 2, 192, 144, f.thumbnail, &layout));
    const std::string info = "\r\n[picture info]\r\nImageSize=192-144\r\n[diag info]\r\n[user]";
    Bytes body(info.begin(), info.end());
    body.insert(body.begin(), {'L', 'M', 0});
    body.push_back(0);
    body.insert(body.end(), {'\r', '\n', '[', 'e', 'n', 'd', ']', '\r', '\n'});
    input = InsertAfterSoi(input, MakeSegment(0xEC, body));
    WriteFile(dir.Path("in.jpg"), input);
    EXPECT_EQ(LMR_RotateFile(dir.Path("in.jpg").c_str(), dir.Path("out.jpg").c_str(), 90, nullptr),
              LMR_ERR_ROTATE_FAILED);
    char cause[256];
    lmr_failure_cause(cause, sizeof cause);
    EXPECT_NE(std::string(cause).find("cannot record a mirrored picture"), std::string::npos)
        << cause;
    EXPECT_EQ(ReadFile(dir.Path("in.jpg")), input);
    EXPECT_FALSE(FileExists(dir.Path("out.jpg")));
}

}  // namespace
