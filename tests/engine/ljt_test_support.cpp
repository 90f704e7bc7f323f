/*
 * Supplies the engine tests with pictures, comparisons and JPEG streams. Bitmaps are loaded,
 * cropped and turned as plain pixels, giving expected results that do not depend on the engine,
 * while EngineTransform takes a whole stream through the engine and returns the new one. Results
 * are compared by PSNR or by coefficients. HandStream::Build codes given blocks with its own
 * Huffman writer, so tests can choose restart numbers, long zero runs and block endings; its bit
 * packer and its marker code append to the same buffer, so bits must be padded to a whole byte
 * before a marker follows.
 */
#include <gtest/gtest.h>

#include "ljt_test_support.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <setjmp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "io/mem_input_stream.h"

namespace ljt_test {

std::string DataFile(const std::string& name) {
    return std::string(LMR_SOURCE_DIR) + "/tests/data/" + name;
}

// Takes 24-bit bitmaps only; a file that is too short or of another kind gives an Image left as
// constructed, so callers have to check for that.
Image LoadBmp(const std::string& path) {
    Image img;
    Bytes b = ReadFile(path);
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return img;
    auto u32 = [&](size_t o) {
        return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (b[o + 3] << 24);
    };
    int offset = u32(10);
    int w = u32(18);
    int h = u32(22);
    int bpp = b[28] | (b[29] << 8);
    if (bpp != 24 || w <= 0) return img;
    // A positive height means that the rows are stored from the bottom up, a negative one from the
    // top down.
    bool bottomUp = h > 0;
    h = std::abs(h);
    // Stored rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and occupy 16.
    size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    if (b.size() < offset + stride * h) return img;
    img.width = w;
    img.height = h;
    img.px.resize(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = b.data() + offset + stride * (bottomUp ? h - 1 - y : y);
        // The file holds blue, green, red; 2 - c turns that into red, green, blue.
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                img.px[(static_cast<size_t>(y) * w + x) * 3 + c] = row[x * 3 + 2 - c];
    }
    return img;
}

Image Crop(const Image& img, int x0, int y0, int w, int h) {
    Image out;
    out.width = w;
    out.height = h;
    out.channels = img.channels;
    out.px.resize(static_cast<size_t>(w) * h * img.channels);
    // An empty source leaves the area at its full size and zero-filled; going on would divide by
    // zero in the wrap-around.
    if (img.width == 0 || img.height == 0) return out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < img.channels; ++c)
                out.px[(static_cast<size_t>(y) * w + x) * img.channels + c] =
                    img.At((x0 + x) % img.width, (y0 + y) % img.height, c);
    return out;
}

void WritePpm(const std::string& path, const Image& img) {
    std::ofstream f(path, std::ios::binary);
    f << (img.channels == 3 ? "P6\n" : "P5\n") << img.width << " " << img.height << "\n255\n";
    f.write(reinterpret_cast<const char*>(img.px.data()),
            static_cast<std::streamsize>(img.px.size()));
}

// Works backwards, finding for each output pixel the source pixel that lands there. With a source
// 3 wide and 2 high, opcode 5 gives 2 x 3, and output (0, 0) comes from (0, 1), the bottom left: a
// clockwise quarter turn. Opcode 6 is the counter-clockwise one, 4 and 7 mirror along the
// diagonals.
Image TransformPixels(const Image& src, int op) {
    const int W = src.width, H = src.height;
    Image out;
    out.channels = src.channels;
    const bool swap = op >= 4;
    out.width = swap ? H : W;
    out.height = swap ? W : H;
    out.px.resize(src.px.size());
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int sx = x, sy = y;
            switch (op) {
                case 1:
                    sx = W - 1 - x;
                    break;
                case 2:
                    sy = H - 1 - y;
                    break;
                case 3:
                    sx = W - 1 - x;
                    sy = H - 1 - y;
                    break;
                case 4:
                    sx = y;
                    sy = x;
                    break;
                case 5:
                    sx = y;
                    sy = H - 1 - x;
                    break;
                case 6:
                    sx = W - 1 - y;
                    sy = x;
                    break;
                case 7:
                    sx = W - 1 - y;
                    sy = H - 1 - x;
                    break;
                default:
                    break;
            }
            for (int c = 0; c < src.channels; ++c)
                out.px[(static_cast<size_t>(y) * out.width + x) * out.channels + c] =
                    src.At(sx, sy, c);
        }
    }
    return out;
}

