/*
 * Moves whole files between disk and memory, manages a scratch folder for a test, and uses libjpeg
 * to turn JPEG bytes into pixels or quantised coefficients. Both JPEG readers go through
 * WithDecoder, which sets up and tears down the decoder and passes it to their lambda once the
 * header is read. A libjpeg error leaves that lambda by longjmp and comes back as false, so the
 * output may then be partly filled.
 */
#include "support/test_pictures.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace test_pictures {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty result, which Decode rejects.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::string TestImage(const std::string& name) {
    const char* env = std::getenv("LMR_TESTIMAGES_DIR");
    // A variable that is set but empty counts as unset, so the compiled-in folder is used.
    const std::string dir = env && *env ? env : LMR_TESTIMAGES_DIR;
    return dir + "/" + name;
}

TempDir::TempDir() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    // dir_ stays empty here, which tells the destructor that there is nothing to remove.
    if (ec) return;
    std::random_device seed;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
        const fs::path made = base / ("lmr-test-" + std::to_string(seed()));
        // create_directory gives true only when this call made the folder, so a name already taken
        // leads to another attempt and a folder of someone else is never adopted.
        if (fs::create_directory(made, ec)) dir_ = made.string();
    }
}

TempDir::~TempDir() {
    if (dir_.empty()) return;
    std::error_code ec;
    // Read-only files (and, on Windows, their removal) need the write bit back.
    for (fs::recursive_directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        // permissions follows symbolic links, so without this test a link could change the mode of
        // a file outside the folder.
        if (!it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    }
    fs::remove_all(dir_, ec);
}

std::vector<std::string> TempDir::List() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // Directory iteration has no defined order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

namespace libjpeg {
namespace {

// libjpeg's errors end the decode through a jump.
struct JpegError {
    // Must stay the first member: OnJpegError casts the address of mgr back to the JpegError
    // around it.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void OnJpegError(j_common_ptr cinfo) {
    // libjpeg requires that error_exit does not return to it.
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Runs `work` on a decoder that has read the header of `jpeg`; false when
// libjpeg gave up on the data on the way. libjpeg's warnings are counted
// (num_warnings), not printed; `work` holds nothing that needs destroying,
// since an error jumps out of it.
template <typename Work>
bool WithDecoder(const Bytes& jpeg, Work&& work) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    // jpeg_std_error fills in every handler, so the two replacements have to come after it.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    err.mgr.output_message = [](j_common_ptr) {};
    // Set before the first libjpeg call that can fail; an error returns here a second time with 1.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    const bool done = work(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return done;
}

}  // namespace

bool Decode(const Bytes& jpeg, Image* out, bool asGrey, Warnings warnings) {
    if (jpeg.empty()) return false;
    return WithDecoder(jpeg, [&](jpeg_decompress_struct* cinfo) {
        // Reading the header chose a default colour space, so the override belongs between that
        // and jpeg_start_decompress.
        if (asGrey) cinfo->out_color_space = JCS_GRAYSCALE;
        cinfo->dct_method = JDCT_ISLOW;
        jpeg_start_decompress(cinfo);
        // The output sizes are final only once decompression has started.
        out->width = static_cast<int>(cinfo->output_width);
        out->height = static_cast<int>(cinfo->output_height);
        out->channels = cinfo->output_components;
        // Rows are packed without padding: a 5 by 3 picture with 3 channels takes 45 bytes, and
        // row 2 starts at byte 30.
        out->px.assign(static_cast<size_t>(out->width) * out->height * out->channels, 0);
        while (cinfo->output_scanline < cinfo->output_height) {
            JSAMPROW row = out->px.data() +
                           static_cast<size_t>(cinfo->output_scanline) * out->width * out->channels;
            jpeg_read_scanlines(cinfo, &row, 1);
        }
        const bool clean = cinfo->err->num_warnings == 0;
        jpeg_finish_decompress(cinfo);
        // The pixels stay in out even when warnings make the result false.
        return clean || warnings == Warnings::Allowed;
    });
}

bool ReadCoefficients(const Bytes& jpeg, Coefficients* out) {
    return WithDecoder(jpeg, [&](jpeg_decompress_struct* cinfo) {
        jvirt_barray_ptr* arrays = jpeg_read_coefficients(cinfo);
        out->comp.clear();
        out->blocksWide.clear();
        out->blocksHigh.clear();
        for (int c = 0; c < cinfo->num_components; ++c) {
            jpeg_component_info* ci = &cinfo->comp_info[c];
            // Sizes count a component's own blocks, after subsampling: for a picture 20 pixels
            // wide, full-width luma has 3 and half-width chroma 2.
            const int bw = static_cast<int>(ci->width_in_blocks);
            const int bh = static_cast<int>(ci->height_in_blocks);
            out->comp.emplace_back(static_cast<size_t>(bw) * bh * 64);
            std::vector<int16_t>& v = out->comp.back();
            for (int by = 0; by < bh; ++by) {
                // Asks for one block row at a time, read-only (FALSE). With bw 3, coefficient 5 of
                // block bx 1, by 2 lands at (2 * 3 + 1) * 64 + 5 = 453.
                JBLOCKARRAY rows =
                    cinfo->mem->access_virt_barray(reinterpret_cast<j_common_ptr>(cinfo), arrays[c],
                                                   static_cast<JDIMENSION>(by), 1, FALSE);
                for (int bx = 0; bx < bw; ++bx)
                    for (int k = 0; k < 64; ++k)
                        v[(static_cast<size_t>(by) * bw + bx) * 64 + k] = rows[0][bx][k];
            }
            out->blocksWide.push_back(bw);
            out->blocksHigh.push_back(bh);
        }
        jpeg_finish_decompress(cinfo);
        return true;
    });
}

}  // namespace libjpeg
}  // namespace test_pictures
