/*
 * Draws scenes in memory and wraps them in the segment layout of a stored camera picture. The
 * camera-type text is reduced to a number, which selects pixel sizes, dots per inch and thumbnail
 * size. DefaultSamples turns these into specs, MakeSamplePicture renders and compresses the scene
 * and its thumbnail, and AssembleCameraPicture splices the thumbnail and the information block
 * into the JPEG stream. The block is built from the picture and thumbnail lengths, so those must
 * be settled first. The one piece of shared state is the cache in DefaultSamples, which a mutex
 * guards.
 */
#include "camsim/sample_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace lmr::camsim {

namespace {

// nCompare counts the characters that must match, so a text shorter than that cannot match. "QA9 "
// includes its space: plain "QA9" gives 0.
struct TypeRow {
    const char* pCode;
    size_t nCompare;
    int nNumber;
};
// Matched in this order over the given number of characters.
constexpr TypeRow kTypes[] = {
    {"QA70", 4, 19}, {"QA64", 4, 18}, {"QA48", 4, 17}, {"FUPLOAD", 7, 16},
    {"QA31", 4, 12}, {"QA27", 4, 8},  {"QA9 ", 4, 4},  {"QA57", 4, 256},
};

struct SizeRow {
    int nResolution;
    int nWidth;
    int nHeight;
};

// Each list is non-empty and ends with its largest size. DefaultSamples relies on both: it takes
// an index modulo the list's length and treats the last row as the big one.
std::vector<SizeRow> SizesForType(int type) {
    switch (type) {
        case 16:
        case 18:
        case 19:
        case 0:  // a type the camera does not know gets the large set
            return {{1, 640, 480}, {2, 1280, 960}, {34, 1600, 1200}};
        case 17:
            return {{1, 640, 480}, {2, 1024, 768}};
        case 12:
            return {{1, 320, 240}, {2, 640, 480}};
        case 4:
        case 8:
            return {{1, 320, 240}, {2, 640, 480}};
        case 256:
            return {{1, 512, 384}, {2, 1024, 768}};
        default:
            return {{1, 640, 480}};
    }
}

// Unsigned arithmetic wraps by definition, and each step is reversible, so two different inputs
// cannot give the same result. Neighbouring seeds such as 1 and 2 therefore still get different
// scene parameters.
uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

uint8_t Clamp(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace

int CameraTypeNumber(const std::string& text) {
    std::string t = text.substr(0, 64);
    for (const TypeRow& row : kTypes)
        if (t.size() >= row.nCompare && t.compare(0, row.nCompare, row.pCode) == 0)
            return row.nNumber;
    return 0;
}

// Resolution 3 falls back to a second call with 2, which cannot recurse again. For example, QA48
// with 3 gives 1024 x 768, while QA27 with 3 stays at 0 x 0.
void ImageSizeFor(const std::string& cameraType, int resolution, int* width, int* height) {
    int type = CameraTypeNumber(cameraType);
    *width = *height = 0;
    for (const SizeRow& row : SizesForType(type)) {
        if (row.nResolution == resolution) {
            *width = row.nWidth;
            *height = row.nHeight;
        }
    }
    // Resolution 3 is the same size as 2 where the type takes it.
    if (*width == 0 && resolution == 3 && type != 4 && type != 8)
        ImageSizeFor(cameraType, 2, width, height);
}

// An unknown type gets 72 here although SizesForType gives it the large set of sizes. In the first
// two groups, any resolution without its own value takes the last number, so QA48 at 2 gives 240.
int DpiFor(const std::string& cameraType, int resolution) {
    switch (CameraTypeNumber(cameraType)) {
        case 17:
        case 256:
            return resolution == 1 ? 150 : 240;
        case 16:
        case 18:
        case 19:
            return resolution == 1 ? 150 : (resolution == 34 ? 375 : 300);
        case 12:
            return 144;
        case 4:
        case 8:
            return 150;
        default:
            return 72;
    }
}

void ThumbnailSizeFor(const std::string& cameraType, int width, int height, int* thumbWidth,
                      int* thumbHeight) {
    bool big = CameraTypeNumber(cameraType) == 19;
    int w = big ? 160 : 80, h = big ? 120 : 60;
    // Only the orientation of the picture matters, not its proportions; a square picture keeps the
    // landscape size.
    if (height > width) std::swap(w, h);
    *thumbWidth = w;
    *thumbHeight = h;
}

// Pixels are three bytes each, red, green, blue, row by row without padding. Each pixel is painted
// in layers, background, disc, post, then grain, and a later layer replaces or shifts the earlier
// one.
RgbImage MakeScene(int width, int height, uint32_t seed, int noise) {
    RgbImage img;
    img.nWidth = width;
    img.nHeight = height;
    img.pixels.resize(static_cast<size_t>(width) * height * 3);
    // Separate parts of this one hash set the centre, radius and colour of the disc. With s % 40
    // equal to 20 and a width of 640, the centre lies at 0.5 * 640 = 320.
    const uint32_t s = Hash(seed + 0x9E3779B9u);
    const double cx = width * (0.3 + (s % 40) / 100.0),
                 cy = height * (0.35 + ((s >> 8) % 30) / 100.0);
    const double radius = std::min(width, height) * (0.18 + ((s >> 16) % 10) / 100.0);
    const int hue = static_cast<int>(s % 3);
    const int horizon = height * 6 / 10;
    uint32_t grain = s | 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int r, g, b;
            if (y < horizon) {  // sky
                // The division is defined because this branch needs y < horizon, so horizon is at
                // least 1. Red climbs from 90 towards 170 on the way down.
                r = 90 + 80 * y / horizon;
                g = 140 + 70 * y / horizon;
                b = 230 - 30 * y / horizon;
            } else {  // field with furrows
                // Furrows are 12 pixels wide and shift by 3 pixels per row, which makes them
                // slant.
                int stripe = ((x + (y - horizon) * 3) / 12) % 2;
                r = 60 + stripe * 30 + (y - horizon) * 40 / std::max(1, height - horizon);
                g = 120 + stripe * 40;
                b = 40 + stripe * 10;
            }
            double dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy < radius * radius) {  // the sun, or a ball
                r = hue == 0 ? 250 : 230;
                g = hue == 1 ? 90 : 200;
                b = hue == 2 ? 200 : 60;
            }
            if (x > width * 7 / 10 && x < width * 8 / 10 && y > height / 3) {  // a post
                r = g = b = 70 + ((y / 8) % 2) * 20;
            }
            if (noise > 0) {
                // A linear congruential step, taken once per pixel in raster order, so the same
                // seed and size repeat the same grain. The top byte is used because the low bits
                // of such a generator have short periods.
                grain = grain * 1664525u + 1013904223u;
                // Maps to -noise..noise: with 28, the remainder modulo 57 is 0 to 56, and
                // subtracting 28 gives -28 to 28.
                int n = static_cast<int>((grain >> 24) % (2 * noise + 1)) - noise;
                r += n;
                g += n / 2;
                b -= n / 2;
            }
            uint8_t* p = &img.pixels[(static_cast<size_t>(y) * width + x) * 3];
            // Grain can leave the byte range, for example 250 + 28 = 278, which would wrap to a
            // dark value without the clamp.
            p[0] = Clamp(r);
            p[1] = Clamp(g);
            p[2] = Clamp(b);
        }
    }
    return img;
}