double Psnr(const Image& a, const Image& b) {
    if (a.px.size() != b.px.size() || a.px.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.px.size(); ++i) {
        double d = double(a.px[i]) - double(b.px[i]);
        se += d * d;
    }
    if (se == 0) return 99.0;
    double mse = se / double(a.px.size());
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A failed ASSERT leaves only this function, so the calling test goes on. The grids are checked
// before the values, and each component that differs is reported.
void ExpectSameCoefficients(const Bytes& a, const Bytes& b, const std::string& what) {
    Coefficients ca, cb;
    ASSERT_TRUE(ReadCoefficients(a, &ca)) << what;
    ASSERT_TRUE(ReadCoefficients(b, &cb)) << what;
    ASSERT_EQ(ca.comp.size(), cb.comp.size()) << what;
    for (size_t c = 0; c < ca.comp.size(); ++c) {
        ASSERT_EQ(ca.blocksWide[c], cb.blocksWide[c]) << what;
        ASSERT_EQ(ca.blocksHigh[c], cb.blocksHigh[c]) << what;
        EXPECT_TRUE(ca.comp[c] == cb.comp[c]) << what << " component " << c;
    }
}

void WriteHeader(const LjtContext* ctx, COutputStream* out) {
    out->PutByte(0xFF);
    out->PutByte(0xD8);
    ljt_write_dqt(ctx, out);
    ljt_write_sof(ctx, out);
    ljt_write_dht(ctx, out);
    ljt_write_dri(ctx, out);
}

// Each step runs only while r is LJT_OK. A failure before the header leaves *out untouched, but
// one in ljt_write_scan still hands over what was written. Both contexts are released on every
// path, the view before the source it was made from.
int EngineTransform(const Bytes& jpeg, int opcode, Bytes* out, bool edgeFix, bool optimize) {
    CMemInputStream in(jpeg.data(), static_cast<unsigned>(jpeg.size()));
    auto src = std::make_unique<LjtContext>();
    auto view = std::make_unique<LjtContext>();
    int r = ljt_open(src.get(), &in, 0, nullptr, 4, nullptr);
    if (r == LJT_OK) r = ljt_transform(src.get(), opcode, view.get());
    if (r == LJT_OK) {
        if (edgeFix) ljt_enable_edge_fix(view.get());
        // Has to come before WriteHeader, which writes the Huffman tables that the scan is then
        // coded with.
        if (optimize) r = ljt_optimize_tables(view.get());
    }
    if (r == LJT_OK) {
        CMemOutputStream os;
        WriteHeader(view.get(), &os);
        r = ljt_write_scan(view.get(), &os, nullptr, 4, nullptr);
        ljt_write_eoi(view.get(), &os);
        *out = std::move(os.data);
    }
    ljt_release(view.get());
    ljt_release(src.get());
    return r;
}

// Steps from segment to segment, starting after SOI. A length counts its own two bytes but not the
// marker, so a DQT of length 67 at offset 2 leads to offset 71. Returns false if a marker is not
// where it should be or no SOS is found.
bool ScanData(const Bytes& j, size_t* begin, size_t* end) {
    size_t p = 2;
    while (p + 4 <= j.size()) {
        if (j[p] != 0xFF) return false;
        int code = j[p + 1];
        size_t len = (size_t(j[p + 2]) << 8) | j[p + 3];
        if (code == 0xDA) {
            *begin = p + 2 + len;
            size_t e = j.size();
            if (e >= 2 && j[e - 2] == 0xFF && j[e - 1] == 0xD9) e -= 2;
            *end = e;
            return true;
        }
        p += 2 + len;
    }
    return false;
}

// ---- hand-made streams ------------------------------------------------------

namespace {

const uint8_t kDcBits[17] = {0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kDcVals[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const uint8_t kAcBits[17] = {0, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const uint8_t kAcVals[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Indexed by symbol; a length of 0 marks a symbol without a code, for which Packer::Put would
// write nothing.
struct Codes {
    uint32_t code[256] = {};
    int len[256] = {};
};

// Hands out consecutive codes within a length and doubles the next one on going to a longer
// length. The DC table gives 00 to symbol 0, 010 to 110 to symbols 1 to 5, then 1110 to symbol 6.
// Entry 0 of bits is not used.
Codes MakeCodes(const uint8_t* bits, const uint8_t* vals) {
    Codes c;
    uint32_t code = 0;
    int k = 0;
    for (int l = 1; l <= 16; ++l) {
        for (int i = 0; i < bits[l]; ++i) {
            c.code[vals[k]] = code++;
            c.len[vals[k]] = l;
            ++k;
        }
        code <<= 1;
    }
    return c;
}

struct Packer {
    Bytes& out;
    uint32_t acc = 0;
    int n = 0;
    // Writes the low len bits of v, highest first. A finished 0xFF byte gets a zero after it, so
    // that a decoder does not take it for a marker.
    void Put(uint32_t v, int len) {
        for (int i = len - 1; i >= 0; --i) {
            acc = (acc << 1) | ((v >> i) & 1);
            if (++n == 8) {
                out.push_back(static_cast<uint8_t>(acc));
                if ((acc & 0xFF) == 0xFF) out.push_back(0);
                acc = 0;
                n = 0;
            }
        }
    }
    // Fills the last byte with one bits, and adds nothing when already on a byte boundary.
    void Pad() {
        while (n != 0) Put(1, 1);
    }
    // Counts from the start of out, so headers and stuffed zeros are included: 10 bytes and 3
    // pending bits give 83.
    int64_t BitPos() const { return static_cast<int64_t>(out.size()) * 8 + n; }
};

int Cat(int v) {
    int a = std::abs(v), s = 0;
    while (a) {
        ++s;
        a >>= 1;
    }
    return s;
}

// Negative values are stored as v - 1 cut to s bits: -5 has size 3 and becomes 010, where 5 is
// 101.
uint32_t MagBits(int v, int s) {
    return static_cast<uint32_t>(v >= 0 ? v : v - 1) & ((1u << s) - 1);
}

void Word(Bytes& b, int v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

}  // namespace

Bytes HandStream::Build(std::vector<int64_t>* starts) const {
    Bytes b = {0xFF, 0xD8};
    // DQT: table 0, all entries 2.
    b.insert(b.end(), {0xFF, 0xDB});
    Word(b, 67);
    b.push_back(0);
    for (int i = 0; i < 64; ++i) b.push_back(2);
    // SOF0.
    b.insert(b.end(), {0xFF, 0xC0});
    Word(b, 8 + 3 * components);
    b.push_back(8);
    Word(b, height);
    Word(b, width);
    b.push_back(static_cast<uint8_t>(components));
    for (int c = 0; c < components; ++c) {
        b.push_back(static_cast<uint8_t>(c + 1));
        // The sampling factors share a byte, horizontal in the high half: 2 x 1 gives 0x21. The
        // other components stay at 1 x 1.
        b.push_back(static_cast<uint8_t>(c == 0 ? hY * 16 + vY : 0x11));
        b.push_back(0);
    }
    // DHT: DC 0 and AC 0.
    b.insert(b.end(), {0xFF, 0xC4});
    Word(b, 2 + 17 + 12 + 17 + 162);
    b.push_back(0x00);
    b.insert(b.end(), kDcBits + 1, kDcBits + 17);
    b.insert(b.end(), kDcVals, kDcVals + 12);
    b.push_back(0x10);
    b.insert(b.end(), kAcBits + 1, kAcBits + 17);
    b.insert(b.end(), kAcVals, kAcVals + 162);
    if (restartInterval > 0) {
        b.insert(b.end(), {0xFF, 0xDD, 0x00, 0x04});
        Word(b, restartInterval);
    }
    // SOS.
    b.insert(b.end(), {0xFF, 0xDA});
    Word(b, 6 + 2 * components);
    b.push_back(static_cast<uint8_t>(components));
    for (int c = 0; c < components; ++c) {
        b.push_back(static_cast<uint8_t>(c + 1));
        b.push_back(0x00);
    }
    b.insert(b.end(), {0x00, 0x3F, 0x00});

    static const Codes dc = MakeCodes(kDcBits, kDcVals);
    static const Codes ac = MakeCodes(kAcBits, kAcVals);
    const int perMcu = components == 1 ? 1 : hY * vY + 2;
    // The block list alone decides how many MCUs are coded, not width and height; blocks that do
    // not fill a last MCU are dropped.
    const int nMcu = static_cast<int>(blocks.size()) / perMcu;
    Packer p{b};
    int pred[3] = {0, 0, 0};
    int rst = 0;
    for (int m = 0; m < nMcu; ++m) {
        if (restartInterval > 0 && m > 0 && m % restartInterval == 0) {
            p.Pad();
            // Numbers given by the test come first; after them the running count is used, and the
            // mask wraps it so that 8 becomes RST0 again.
            int num = rst < static_cast<int>(rstNumbers.size()) ? rstNumbers[rst] : rst;
            ++rst;
            // Markers bypass the packer, which would put a zero after the 0xFF.
            b.push_back(0xFF);
            b.push_back(static_cast<uint8_t>(0xD0 + (num & 7)));
            pred[0] = pred[1] = pred[2] = 0;
        }
        if (starts) starts->push_back(p.BitPos());
        for (int i = 0; i < perMcu; ++i) {
            const HandBlock& hb = blocks[static_cast<size_t>(m * perMcu + i)];
            // With 2 x 1 luma an MCU has four blocks: 0 and 1 belong to component 0, 2 to
            // component 1 and 3 to component 2.
            int comp = components == 1 ? 0 : (i < hY * vY ? 0 : i - hY * vY + 1);
            int diff = hb.dc - pred[comp];
            pred[comp] = hb.dc;
            // The DC table has codes for sizes 0 to 11, so two successive DC values of a component
            // may differ by at most 2047.
            int s = Cat(diff);
            p.Put(dc.code[s], dc.len[s]);
            if (s) p.Put(MagBits(diff, s), s);
            int next = 1;
            for (auto [pos, val] : hb.ac) {
                int run = pos - next;
                // A symbol holds a run of at most 15, so each further 16 zeros take a ZRL. A first
                // entry at position 40 has a run of 39: two ZRLs, then 7, and with the value -5
                // the symbol 0x73.
                while (run > 15) {
                    p.Put(ac.code[0xF0], ac.len[0xF0]);
                    run -= 16;
                }
                int sz = Cat(val);
                int sym = run * 16 + sz;
                p.Put(ac.code[sym], ac.len[sym]);
                p.Put(MagBits(val, sz), sz);
                next = pos + 1;
            }
            // The forced ZRL replaces the end-of-block code. Otherwise that code is written unless
            // position 63 was filled, since the block is then complete without it.
            if (hb.forceZrlEnd)
                p.Put(ac.code[0xF0], ac.len[0xF0]);
            else if (next < 64)
                p.Put(ac.code[0x00], ac.len[0x00]);
        }
    }
    p.Pad();
    b.push_back(0xFF);
    b.push_back(0xD9);
    return b;
}

}  // namespace ljt_test
