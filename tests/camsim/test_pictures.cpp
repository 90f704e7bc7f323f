// The camera's pictures, read back with a small reader written here from the
// block's format (not the camera's own code) and decoded by libjpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <jpeglib.h>

#include "camsim/picture_store.h"

using namespace lmr::camsim;
using Bytes = std::vector<uint8_t>;

namespace {

// `offset` points at the 0xFF of the marker, and `size` covers marker, length field and contents.
struct Segment {
    uint8_t marker;
    size_t offset;
    size_t size;  // marker to end
};

// Walks the header segments from just behind the two SOI bytes. It stops after the start of scan
// (0xDA), because the coded data behind it carries no length to step over.
std::vector<Segment> Segments(const Bytes& j) {
    std::vector<Segment> out;
    size_t pos = 2;
    while (pos + 4 <= j.size() && j[pos] == 0xFF) {
        size_t len = (j[pos + 2] << 8) | j[pos + 3];
        // The length field counts its own two bytes but not the marker's two: a length of 67 makes
        // a segment of 69 bytes.
        out.push_back({j[pos + 1], pos, len + 2});
        if (j[pos + 1] == 0xDA) break;
        pos += 2 + len;
    }
    return out;
}

// libjpeg as the oracle: the stream decodes and has this size.
bool Decodes(const Bytes& j, int* w, int* h) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, j.data(), static_cast<unsigned long>(j.size()));
    bool ok = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK;
    if (ok) {
        jpeg_start_decompress(&cinfo);
        // The output size is valid only after jpeg_start_decompress, so the row buffer cannot be
        // made earlier.
        std::vector<uint8_t> row(cinfo.output_width * cinfo.output_components);
        // All rows are read, since libjpeg reports damaged or missing data as warnings while
        // decoding, and jpeg_finish_decompress expects the rows to be consumed.
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW r = row.data();
            jpeg_read_scanlines(&cinfo, &r, 1);
        }
        *w = static_cast<int>(cinfo.output_width);
        *h = static_cast<int>(cinfo.output_height);
        ok = err.num_warnings == 0;
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

// What ReadBlock found. `nUserLength` and `nTextLength` stay -1 when the block has no user area or
// no length field.
struct Block {
    bool bFixed = false;
    std::map<std::string, std::string> keys;
    int nUserLength = -1;
    bool bAts = false;
    int nTextLength = -1;   // the fixed form's V
    size_t nTextToNul = 0;  // bytes after the field up to the NUL
};

// Reads the block: identifier, optional "%4d" length, CR LF lines, user area.
Block ReadBlock(const Bytes& j, size_t offset, size_t size) {
    Block b;
    const uint8_t* s = &j[offset];
    // Skips the marker and the segment length.
    size_t p = 4;
    while (p < size && s[p] != 0) ++p;
    ++p;  // the identifier's NUL
    // In the free form the first CR LF follows the identifier at once. Anything else here is the
    // four-character length of the fixed form.
    if (s[p] != '\r') {
        b.bFixed = true;
        // atoi skips the leading blanks of a padded number, so "  88" gives 88.
        b.nTextLength = std::atoi(std::string(reinterpret_cast<const char*>(s + p), 4).c_str());
        size_t q = p + 4;
        size_t nul = q;
        // The text's NUL is the first one after "[end]".
        std::string all(reinterpret_cast<const char*>(s), size);
        size_t end = all.find("\r\n[end]\r\n", q);
        // The end mark with its line breaks is nine characters long, so this is the index right
        // behind it.
        if (end != std::string::npos) nul = end + 9;
        // Counts the NUL too: with the text starting at 20 and the end mark at 100, `nul` is 109
        // and the count 90.
        b.nTextToNul = nul - q + 1;
        p = q;
    }
    std::string text(reinterpret_cast<const char*>(s + p), size - p);
    size_t user = text.find("[user]");
    std::string head = text.substr(0, user);
    size_t pos = 0;
    while ((pos = head.find("\r\n", pos)) != std::string::npos) {
        // Moves past the CR LF only. The one that closes this line is found next and opens the
        // following line.
        pos += 2;
        size_t eq = head.find('=', pos), cr = head.find('\r', pos);
        // The equals sign must come before the line's end; otherwise it belongs to a later line,
        // and this one, such as a section name, holds no key.
        if (eq != std::string::npos && eq < cr)
            b.keys[head.substr(pos, eq - pos)] = head.substr(eq + 1, cr - eq - 1);
    }
    if (user != std::string::npos) {
        // Steps over the six characters of "[user]" to the byte holding the user text's length.
        size_t n = p + user + 6;
        b.nUserLength = s[n];
        // These marks sit at set distances from the length byte, however long the user text is.
        b.bAts = n + 131 <= size && std::memcmp(s + n + 128, "ATS", 3) == 0 &&
                 std::memcmp(s + n + 258, "[end]", 5) == 0;
        // In the free form the end mark follows the user text directly, so its place depends on
        // the length byte.
        if (!b.bFixed) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(s + n + 1 + b.nUserLength), 9),
                      "\r\n[end]\r\n");
        }
    }
    return b;
}