std::vector<uint8_t> MakeThumbnailObject(const std::vector<uint8_t>& infoSegment,
                                         const std::vector<uint8_t>& thumbJpeg) {
    // Reserved first: gcc 12 misreads an insert into a freshly built short
    // vector as out of bounds.
    std::vector<uint8_t> out;
    out.reserve(2 + infoSegment.size() + thumbJpeg.size());
    out.push_back(0xFF);
    out.push_back(0xD8);
    out.insert(out.end(), infoSegment.begin(), infoSegment.end());
    // Skips the thumbnail's own SOI, since one has been written already. A stream of two bytes or
    // fewer adds nothing.
    if (thumbJpeg.size() > 2) out.insert(out.end(), thumbJpeg.begin() + 2, thumbJpeg.end());
    return out;
}

CameraPicture AssembleCameraPicture(const std::vector<uint8_t>& mainJpeg,
                                    const std::vector<uint8_t>& thumbJpeg, PictureInfoFields info,
                                    InfoForm form) {
    CameraPicture out;
    std::vector<JpegSegment> segments;
    // A stream that cannot be split into segments gives a result with both vectors empty, so
    // callers can test for that.
    if (!ListSegments(mainJpeg.data(), mainJpeg.size(), &segments)) return out;
    // The camera's own segments go after the leading APP0 segments.
    size_t insertAt = 2;
    // Zero can mean "not found yet" because the SOI occupies offset 0.
    size_t firstDqt = 0;
    for (size_t i = 1; i < segments.size(); ++i) {
        // Advances only while APP0 segments follow each other without a gap. An 18-byte JFIF
        // segment at offset 2 moves the insertion point to 20; an APP0 after some other segment is
        // ignored.
        if (segments[i].marker == 0xE0 && insertAt == segments[i].nOffset)
            insertAt = segments[i].nOffset + segments[i].nSize;
        if (segments[i].marker == 0xDB && firstDqt == 0) firstDqt = segments[i].nOffset;
    }
    if (firstDqt == 0) firstDqt = insertAt;

    std::vector<uint8_t> jfxx;
    if (!thumbJpeg.empty()) {
        // The length field counts its own 2 bytes, the 5 of "JFXX" with its zero, and the
        // extension code, but not the marker. A 3000-byte thumbnail gives 3008, which is then
        // padded to 3978.
        size_t length = 2 + 5 + 1 + thumbJpeg.size();
        size_t padded = std::max<size_t>(length, kJfxxSegmentLength);
        if (padded > 65535) padded = length;
        jfxx = {0xFF,
                0xE0,
                static_cast<uint8_t>(padded >> 8),
                static_cast<uint8_t>(padded & 0xFF),
                'J',
                'F',
                'X',
                'X',
                0x00,
                0x10};
        jfxx.insert(jfxx.end(), thumbJpeg.begin(), thumbJpeg.end());
        // Two more than the length field says, because the vector also holds the marker: 3980
        // bytes for a length of 3978.
        jfxx.resize(padded + 2, 0xFF);
        info.nThmLen = static_cast<uint32_t>(padded - 10);
    }
    // Counts from the first quantization table to the end of the main stream: 100000 bytes with
    // the table at 20 give 99980. The segments inserted below go in before that table, so they do
    // not change the figure.
    info.nPicLen = static_cast<uint32_t>(mainJpeg.size() - firstDqt);
    std::vector<uint8_t> block = BuildInfoSegment(info, form);

    out.picture.assign(mainJpeg.begin(), mainJpeg.begin() + insertAt);
    out.picture.insert(out.picture.end(), jfxx.begin(), jfxx.end());
    out.picture.insert(out.picture.end(), block.begin(), block.end());
    out.picture.insert(out.picture.end(), mainJpeg.begin() + insertAt, mainJpeg.end());
    out.thumbnail = MakeThumbnailObject(block, thumbJpeg);
    return out;
}

