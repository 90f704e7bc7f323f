// lmr as a user runs it: output, messages and exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "camsim/sample_pictures.h"
#include "support/shell_command.h"

namespace {

namespace fs = std::filesystem;

using Result = shell_command::Output;  // out: stdout and stderr together

Result RunLmr(const std::string& args) {
    return shell_command::Run(std::string("'") + LMR_CLI_PATH + "' " + args + " 2>&1");
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The picture as djpeg decodes it (a PPM image); empty when djpeg refuses it.
std::string Pixels(const fs::path& jpeg) {
    const shell_command::Output r = shell_command::Run("djpeg '" + jpeg.string() + "'");
    return r.status == 0 ? r.out : std::string();
}
// The pixels of jpegtran's turn of a picture: what a turn must decode to.
std::string JpegtranPixels(const std::string& options, const fs::path& jpeg) {
    const shell_command::Output r =
        shell_command::Run("jpegtran " + options + " '" + jpeg.string() + "' | djpeg");
    return r.status == 0 ? r.out : std::string();
}

class LmrCli : public ::testing::Test {
  protected:
    void SetUp() override {
        // A picture as the camera stores it, with its information block.
        const auto sample = lmr::camsim::DefaultSamples("QA64", 1).front();
        std::ofstream(dir / "a.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(sample.picture.data()),
                   static_cast<std::streamsize>(sample.picture.size()));
    }
    std::string P(const std::string& name) const { return "'" + (dir / name).string() + "'"; }
    shell_command::TestFolder folder{"lmr-cli"};
    const fs::path dir = folder.Path();
};

TEST_F(LmrCli, VersionAndUsage) {
    const Result v = RunLmr("version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "1.20\n");
    EXPECT_EQ(RunLmr("").status, 2);        // a subcommand is required
    EXPECT_EQ(RunLmr("rotate").status, 2);  // missing arguments
    EXPECT_EQ(RunLmr("no-such-command").status, 2);
    EXPECT_EQ(RunLmr("--help").status, 0);
}

TEST_F(LmrCli, InfoAsTextAndJson) {
    const Result text = RunLmr("info " + P("a.jpg"));
    EXPECT_EQ(text.status, 0) << text.out;
    EXPECT_NE(text.out.find("640 x 480 pixels"), std::string::npos) << text.out;
    const Result json = RunLmr("info --json " + P("a.jpg"));
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("\"width\":640"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"height\":480"), std::string::npos) << json.out;
}

// Several files in one call go on past a failing one and exit 1 at the end,
// with one line naming the failure and its code.
TEST_F(LmrCli, AFailingFileIsReportedAndTheOthersGoOn) {
    const Result r = RunLmr("info " + P("missing.jpg") + " " + P("a.jpg"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("lmr: reading " + (dir / "missing.jpg").string() +
                         ": no such file or directory (LMR_ERR_FILE_INFO, -106)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("640 x 480 pixels"), std::string::npos) << "the second file was skipped";
}

// The camera's block records its turns counter-clockwise: a clockwise
// quarter turn is its 270.
TEST_F(LmrCli, RotateThenInfoShowsTheTurn) {
    const Result r = RunLmr("rotate 90 " + P("a.jpg") + " -o " + P("b.jpg"));
    EXPECT_EQ(r.status, 0) << r.out;
    const Result info = RunLmr("info --json " + P("b.jpg"));
    EXPECT_NE(info.out.find("\"width\":480"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"rotation\":270"), std::string::npos) << info.out;
    const std::string turned = JpegtranPixels("-rotate 90", dir / "a.jpg");
    ASSERT_FALSE(turned.empty()) << "jpegtran and djpeg (libjpeg-turbo-progs)";
    EXPECT_EQ(Pixels(dir / "b.jpg"), turned) << "not jpegtran's clockwise quarter turn";
    // Not a turn: a usage error, before any file is touched.
    const std::string before = ReadAll(dir / "a.jpg");
    for (const char* bad : {"45", "-90", "up"}) {
        const Result refused = RunLmr(std::string("rotate ") + bad + " " + P("a.jpg"));
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_NE(refused.out.find("'" + std::string(bad) + "' is not a turn"), std::string::npos)
            << refused.out;
    }
    EXPECT_EQ(ReadAll(dir / "a.jpg"), before);
    // The camera's block cannot say that a picture is mirrored.
    const Result mirror = RunLmr("rotate flip-h " + P("a.jpg") + " -o " + P("m.jpg"));
    EXPECT_EQ(mirror.status, 1);
    EXPECT_NE(mirror.out.find("cannot record a mirrored picture"), std::string::npos) << mirror.out;
    EXPECT_EQ(RunLmr("rotate 90 " + P("a.jpg") + " " + P("b.jpg") + " -o " + P("c.jpg")).status, 2)
        << "-o takes one file";
}

// Every name of a turn or mirror gives the pixels jpegtran gives for the
// same name, on a picture of whole blocks (where jpegtran keeps every pixel).
TEST_F(LmrCli, RotateNamesTurnAsJpegtranDoes) {
    {
        std::ofstream ppm(dir / "p.ppm", std::ios::binary);
        ppm << "P6\n64 48\n255\n";
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                ppm << static_cast<char>(x * 4) << static_cast<char>(y * 5)
                    << static_cast<char>((x * y) & 0xFF);
    }
    ASSERT_EQ(std::system(("cjpeg -outfile " + P("p.jpg") + " " + P("p.ppm")).c_str()), 0);
    const struct {
        const char* name;
        const char* jpegtran;
    } cases[] = {
        {"90", "-rotate 90"},        {"cw", "-rotate 90"},           {"right", "-rotate 90"},
        {"270", "-rotate 270"},      {"ccw", "-rotate 270"},         {"left", "-rotate 270"},
        {"180", "-rotate 180"},      {"flip-h", "-flip horizontal"}, {"flip-v", "-flip vertical"},
        {"transpose", "-transpose"}, {"transverse", "-transverse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r =
            RunLmr(std::string("rotate ") + c.name + " " + P("p.jpg") + " -o " + P("ours.jpg"));
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string ours = Pixels(dir / "ours.jpg");
        ASSERT_FALSE(ours.empty());
        EXPECT_EQ(ours, JpegtranPixels(c.jpegtran, dir / "p.jpg"));
    }
}

// One line for each refused file, saying why; the other files are turned.
// Many pictures in place, one after another and side by side: the same bytes
// as single turns, a refused file reported while the others go on, and no
// temporary file left in the folder.
TEST_F(LmrCli, RotateJobsTurnEveryPictureAsSingleTurnsDo) {
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "side");
    std::string one, side;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        fs::copy_file(dir / "a.jpg", dir / "one" / name);
        fs::copy_file(dir / "a.jpg", dir / "side" / name);
        one += " " + P("one/" + name);
        side += " " + P("side/" + name);
    }
    std::ofstream(dir / "side" / "bad.jpg") << "not a picture, but long enough to be opened as one "
                                               "by the turn, which then refuses it";
    ASSERT_EQ(RunLmr("rotate 270 " + P("a.jpg") + " -o " + P("single.jpg")).status, 0);
    ASSERT_EQ(Pixels(dir / "single.jpg"), JpegtranPixels("-rotate 270", dir / "a.jpg"));
    const Result a = RunLmr("rotate 270" + one);
    EXPECT_EQ(a.status, 0) << a.out;
    const Result b = RunLmr("rotate -j 4 270" + side + " " + P("side/bad.jpg"));
    EXPECT_EQ(b.status, 1) << b.out;
    EXPECT_NE(b.out.find("lmr: turning " + (dir / "side" / "bad.jpg").string() + ": "),
              std::string::npos)
        << b.out;
    auto bytes = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string want = bytes(dir / "single.jpg");
    ASSERT_FALSE(want.empty());
    for (int i = 0; i < 12; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        EXPECT_EQ(bytes(dir / "one" / name), want) << name;
        EXPECT_EQ(bytes(dir / "side" / name), want) << name;
    }
    for (const auto& folder : {dir / "one", dir / "side"}) {
        size_t entries = 0;
        for (const auto& e : fs::directory_iterator(folder)) {
            EXPECT_EQ(e.path().filename().string().find(".lmr~"), std::string::npos) << e.path();
            ++entries;
        }
        EXPECT_EQ(entries, folder == dir / "one" ? 12u : 13u);
    }
    EXPECT_EQ(RunLmr("rotate -j 0 90 " + P("a.jpg")).status, 2);
}

// A batch large enough to be shared out between processes without -j, with
// one picture named twice (once by another path): that picture is turned
// twice, as two turns one after another would, the others once, and nothing
// is left beside them; a refused file among them is named.
TEST_F(LmrCli, RotateBatchTurnsAFileNamedTwiceTwice) {
    fs::create_directories(dir / "many");
    std::string names;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        fs::copy_file(dir / "a.jpg", dir / "many" / name);
        names += " " + P("many/" + name);
    }
    std::ofstream(dir / "many" / "bad.jpg") << std::string(300, 'x');
    // Counter-clockwise: two of them leave the thumbnail's partial edge where
    // one half turn does.
    ASSERT_EQ(RunLmr("rotate 270 " + P("a.jpg") + " -o " + P("once.jpg")).status, 0);
    ASSERT_EQ(RunLmr("rotate 180 " + P("a.jpg") + " -o " + P("twice.jpg")).status, 0);
    const Result r =
        RunLmr("rotate 270" + names + " " + P("many/bad.jpg") + " " + P("many/../many/p7.jpg"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("lmr: turning " + (dir / "many" / "bad.jpg").string() + ": "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    const std::string once = ReadAll(dir / "once.jpg"), twice = ReadAll(dir / "twice.jpg");
    ASSERT_NE(once, twice);
    ASSERT_EQ(Pixels(dir / "once.jpg"), JpegtranPixels("-rotate 270", dir / "a.jpg"));
    ASSERT_EQ(Pixels(dir / "twice.jpg"), JpegtranPixels("-rotate 180", dir / "a.jpg"));
    for (int i = 0; i < 40; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        EXPECT_EQ(ReadAll(dir / "many" / name), i == 7 ? twice : once) << name;
    }
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir / "many")) {
        EXPECT_EQ(e.path().filename().string().find(".lmr~"), std::string::npos) << e.path();
        ++entries;
    }
    EXPECT_EQ(entries, 41u);
}

TEST_F(LmrCli, RotateSaysWhyEachRefusedFileWasRefused) {
    std::ofstream(dir / "text.jpg") << std::string(300, 'x');
    const Result r =
        RunLmr("rotate 180 " + P("text.jpg") + " " + P("missing.jpg") + " " + P("a.jpg"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.out.find("lmr: turning " + (dir / "text.jpg").string() + ": not a JPEG file (LMR_ERR_"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("lmr: turning " + (dir / "missing.jpg").string() +
                         ": no such file or directory (LMR_ERR_"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    EXPECT_NE(RunLmr("info --json " + P("a.jpg")).out.find("\"rotation\":180"), std::string::npos);
}

// Copies with one bit flipped in the coded data: where jpegtran finds the
// data corrupt, the turn is refused as damaged; where it finds bytes left
// before a marker, so does lmr, or it finds the damage earlier (jpegtran
// decodes an invalid code as symbol 0 without a word). jpegtran counts only
// the bytes its reader had not yet taken in, and says nothing of fewer; lmr
// counts every byte between the last block and the marker.
TEST_F(LmrCli, RotateRefusesEveryCopyJpegtranFindsCorrupt) {
    ASSERT_EQ(std::system("command -v jpegtran >/dev/null"), 0) << "jpegtran (libjpeg-turbo-progs)";
    const std::string whole = ReadAll(dir / "a.jpg");
    const size_t scan = whole.rfind("\xFF\xDA");  // the picture's, after any thumbnail's
    ASSERT_NE(scan, std::string::npos);
    const size_t data = scan + 14, end = whole.size() - 2;  // three components
    int corrupt = 0, extraneous = 0;
    for (int i = 0; i < 160; ++i) {
        // Along the data, and more densely near its end, where a flip that
        // ends the blocks early leaves bytes over.
        const size_t at = i < 80 ? data + (end - data) * i / 80 : end - 1 - (i - 80) * 3;
        std::string copy = whole;
        copy[at] = static_cast<char>(copy[at] ^ (1 << (i % 8)));
        std::ofstream(dir / "flip.jpg", std::ios::binary) << copy;
        const Result peer =
            shell_command::Run("jpegtran -copy none -outfile /dev/null " + P("flip.jpg") + " 2>&1");
        const bool bad = peer.out.find("Corrupt JPEG data") != std::string::npos ||
                         peer.out.find("Premature end") != std::string::npos || peer.status != 0;
        if (!bad) continue;
        SCOPED_TRACE("byte " + std::to_string(at) + ": " + peer.out);
        ++corrupt;
        const Result r = RunLmr("rotate 90 " + P("flip.jpg") + " -o " + P("flip-out.jpg"));
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_FALSE(fs::exists(dir / "flip-out.jpg"));
        const bool damaged = r.out.find(": the picture data is damaged: ") != std::string::npos;
        EXPECT_TRUE(damaged || r.out.find(": the picture data ends early") != std::string::npos)
            << r.out;
        const size_t says = peer.out.find("extraneous bytes before marker");
        if (says == std::string::npos) continue;
        EXPECT_TRUE(damaged) << r.out;
        const std::string what = peer.out.substr(says, peer.out.find('\n', says) - says);
        if (r.out.find("extraneous") == std::string::npos) continue;
        ++extraneous;
        EXPECT_NE(r.out.find(" " + what + " (LMR_ERR_"), std::string::npos) << r.out;
    }
    std::printf("[ flips ] %d of 160 corrupt for jpegtran, %d with bytes left over\n", corrupt,
                extraneous);
    EXPECT_GT(extraneous, 0) << "no copy shows the case";
}

// The APP1 segments of a JPEG file, whole, in order.
std::vector<std::string> App1Segments(const std::string& jpeg) {
    std::vector<std::string> found;
    for (size_t at = 2; at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF;) {
        const unsigned char marker = static_cast<unsigned char>(jpeg[at + 1]);
        if (marker == 0xDA) break;
        const size_t length = static_cast<unsigned char>(jpeg[at + 2]) << 8 |
                              static_cast<unsigned char>(jpeg[at + 3]);
        if (marker == 0xE1) found.push_back(jpeg.substr(at, length + 2));
        at += length + 2;
    }
    return found;
}

// What exiftool reads of a file: a line "group value" for each of tags, in
// order and for every block that holds it, numbers as stored.
std::string ExifTool(const fs::path& file, const std::string& tags) {
    return shell_command::Run("exiftool -a -G1 -n -s -s -s -f -S " + tags + " '" + file.string() +
                              "' 2>&1")
        .out;
}

// Every block that describes the picture follows the turn, as exiftool reads
// them: the orientation and sizes of the EXIF blocks (both of them) and of
// the XMP block, and the tags of a trailer after the picture stay.
TEST_F(LmrCli, RotateTurnsEveryMetadataBlockAndKeepsTheTrailer) {
    ASSERT_EQ(std::system("command -v exiftool >/dev/null"), 0)
        << "exiftool (libimage-exiftool-perl)";
    fs::copy_file(std::string(LMR_SOURCE_DIR) + "/tests/data/testorig.jpg", dir / "m.jpg");
    // 227 x 149, shown turned clockwise (orientation 6).
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original -n -EXIF:Orientation=6 "
                           "-ExifIFD:ExifImageWidth=227 -ExifIFD:ExifImageHeight=149 "
                           "-XMP-tiff:Orientation=6 -XMP-tiff:ImageWidth=227 "
                           "-XMP-tiff:ImageHeight=149 -XMP-exif:ExifImageWidth=227 "
                           "-XMP-exif:ExifImageHeight=149 " +
                           P("m.jpg"))
                              .c_str()),
              0);
    std::string picture = ReadAll(dir / "m.jpg");
    const std::vector<std::string> app1 = App1Segments(picture);
    ASSERT_EQ(app1.size(), 2u);
    ASSERT_EQ(app1[0].substr(4, 4), "Exif");
    // A second EXIF block, as some editors leave one, right after the first.
    picture.insert(picture.find(app1[0]) + app1[0].size(), app1[0]);
    // A Photo Mechanic trailer (IPTC-form records, its length, its signature).
    const std::string records(
        "\x1C\x02\xDE\x00\x04\x00\x00\x00\x03"
        "\x1C\x02\xDF\x00\x04\x00\x00\x00\x04",
        18);
    const std::string trailer = records + std::string("\0\0\0\x12", 4) + "cbipcbbl";
    picture += trailer;
    std::ofstream(dir / "m.jpg", std::ios::binary) << picture;
    const std::string tags =
        "-IFD0:Orientation -ExifIFD:ExifImageWidth -ExifIFD:ExifImageHeight -XMP-tiff:Orientation "
        "-XMP-tiff:ImageWidth -XMP-tiff:ImageHeight -XMP-exif:ExifImageWidth "
        "-XMP-exif:ExifImageHeight -PhotoMechanic:ColorClass -PhotoMechanic:Rating";
    ASSERT_EQ(ExifTool(dir / "m.jpg", tags),
              "IFD0 6\nIFD0 6\nExifIFD 227\nExifIFD 227\nExifIFD 149\nExifIFD 149\n"
              "XMP-tiff 6\nXMP-tiff 227\nXMP-tiff 149\nXMP-exif 227\nXMP-exif 149\n"
              "PhotoMechanic 3\nPhotoMechanic 4\n");

    // Upright, then a half turn: stored turned counter-clockwise, 149 x 227.
    const Result r = RunLmr("rotate 180 " + P("m.jpg") + " -o " + P("out.jpg"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ExifTool(dir / "out.jpg", tags),
              "IFD0 1\nIFD0 1\nExifIFD 149\nExifIFD 149\nExifIFD 227\nExifIFD 227\n"
              "XMP-tiff 1\nXMP-tiff 149\nXMP-tiff 227\nXMP-exif 149\nXMP-exif 227\n"
              "PhotoMechanic 3\nPhotoMechanic 4\n");
    const std::string out = ReadAll(dir / "out.jpg");
    const std::vector<std::string> turned = App1Segments(out);
    ASSERT_EQ(turned.size(), 3u);
    EXPECT_NE(turned[0], app1[0]);
    EXPECT_EQ(turned[1], turned[0]) << "the second EXIF block is turned as the first";
    EXPECT_EQ(turned[2].size(), app1[1].size()) << "the XMP block keeps its size";
    EXPECT_EQ(out.substr(out.size() - trailer.size()), trailer);
}

// A turn into a new file that changes no sample copies the file as it is;
// one that sets the picture upright first writes it anew.
TEST_F(LmrCli, RotateZeroIntoANewFileIsACopy) {
    std::string picture = ReadAll(dir / "a.jpg") + "trailer";
    std::ofstream(dir / "b.jpg", std::ios::binary) << picture;
    for (const char* turn : {"0", "auto"}) {
        fs::remove(dir / "copy.jpg");
        const Result r =
            RunLmr(std::string("rotate ") + turn + " " + P("b.jpg") + " -o " + P("copy.jpg"));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadAll(dir / "copy.jpg"), picture) << turn;
    }
    // Orientation 3 (stored upside down): rotate 0 turns it upright.
    const std::string exif(
        "\xFF\xE1\x00\x22"
        "Exif\0\0"
        "II*\0\x08\0\0\0"
        "\x01\0"
        "\x12\x01\x03\0\x01\0\0\0\x03\0\0\0"
        "\0\0\0\0",
        36);
    picture.insert(2, exif);
    std::ofstream(dir / "three.jpg", std::ios::binary) << picture;
    ASSERT_EQ(RunLmr("rotate 0 " + P("three.jpg") + " -o " + P("upright.jpg")).status, 0);
    const std::string upright = ReadAll(dir / "upright.jpg");
    EXPECT_NE(upright, picture);
    EXPECT_EQ(upright[2 + 28], '\x01');  // the orientation, now 1
}

// A turn that carries a thumbnail it cannot decode says so and succeeds.
TEST_F(LmrCli, RotateSaysWhenItCarriesAThumbnailUnchanged) {
    std::string picture = ReadAll(dir / "a.jpg");
    // IFD0 without entries; IFD1 names a thumbnail of 8 zero bytes.
    const std::string exif(
        "\xFF\xE1\x00\x3C"
        "Exif\0\0"
        "II*\0\x08\0\0\0"
        "\0\0\x0E\0\0\0"
        "\x02\0"
        "\x01\x02\x04\0\x01\0\0\0\x2C\0\0\0"
        "\x02\x02\x04\0\x01\0\0\0\x08\0\0\0"
        "\0\0\0\0"
        "\0\0\0\0\0\0\0\0",
        62);
    picture.insert(2, exif);
    std::ofstream(dir / "stand-in.jpg", std::ios::binary) << picture;
    const Result r = RunLmr("rotate 90 " + P("stand-in.jpg") + " -o " + P("turned.jpg"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "lmr: turning " + (dir / "stand-in.jpg").string() +
                         ": the EXIF thumbnail is carried unchanged, as it cannot be decoded (not "
                         "a JPEG file)\n");
    const std::string turned = ReadAll(dir / "turned.jpg");
    EXPECT_EQ(turned.substr(2, exif.size()), exif);
    const Result info = RunLmr("info --json " + P("turned.jpg"));
    EXPECT_NE(info.out.find("\"width\":480"), std::string::npos) << info.out;
}

// auto sets the picture upright from its EXIF orientation and writes it as 1;
// a second run finds nothing to do.
TEST_F(LmrCli, RotateAutoSetsThePictureUpright) {
    std::string picture = ReadAll(dir / "a.jpg");
    // Orientation 6: stored with its top on the left, shown turned clockwise.
    const std::string exif(
        "\xFF\xE1\x00\x22"
        "Exif\0\0"
        "II*\0\x08\0\0\0"
        "\x01\0"
        "\x12\x01\x03\0\x01\0\0\0\x06\0\0\0"
        "\0\0\0\0",
        36);
    picture.insert(2, exif);
    std::ofstream(dir / "six.jpg", std::ios::binary) << picture;
    ASSERT_EQ(RunLmr("rotate auto " + P("six.jpg")).status, 0);
    const std::string upright = ReadAll(dir / "six.jpg");
    std::string expected = exif;
    expected[28] = '\x01';
    EXPECT_EQ(upright.substr(2, exif.size()), expected);
    const Result info = RunLmr("info --json " + P("six.jpg"));
    EXPECT_NE(info.out.find("\"width\":480"), std::string::npos) << info.out;
    EXPECT_EQ(Pixels(dir / "six.jpg"), JpegtranPixels("-rotate 90", dir / "a.jpg"));
    ASSERT_EQ(RunLmr("rotate auto " + P("six.jpg")).status, 0);
    EXPECT_EQ(ReadAll(dir / "six.jpg"), upright);
    EXPECT_EQ(RunLmr("rotate auto " + P("six.jpg") + " -o " + P("copy.jpg")).status, 0);
    EXPECT_EQ(ReadAll(dir / "copy.jpg"), upright);
}

// Width and height from a JPEG file's baseline frame header.
std::pair<int, int> FrameSize(const std::string& jpeg) {
    const size_t sof = jpeg.find("\xFF\xC0");
    if (sof == std::string::npos || sof + 9 > jpeg.size()) return {0, 0};
    auto at = [&](size_t i) { return static_cast<unsigned char>(jpeg[sof + i]); };
    return {at(7) << 8 | at(8), at(5) << 8 | at(6)};
}

// --trim drops the partial MCU column and row that a half turn moves to the
// left and top; without it the whole picture is kept.
TEST_F(LmrCli, RotateTrimDropsThePartialEdge) {
    {
        std::ofstream ppm(dir / "odd.ppm", std::ios::binary);
        ppm << "P6\n100 75\n255\n";
        for (int i = 0; i < 100 * 75; ++i) ppm << static_cast<char>(i) << '\x40' << '\x80';
    }
    ASSERT_EQ(
        std::system(("cjpeg -sample 1x1 -outfile " + P("odd.jpg") + " " + P("odd.ppm")).c_str()),
        0);
    const Result r = RunLmr("rotate 180 --trim " + P("odd.jpg") + " -o " + P("t.jpg"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(FrameSize(ReadAll(dir / "t.jpg")), std::make_pair(96, 72));
    EXPECT_EQ(Pixels(dir / "t.jpg"), JpegtranPixels("-rotate 180 -trim", dir / "odd.jpg"));
    ASSERT_EQ(RunLmr("rotate 180 " + P("odd.jpg") + " -o " + P("full.jpg")).status, 0);
    EXPECT_EQ(FrameSize(ReadAll(dir / "full.jpg")), std::make_pair(100, 75));
}

// A turn that must re-code the picture says so, with the two ways to keep
// every sample: --trim turns it losslessly a little smaller, --perfect
// refuses it (as jpegtran -perfect); a turn that keeps every sample says
// nothing. --optimize gives jpegtran -optimize's size and the same picture.
TEST_F(LmrCli, RotateSaysWhenItReCodesAndOffersTheLosslessChoices) {
    {
        std::ofstream ppm(dir / "odd.ppm", std::ios::binary);
        ppm << "P6\n96 75\n255\n";
        for (int i = 0; i < 96 * 75; ++i)
            ppm << static_cast<char>(i) << static_cast<char>(i / 96) << '\x80';
    }
    ASSERT_EQ(
        std::system(("cjpeg -quality 90 -outfile " + P("odd.jpg") + " " + P("odd.ppm")).c_str()),
        0);
    const std::string odd = (dir / "odd.jpg").string();
    // A clockwise quarter turn moves the partial bottom edge to the left.
    const Result plain = RunLmr("rotate 90 " + P("odd.jpg") + " -o " + P("plain.jpg"));
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out,
              "lmr: turning " + odd +
                  ": the picture is re-coded, as its size is not a whole number of MCUs: "
                  "the partial edge blocks come to the left or top; --trim drops the "
                  "partial edge and keeps every other sample, --perfect refuses such a "
                  "turn\n");
    const Result perfect = RunLmr("rotate 90 --perfect " + P("odd.jpg") + " -o " + P("p.jpg"));
    EXPECT_EQ(perfect.status, 1);
    EXPECT_EQ(perfect.out, "lmr: turning " + odd +
                               ": the turn cannot keep every sample: the picture's size is not a "
                               "whole number of MCUs (LMR_ERR_ROTATE_FAILED, -107)\n");
    EXPECT_FALSE(fs::exists(dir / "p.jpg"));
    // 96 x 75: a quarter turn counter-clockwise moves the partial bottom edge
    // to the right, where it stays partial. Lossless turns say nothing.
    for (const char* how : {"rotate 90 --trim --perfect ", "rotate 270 --perfect ", "rotate 0 "}) {
        const Result r = RunLmr(how + P("odd.jpg") + " -o " + P("quiet.jpg"));
        EXPECT_EQ(r.status, 0) << how;
        EXPECT_EQ(r.out, "") << how;
    }
    // --optimize: jpegtran -optimize's size (no larger), the same pixels.
    for (const char* turn : {"180", "90"}) {
        SCOPED_TRACE(turn);
        const std::string jpegtranTurn = turn;  // lmr turns as jpegtran does
        ASSERT_EQ(std::system(("jpegtran -copy all -optimize -rotate " + jpegtranTurn +
                               " -outfile " + P("peer.jpg") + " " + P("odd.jpg"))
                                  .c_str()),
                  0);
        const Result r = RunLmr(std::string("rotate ") + turn + " --optimize --trim " +
                                P("odd.jpg") + " -o " + P("opt.jpg"));
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_EQ(RunLmr(std::string("rotate ") + turn + " --trim " + P("odd.jpg") + " -o " +
                         P("unopt.jpg"))
                      .status,
                  0);
        EXPECT_LE(fs::file_size(dir / "opt.jpg"), fs::file_size(dir / "peer.jpg"));
        EXPECT_LT(fs::file_size(dir / "opt.jpg"), fs::file_size(dir / "unopt.jpg"));
        const Result a = shell_command::Run("djpeg " + P("opt.jpg") + " | md5sum");
        const Result b = shell_command::Run("djpeg " + P("unopt.jpg") + " | md5sum");
        EXPECT_EQ(a.out, b.out);
    }
}

// A progressive picture turns and stays progressive: its frame header after
// the turn is SOF2 with the sides swapped.
TEST_F(LmrCli, AProgressivePictureTurnsAndStaysProgressive) {
    const std::string src = std::string(LMR_SOURCE_DIR) + "/tests/data/night-progressive.jpg";
    const Result r = RunLmr("rotate 90 '" + src + "' -o " + P("turned.jpg"));
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string bytes = ReadAll(dir / "turned.jpg");
    const size_t sof = bytes.find("\xFF\xC2");
    ASSERT_NE(sof, std::string::npos);
    ASSERT_GE(bytes.size(), sof + 9);
    auto word = [&](size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 8) |
               static_cast<unsigned char>(bytes[at + 1]);
    };
    EXPECT_EQ(word(sof + 5), 192);  // height
    EXPECT_EQ(word(sof + 7), 144);  // width
    EXPECT_EQ(Pixels(dir / "turned.jpg"), JpegtranPixels("-rotate 90", src));
    EXPECT_EQ(RunLmr("convert " + P("turned.jpg") + " " + P("turned.bmp")).status, 0);
}

TEST_F(LmrCli, ConvertFromFileAndThroughMemoryGiveTheSameBitmap) {
    EXPECT_EQ(RunLmr("convert " + P("a.jpg") + " " + P("a.bmp")).status, 0);
    EXPECT_EQ(RunLmr("convert --memory " + P("a.jpg") + " " + P("m.bmp")).status, 0);
    ASSERT_TRUE(fs::exists(dir / "a.bmp"));
    EXPECT_EQ(fs::file_size(dir / "a.bmp"), 54u + 640u * 480u * 3u);
    std::ifstream a(dir / "a.bmp", std::ios::binary), m(dir / "m.bmp", std::ios::binary);
    EXPECT_TRUE(
        std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(m)));
}

// A picture that ends early or holds stray bytes still gives a bitmap, but
// lmr says so and fails.
TEST_F(LmrCli, ConvertingADamagedPictureSaysSoAndFails) {
    std::ifstream in(dir / "a.jpg", std::ios::binary);
    const std::string whole(std::istreambuf_iterator<char>(in), {});
    std::ofstream(dir / "cut.jpg", std::ios::binary) << whole.substr(0, whole.size() / 2);
    const size_t scan = whole.rfind("\xFF\xDA");  // the picture's, after any thumbnail's
    ASSERT_NE(scan, std::string::npos);
    std::ofstream(dir / "stray.jpg", std::ios::binary)
        << whole.substr(0, scan) + "\x11\x22" + whole.substr(scan);
    const struct {
        const char* how;
        const char* file;
        const char* says;  // a block: no bitmap at all, and why
    } cases[] = {
        {"", "cut.jpg", "Premature end of JPEG file"},
        {"", "stray.jpg", "Corrupt JPEG data: 2 extraneous bytes before marker 0xda"},
        {"--memory ", "stray.jpg", "Corrupt JPEG data: 2 extraneous bytes before marker 0xda"},
        // A block that ends early does not convert at all.
        {"--memory ", "cut.jpg", "the data ends early"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) + c.file);
        fs::remove(dir / "out.bmp");
        const Result r = RunLmr(std::string("convert ") + c.how + P(c.file) + " " + P("out.bmp"));
        EXPECT_EQ(r.status, 1);
        if (std::string(c.how) == "--memory " && std::string(c.file) == "cut.jpg") {
            EXPECT_FALSE(fs::exists(dir / "out.bmp"));
            EXPECT_NE(r.out.find(std::string(": cannot be decoded (") + c.says +
                                 ") (LMR_ERR_CONVERT_FAILED, -35)"),
                      std::string::npos)
                << r.out;
            continue;
        }
        EXPECT_EQ(r.out, "lmr: converting " + (dir / c.file).string() +
                             ": the picture data is damaged or ends early (" + c.says +
                             "); the bitmap was written from what could be decoded\n");
        EXPECT_EQ(fs::file_size(dir / "out.bmp"), 54u + 640u * 480u * 3u);
    }
}

// A block that holds no picture fails with its own code, and says why in the
// words a file holding the same bytes gets.
TEST_F(LmrCli, ConvertingFromMemoryNamesTheCauseTheFileFormNames) {
    // A quantisation table of number 5, which no picture can have.
    std::ofstream(dir / "junk.jpg", std::ios::binary)
        << std::string("\xFF\xD8\xFF\xDB\x00\x43\x05", 7) + std::string(200, '\x01');
    std::ofstream(dir / "text.jpg", std::ios::binary) << std::string(300, 'x');
    for (const char* name : {"junk.jpg", "text.jpg"}) {
        SCOPED_TRACE(name);
        const Result file = RunLmr("convert " + P(name) + " " + P("f.bmp"));
        const Result block = RunLmr("convert --memory " + P(name) + " " + P("m.bmp"));
        EXPECT_EQ(file.status, 1);
        EXPECT_EQ(block.status, 1);
        const std::string says = "lmr: converting " + (dir / name).string() + ": ";
        const size_t cut = file.out.find(" (LMR_ERR_CONVERT_FAILED, -35)");
        ASSERT_EQ(file.out.rfind(says, 0), 0u) << file.out;
        ASSERT_NE(cut, std::string::npos) << file.out;
        const std::string cause = file.out.substr(says.size(), cut - says.size());
        EXPECT_NE(cause.find("cannot be decoded ("), std::string::npos) << cause;
        EXPECT_EQ(block.out, says + cause + " (LMR_ERR_COUNT_FAILED, -303)\n");
        EXPECT_FALSE(fs::exists(dir / "m.bmp"));
    }
}

// A write beyond `ulimit -f` is a failure lmr reports, not a signal that ends
// it without a word, and it leaves nothing under the target's name.
TEST_F(LmrCli, AFileSizeLimitEndsTheWriteNotLmr) {
    for (const std::string& command : {"convert " + P("a.jpg") + " " + P("big.bmp"),
                                       "rotate 90 " + P("a.jpg") + " -o " + P("big.jpg")}) {
        const Result r = shell_command::Run("ulimit -f 1 && '" + std::string(LMR_CLI_PATH) + "' " +
                                            command + " 2>&1");
        EXPECT_EQ(r.status, 1) << command << "\n" << r.out;
        // The output stream and the bitmap's file keep the failed write's own
        // error.
        const bool turn = command.rfind("rotate", 0) == 0;
        EXPECT_NE(r.out.find(turn ? "big.jpg: cannot be written: file too large"
                                  : "big.bmp: cannot set the length of the file: file too large"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("(this process may write files of at most "), std::string::npos)
            << r.out;
    }
    EXPECT_FALSE(fs::exists(dir / "big.bmp"));
    EXPECT_FALSE(fs::exists(dir / "big.jpg"));
}

// A failing rotate or convert leaves an existing output as it was, says why,
// and a device takes the output whole.
TEST_F(LmrCli, FailuresKeepExistingOutputsAndDevicesAreWrittenThrough) {
    const std::string keep(5000, 'k');
    std::ofstream(dir / "keep.out", std::ios::binary) << keep;
    std::ofstream(dir / "bad.jpg", std::ios::binary) << std::string(500, 'x');
    const auto read = [this](const char* name) {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const Result turn = RunLmr("rotate 90 " + P("bad.jpg") + " -o " + P("keep.out"));
    EXPECT_EQ(turn.status, 1);
    EXPECT_EQ(read("keep.out"), keep);
    const Result convert = RunLmr("convert " + P("missing.jpg") + " " + P("keep.out"));
    EXPECT_EQ(convert.status, 1);
    EXPECT_NE(convert.out.find("missing.jpg: cannot be opened (LMR_ERR_CONVERT_FAILED, -35)"),
              std::string::npos)
        << convert.out;
    EXPECT_EQ(read("keep.out"), keep);
    const Result folder = RunLmr("convert " + P("a.jpg") + " " + P(""));
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.out.find("the target is a directory"), std::string::npos) << folder.out;

    EXPECT_EQ(RunLmr("rotate 90 " + P("a.jpg") + " -o /dev/null").status, 0);
    EXPECT_EQ(RunLmr("convert --memory " + P("a.jpg") + " /dev/null").status, 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // Through a pipe, the bitmap arrives whole.
    const std::string fifo = (dir / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Result piped =
        RunLmr("convert " + P("a.jpg") + " " + P("pipe") + " & wc -c < " + P("pipe") + "; wait");
    EXPECT_EQ(piped.out, std::to_string(54u + 640u * 480u * 3u) + "\n");
    EXPECT_EQ(std::vector<std::string>{}, [this] {
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (name.find(".lmr~") != std::string::npos) left.push_back(name);
        }
        return left;
    }());
}

// Outputs as Unix tools treat them: a link is written through to where it
// leads (and stays a link), "-" is standard output with nothing else on it,
// and a name that says another format is refused before anything is written.
TEST_F(LmrCli, OutputsGoWhereUnixToolsSendThem) {
    const std::string stderrFile = (dir / "stderr.txt").string();
    auto run = [&](const std::string& args) {
        return shell_command::Run(std::string("'") + LMR_CLI_PATH + "' " + args + " 2>'" +
                                  stderrFile + "'");
    };
    fs::create_directories(dir / "real");
    std::ofstream(dir / "real" / "t.jpg") << "old";
    fs::create_symlink("real/t.jpg", dir / "link.jpg");
    fs::create_symlink("real/new.bmp", dir / "dangling.bmp");
    ASSERT_EQ(RunLmr("rotate 90 " + P("a.jpg") + " -o " + P("turned.jpg")).status, 0);
    ASSERT_EQ(RunLmr("convert " + P("a.jpg") + " " + P("a.bmp")).status, 0);
    const std::string turned = ReadAll(dir / "turned.jpg"), bitmap = ReadAll(dir / "a.bmp");

    EXPECT_EQ(RunLmr("rotate 90 " + P("a.jpg") + " -o " + P("link.jpg")).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.jpg"));
    EXPECT_EQ(ReadAll(dir / "real" / "t.jpg"), turned);
    EXPECT_EQ(RunLmr("convert " + P("a.jpg") + " " + P("dangling.bmp")).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.bmp"));
    EXPECT_EQ(ReadAll(dir / "real" / "new.bmp"), bitmap);

    const struct {
        const char* args;
        const std::string* want;
    } toStdout[] = {
        {"rotate 90 A -o -", &turned},
        {"rotate 90 A -o /dev/stdout", &turned},
        {"convert A -", &bitmap},
        {"convert --memory A -", &bitmap},
    };
    for (const auto& c : toStdout) {
        std::string args = c.args;
        args.replace(args.find('A'), 1, P("a.jpg"));
        const shell_command::Output r = run(args);
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_TRUE(r.out == *c.want) << c.args << ": " << r.out.size() << " bytes";
        EXPECT_EQ(ReadAll(stderrFile), "") << c.args;
    }
    EXPECT_FALSE(fs::exists(dir / "-"));

    for (const char* args : {"convert A out.png", "convert A out.JPG", "rotate 90 A -o out.bmp",
                             "rotate cw A -o out.png"}) {
        std::string line = args;
        line.replace(line.find('A'), 1, P("a.jpg"));
        line.replace(line.find("out."), 3, (dir / "out").string());
        const Result r = RunLmr(line);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.out.find("names a picture of another format"), std::string::npos) << r.out;
    }
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().stem().string(), "out") << e.path();
}

// A TIFF block of EXIF entries (little-endian): IFD0 and its EXIF IFD.
struct TiffEntry {
    uint16_t tag, type;
    uint32_t count;
    std::string value;  // the value's bytes
};
std::string TiffBlock(const std::vector<TiffEntry>& ifd0, const std::vector<TiffEntry>& exif) {
    auto le16 = [](uint32_t v) { return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)}; };
    auto le32 = [&](uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
    const uint32_t ifd0At = 8, exifAt = ifd0At + 2 + 12 * uint32_t(ifd0.size() + 1) + 4;
    uint32_t dataAt = exifAt + 2 + 12 * uint32_t(exif.size()) + 4;
    std::string data;
    auto ifd = [&](std::vector<TiffEntry> entries, bool pointer) {
        if (pointer) entries.push_back({0x8769, 4, 1, le32(exifAt)});
        std::string out = le16(uint32_t(entries.size()));
        for (const TiffEntry& e : entries) {
            out += le16(e.tag) + le16(e.type) + le32(e.count);
            if (e.value.size() <= 4) {
                out += e.value + std::string(4 - e.value.size(), '\0');
            } else {
                out += le32(dataAt + uint32_t(data.size()));
                data += e.value;
            }
        }
        return out + le32(0);
    };
    const std::string first = ifd(ifd0, true), second = ifd(exif, false);
    return std::string("II*\0", 4) + le32(ifd0At) + first + second + data;
}

std::string Segment(unsigned char marker, const std::string& body) {
    const size_t n = body.size() + 2;
    return std::string{'\xFF', char(marker), char(n >> 8), char(n & 0xFF)} + body;
}

// lmr info reads what any JPEG says about itself: EXIF (through libexif),
// XMP and IPTC beside the camera's block, says what a file without that
// block is, and --set-mtime gives the file the picture's time.
TEST_F(LmrCli, InfoReadsExifXmpAndIptcOfAnyJpeg) {
    const std::string exif = TiffBlock({{0x010F, 2, 9, std::string("TestMake\0", 9)},
                                        {0x0110, 2, 8, std::string("Model 1\0", 8)},
                                        {0x0112, 3, 1, std::string("\x06\0", 2)}},
                                       {{0x9003, 2, 20, std::string("2011:02:03 04:05:06\0", 20)},
                                        {0xA002, 4, 1, std::string("\xE3\0\0\0", 4)},
                                        {0xA003, 4, 1, std::string("\x95\0\0\0", 4)}});
    const std::string xmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description tiff:Model=\"XmpModel\" "
        "xmp:CreateDate=\"2012-03-04T05:06:07\"><dc:creator><rdf:Seq><rdf:li>Ann</rdf:li>"
        "</rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>";
    const std::string iptcData = std::string("\x1C\x02\x37\x00\x08", 5) + "20130405" +
                                 std::string("\x1C\x02\x3C\x00\x06", 5) + "060708" +
                                 std::string("\x1C\x02\x50\x00\x03", 5) + "Bob";
    const std::string iptc = std::string("Photoshop 3.0\0", 14) + "8BIM" +
                             std::string("\x04\x04\0\0\0\0\0", 7) + char(iptcData.size()) +
                             iptcData + std::string(iptcData.size() % 2, '\0');
    const std::string plain = ReadAll(fs::path(LMR_SOURCE_DIR) / "tests" / "data" / "testorig.jpg");
    std::ofstream(dir / "x.jpg", std::ios::binary)
        << "\xFF\xD8" + Segment(0xE1, std::string("Exif\0\0", 6) + exif) +
               Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + xmp) +
               Segment(0xED, iptc) + plain.substr(2);

    const Result text = RunLmr("info " + P("x.jpg"));
    EXPECT_EQ(text.status, 0) << text.out;
    for (const char* line :
         {"  picture:     227 x 149 pixels, 3 component(s), baseline JPEG\n",
          "  camera:      no picture information from a camera of this kind\n",
          "  EXIF date:        2011-02-03T04:05:06\n", "  EXIF camera:      TestMake Model 1\n",
          "  EXIF size:        227 x 149 pixels\n",
          "  EXIF orientation: 6 (shown turned 90 degrees clockwise)\n",
          "  XMP date:         2012-03-04T05:06:07\n", "  XMP camera:       XmpModel\n",
          "  XMP creator:      Ann\n", "  IPTC date:        2013-04-05T06:07:08\n",
          "  IPTC creator:     Bob\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;
    const Result json = RunLmr("info --json " + P("x.jpg") + " " + P("a.jpg"));
    EXPECT_EQ(json.status, 0);
    for (const char* part :
         {"\"jpeg\":{\"width\":227,\"height\":149,\"components\":3,\"coding\":\"baseline\"}",
          "\"exif\":{\"date\":\"2011-02-03T04:05:06\",\"make\":\"TestMake\",\"model\":\"Model 1\","
          "\"width\":227,\"height\":149,\"orientation\":6,",
          "\"info\":{\"width\":640,"})
        EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
    // A camera's picture reads as before: nothing is added to it.
    const Result camera = RunLmr("info " + P("a.jpg"));
    EXPECT_EQ(camera.out.find("EXIF"), std::string::npos) << camera.out;
    EXPECT_EQ(camera.out.find("picture:"), std::string::npos) << camera.out;

    const Result set = RunLmr("info --set-mtime " + P("x.jpg") + " " + P("a.jpg"));
    EXPECT_EQ(set.status, 0) << set.out;
    EXPECT_NE(set.out.find("  file time:   set to 2011-02-03T04:05:06\n"), std::string::npos)
        << set.out;
    auto localTime = [](int y, int mo, int d, int h, int mi, int s) {
        std::tm tm{};
        tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d;
        tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s, tm.tm_isdst = -1;
        return static_cast<long long>(std::mktime(&tm));
    };
    struct stat st;
    ASSERT_EQ(::stat((dir / "x.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, localTime(2011, 2, 3, 4, 5, 6));
    ASSERT_EQ(::stat((dir / "a.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, localTime(2010, 1, 1, 9, 0, 0));

    std::ofstream(dir / "text.jpg") << "not a picture";
    std::ofstream(dir / "plain.jpg", std::ios::binary) << plain;
    const Result refused =
        RunLmr("info " + P("text.jpg") + " " + P("missing.jpg") + " --set-mtime " + P("plain.jpg"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("lmr: setting the time of " + (dir / "plain.jpg").string() +
                               ": the picture does not say when it was taken\n"),
              std::string::npos)
        << refused.out;
    EXPECT_NE(refused.out.find("text.jpg: not a JPEG file (LMR_ERR_FILE_INFO, -106)\n"),
              std::string::npos)
        << refused.out;
    EXPECT_NE(
        refused.out.find("missing.jpg: no such file or directory (LMR_ERR_FILE_INFO, -106)\n"),
        std::string::npos)
        << refused.out;
}

// --preserve keeps the source's modification time, in place and into a new
// file; without it the turned file is new.
TEST_F(LmrCli, RotatePreserveKeepsTheModificationTime) {
    // Whole seconds: the times travel at 100-nanosecond precision.
    const auto then = std::chrono::time_point_cast<std::chrono::seconds>(
        fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    fs::last_write_time(dir / "a.jpg", then);
    EXPECT_EQ(RunLmr("rotate 90 --preserve " + P("a.jpg") + " -o " + P("b.jpg")).status, 0);
    EXPECT_EQ(fs::last_write_time(dir / "b.jpg"), then);
    EXPECT_EQ(RunLmr("rotate 90 " + P("a.jpg") + " --preserve").status, 0);
    EXPECT_EQ(fs::last_write_time(dir / "a.jpg"), then);
    std::ifstream a(dir / "a.jpg", std::ios::binary), b(dir / "b.jpg", std::ios::binary);
    EXPECT_TRUE(
        std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b)));
    EXPECT_EQ(RunLmr("rotate 90 " + P("a.jpg")).status, 0);
    EXPECT_GT(fs::last_write_time(dir / "a.jpg"), then + std::chrono::hours(24 * 399));
}

TEST_F(LmrCli, CameraCommandWithoutACameraFails) {
    // COM9 leads to a path that does not exist: the open fails at once.
    const std::string env = "LMR_COM9=" + (dir / "nothing").string() + " ";
    const std::string cmd = std::string("env ") + env + "'" + LMR_CLI_PATH +
                            "' camera --port 9 --baud 19200 status 2>&1";
    const shell_command::Output r = shell_command::Run(cmd);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "lmr: opening the camera: COM9 (" + (dir / "nothing").string() +
                         "): cannot open the port: no such file or directory "
                         "(LMR_ERR_OPEN_FAILED, -13)\n");
}

}  // namespace