// Checks one stored picture whole: pixel size, segment order, the block's keys against the real
// lengths, and the separate thumbnail object. A failed ASSERT leaves only this function; the
// calling test goes on.
void CheckCameraPicture(const StoredPicture& pic, const std::string& type, int width, int height) {
    const Bytes& j = pic.picture;
    ASSERT_GE(j.size(), 4u);
    ASSERT_EQ(j[0], 0xFF);
    ASSERT_EQ(j[1], 0xD8);
    int w = 0, h = 0;
    ASSERT_TRUE(Decodes(j, &w, &h));
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);

    std::vector<Segment> segs = Segments(j);
    // Both pointers refer into `segs`, which must not change while they are in use.
    const Segment* app12 = nullptr;
    const Segment* jfxx = nullptr;
    size_t firstDqt = 0;
    for (const Segment& s : segs) {
        if (s.marker == 0xEC && !app12) app12 = &s;
        if (s.marker == 0xE0 && std::memcmp(&j[s.offset + 4], "JFXX\0", 5) == 0) jfxx = &s;
        if (s.marker == 0xE0 && std::memcmp(&j[s.offset + 4], "JFIF\0", 5) == 0) {
            EXPECT_EQ(j[s.offset + 9], 1);  // version 1.02
            EXPECT_EQ(j[s.offset + 10], 2);
            EXPECT_EQ(j[s.offset + 11], 1);  // dots per inch
        }
        // Zero can mean "none yet" because offset 0 always belongs to the SOI.
        if (s.marker == 0xDB && !firstDqt) firstDqt = s.offset;
        // Only segments a reader may pass on its way to the block come first.
        if (!app12) {
            EXPECT_TRUE((s.marker >= 0xE0 && s.marker <= 0xEB)) << std::hex << int(s.marker);
        }
    }
    ASSERT_NE(app12, nullptr);
    ASSERT_NE(jfxx, nullptr);
    EXPECT_EQ(j[jfxx->offset + 9], 0x10);  // JPEG thumbnail
    EXPECT_EQ(j[jfxx->offset + 10], 0xFF);
    EXPECT_EQ(j[jfxx->offset + 11], 0xD8);

    Block b = ReadBlock(j, app12->offset, app12->size);
    EXPECT_EQ(b.keys["Type"], type);
    EXPECT_EQ(b.keys["ImageSize"], std::to_string(width) + "-" + std::to_string(height));
    for (const char* k :
         {"TimeDate", "Shutter", "Flash", "Resolution", "Protect", "ColorMode", "Macro", "ID"})
        EXPECT_TRUE(b.keys.count(k)) << k;
    // PicLen counts from the first quantization table to the end of the file: with 50000 bytes and
    // the table at 4000 it is 46000.
    EXPECT_EQ(std::stoul(b.keys["PicLen"]), j.size() - firstDqt);
    // The twelve bytes are marker 2, length 2, "JFXX" with its NUL 5, extension code 1 and the
    // thumbnail's SOI 2.
    EXPECT_EQ(std::stoul(b.keys["ThmLen"]), jfxx->size - 12);  // after the thumbnail's SOI
    EXPECT_LE(b.keys["PicLen"].size(), 7u);
    EXPECT_LE(b.keys["ThmLen"].size(), 5u);
    if (b.bFixed) {
        EXPECT_TRUE(b.bAts);
        // The stored length is two less than the count that includes the NUL: 90 bytes counted
        // means 88 stored.
        EXPECT_EQ(static_cast<size_t>(b.nTextLength), b.nTextToNul - 2);
    }

    // The thumbnail object: SOI, the same block, then a JPEG that decodes.
    const Bytes& t = pic.thumbnail;
    ASSERT_GT(t.size(), 2 + app12->size);
    // The copy must match byte for byte, marker and length included, so both objects tell a reader
    // the same.
    EXPECT_EQ(Bytes(t.begin() + 2, t.begin() + 2 + static_cast<long>(app12->size)),
              Bytes(j.begin() + static_cast<long>(app12->offset),
                    j.begin() + static_cast<long>(app12->offset + app12->size)));
    std::vector<Segment> ts = Segments(t);
    ASSERT_GE(ts.size(), 3u);
    EXPECT_EQ(ts[1].marker, 0xDB);  // the frame header follows the tables directly
    int tw = 0, th = 0;
    ASSERT_TRUE(Decodes(t, &tw, &th));
    bool big = type == "QA70";
    // Only QA70 gets the larger thumbnail; the other types tested here get 80 by 60.
    EXPECT_EQ(tw, big ? 160 : 80);
    EXPECT_EQ(th, big ? 120 : 60);
}