// The scene is rendered a second time without grain for the thumbnail. The same seed and size give
// the same layout, and the smooth version compresses better. The size in the spec replaces
// whatever its info holds.
CameraPicture MakeSamplePicture(const SamplePictureSpec& spec) {
    RgbImage scene = MakeScene(spec.nWidth, spec.nHeight, spec.nSeed, spec.nNoise);
    std::vector<uint8_t> main = CompressRgb(scene, spec.nQuality, true, spec.nDpi);
    int tw = 80, th = 60;
    ThumbnailSizeFor(spec.info.sType, spec.nWidth, spec.nHeight, &tw, &th);
    RgbImage small = Resize(MakeScene(spec.nWidth, spec.nHeight, spec.nSeed, 0), tw, th);
    std::vector<uint8_t> thumb = CompressRgb(small, 75, false, 0);
    PictureInfoFields info = spec.info;
    info.lWidth = spec.nWidth;
    info.lHeight = spec.nHeight;
    return AssembleCameraPicture(main, thumb, info, spec.eForm);
}

std::vector<CameraPicture> DefaultSamples(const std::string& cameraType, int count) {
    static std::mutex lock;
    static std::map<std::pair<std::string, int>, std::vector<CameraPicture>> cache;
    // Held while the pictures are made, so a second caller with the same key waits and then finds
    // them cached. Callers get copies and may change them freely.
    std::lock_guard<std::mutex> guard(lock);
    auto key = std::make_pair(cameraType, count);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;

    std::vector<SizeRow> sizes = SizesForType(CameraTypeNumber(cameraType));
    std::vector<CameraPicture> pictures;
    bool bigDone = false;
    for (int i = 0; i < count; ++i) {
        const SizeRow& row = sizes[static_cast<size_t>(i) % sizes.size()];
        SamplePictureSpec spec;
        spec.nWidth = row.nWidth;
        spec.nHeight = row.nHeight;
        spec.nSeed = static_cast<uint32_t>(i + 1);
        spec.eForm = (i % 2 == 0) ? InfoForm::kFixed : InfoForm::kVariable;
        spec.nDpi = DpiFor(cameraType, row.nResolution);
        // Compares addresses, which works because row is a reference into sizes. Only the first
        // picture at the last size gets the grain: for QA70 that is the third one, while the sixth
        // stays plain.
        bool largest = &row == &sizes.back();
        if (largest && !bigDone) {
            // Fine grain at high quality: about a megabyte at 1600 x 1200.
            spec.nQuality = 95;
            spec.nNoise = 28;
            bigDone = true;
        }
        PictureInfoFields& f = spec.info;
        // Cuts a zero-padded type text at its first zero; without one, find returns npos and the
        // whole text is kept.
        f.sType = cameraType.substr(0, cameraType.find('\0'));
        f.lResolution = row.nResolution;
        f.lTimeDate = 1262304000 + i * 86400 + 3600 * 9;  // mornings from 2010-01-01
        // Cycles through 60, 120, 240 and 480.
        f.lShutter = 60 << (i % 4);
        f.nFlash = static_cast<int16_t>(i % 3);
        f.nMacro = static_cast<int16_t>(i == 1);
        f.nColorMode = 0;
        f.nLightS = static_cast<int16_t>(i % 2);
        f.sSerial = "10000001";
        char id[32];
        std::snprintf(id, sizeof id, "SAMPLE%04d", i + 1);
        f.sID = id;
        pictures.push_back(MakeSamplePicture(spec));
    }
    cache[key] = pictures;
    return pictures;
}

}  // namespace lmr::camsim