TEST(SamplePictures, DefaultSetCarriesBlocksAndThumbnails) {
    CPictureStore store = CPictureStore::Samples("QA64", 3);
    ASSERT_EQ(store.Count(), 3u);
    CheckCameraPicture(*store.Find(1), "QA64", 640, 480);
    CheckCameraPicture(*store.Find(2), "QA64", 1280, 960);
    CheckCameraPicture(*store.Find(3), "QA64", 1600, 1200);
    const size_t big = store.Find(3)->picture.size();
    EXPECT_GT(big, 700u * 1024);
    EXPECT_LT(big, 1600u * 1024);
    // Both forms of the block are served.
    auto form = [&](int n) {
        const Bytes& j = store.Find(n)->picture;
        for (const Segment& s : Segments(j))
            if (s.marker == 0xEC) return ReadBlock(j, s.offset, s.size).bFixed;
        return false;
    };
    EXPECT_TRUE(form(1));
    EXPECT_FALSE(form(2));
}

TEST(SamplePictures, EveryCameraTypeGetsItsSizes) {
    // The type string is compared with the block's Type key as it stands, so the trailing blank of
    // "QA9 " must survive.
    struct Case {
        const char* type;
        int w, h;
    } cases[] = {{"QA70", 640, 480}, {"QA48", 640, 480}, {"FUPLOAD", 640, 480}, {"QA31", 320, 240},
                 {"QA27", 320, 240}, {"QA9 ", 320, 240}, {"QA57", 512, 384},    {"XY12", 640, 480}};
    for (const Case& c : cases) {
        CPictureStore store = CPictureStore::Samples(c.type, 1);
        ASSERT_EQ(store.Count(), 1u);
        SCOPED_TRACE(c.type);
        CheckCameraPicture(*store.Find(1), c.type, c.w, c.h);
    }
}

TEST(PictureStore, ForeignPicturesAreAdoptedAndBadFilesSkipped) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("camsim-store-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    RgbImage img = MakeScene(200, 150, 5, 0);
    Bytes plain = CompressRgb(img, 80, true, 72);
    // Copied by value because the temporary store is gone after this statement.
    Bytes camera = CPictureStore::Samples("QA64", 1).Find(1)->picture;
    auto write = [&](const char* name, const Bytes& b) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the directory is loaded.
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    };
    write("a.jpg", plain);
    write("b.JPEG", camera);
    write("c.jpg", Bytes(plain.begin(), plain.begin() + 300));  // cut short
    // A file with another extension is passed over silently; only the broken JPEG is listed as
    // skipped.
    write("d.txt", plain);
    CPictureStore store;
    AdoptContext context;
    std::string error;
    std::vector<std::string> skipped;
    ASSERT_TRUE(store.LoadDirectory(dir.string(), context, &error, &skipped));
    // The directory goes before the pictures are examined, so the store must hold their bytes
    // itself.
    fs::remove_all(dir);
    ASSERT_EQ(store.Count(), 2u);
    ASSERT_EQ(skipped.size(), 1u);
    // A prefix test: the entry starts with the file name and may go on after it.
    EXPECT_EQ(skipped[0].rfind("c.jpg", 0), 0u);
    // A camera picture is served exactly as stored.
    EXPECT_EQ(store.Find(2)->picture, camera);
    // A foreign one is given the block and the thumbnail the camera would write.
    StoredPicture adopted = *store.Find(1);
    int w = 0, h = 0;
    ASSERT_TRUE(Decodes(adopted.picture, &w, &h));
    EXPECT_EQ(w, 200);
    CheckCameraPicture(adopted, "QA64", 200, 150);
    // A directory that cannot be read fails the load as a whole, while one bad file is only
    // skipped.
    EXPECT_FALSE(store.LoadDirectory("/nonexistent/camsim", context, &error));
}

TEST(PictureStore, ProtectionIsKeptInTheBlock) {
    CPictureStore store = CPictureStore::Samples("QA64", 2);
    ASSERT_TRUE(store.SetProtected(2, true));
    for (const Bytes* b : {&store.Find(2)->picture, &store.Find(2)->thumbnail})
        EXPECT_NE(std::string(b->begin(), b->end()).find("\r\nProtect=1\r\n"), std::string::npos);
    EXPECT_FALSE(store.Erase(2));
    // Returns the number erased: picture 1 goes and the protected picture 2 stays.
    EXPECT_EQ(store.EraseAll(), 1);
    EXPECT_EQ(store.Count(), 1u);
    // The survivor is now addressed as 1, because numbers follow the position in the store.
    ASSERT_TRUE(store.SetProtected(1, false));
    EXPECT_TRUE(store.Erase(1));
    // The store is empty by now, so there is no picture 1 to protect.
    EXPECT_FALSE(store.SetProtected(1, true));
}

}  // namespace
