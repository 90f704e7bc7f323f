/*
 * Turns rasters into JPEG data and back through libjpeg, scales rasters, and reads the marker
 * structure of a JPEG stream without decoding it. Both libjpeg functions share one error scheme: a
 * fatal error jumps back into the function that made the call, which cleans up and reports failure
 * by its return value. The marker functions work on the raw bytes alone; FrameSize relies on
 * ListSegments having checked that each segment lies within the data.
 */
#include "camsim/jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace lmr::camsim {

namespace {

// pub must stay the first member: libjpeg knows only its address, and ErrorExit casts that back to
// the whole struct.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return to it, so this saves the text and jumps to the
// setjmp of the running call.
void ErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

// Replaces the default handler, which prints messages to stderr.
void SilentOutput(j_common_ptr) {}

}  // namespace

// The raster must hold nWidth x nHeight x 3 bytes, since rows are handed over by address without a
// check. A libjpeg error gives an empty vector.
std::vector<uint8_t> CompressRgb(const RgbImage& image, int quality, bool jfif, int dpi) {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.output_message = SilentOutput;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(image.nWidth);
    cinfo.image_height = static_cast<JDIMENSION>(image.nHeight);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, and overwrites the other settings, so quality,
    // header and sampling have to follow it.
    jpeg_set_defaults(&cinfo);
    // TRUE limits the quantisation values to 255, which keeps the stream baseline at low quality
    // too.
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.write_JFIF_header = jfif ? TRUE : FALSE;
    cinfo.JFIF_major_version = 1;
    cinfo.JFIF_minor_version = 2;
    // Unit 1 means dots per inch.
    cinfo.density_unit = 1;
    cinfo.X_density = static_cast<UINT16>(dpi);
    cinfo.Y_density = static_cast<UINT16>(dpi);
    cinfo.write_Adobe_marker = FALSE;
    // Both sides must fit: 160 x 120 gets full chroma, while 320 x 120 keeps the 4:2:0 default.
    if (image.nWidth <= 160 && image.nHeight <= 160) {
        // Thumbnails keep full chroma: they are looked at closely.
        for (int c = 0; c < 3; ++c) {
            cinfo.comp_info[c].h_samp_factor = 1;
            cinfo.comp_info[c].v_samp_factor = 1;
        }
    }
    jpeg_start_compress(&cinfo, TRUE);
    const int stride = image.nWidth * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() +
                                            static_cast<size_t>(cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // libjpeg allocates the output and sets its final address and size in jpeg_finish_compress, so
    // the copy has to wait until then. Destroying the compressor does not free this buffer.
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Use the raster only after a true result, as an error midway leaves it partly filled. Data that
// merely ends early is a warning to libjpeg, so it can still return true.
bool DecompressSmall(const uint8_t* data, size_t size, int minWidth, int minHeight, RgbImage* out,
                     std::string* error) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.output_message = SilentOutput;
    if (setjmp(err.jump)) {
        if (error) *error = err.message;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // Must follow jpeg_read_header, which sets the default output format; RGB gives the 3 bytes
    // per pixel the buffer is sized for.
    cinfo.out_color_space = JCS_RGB;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    // Tries 1/8, 1/4 and 1/2 in turn. For 640 x 480 and a minimum of 160 x 120, 1/8 gives 80 x 60
    // and fails, 1/4 gives 160 x 120 and is taken. A picture too small for all three is decoded at
    // full size, even if that is below the minimum.
    for (unsigned denom = 8; denom > 1; denom /= 2) {
        if (static_cast<int>(cinfo.image_width / denom) >= minWidth &&
            static_cast<int>(cinfo.image_height / denom) >= minHeight) {
            cinfo.scale_denom = denom;
            break;
        }
    }
    jpeg_start_decompress(&cinfo);
    // The scaled size is known only after jpeg_start_decompress.
    out->nWidth = static_cast<int>(cinfo.output_width);
    out->nHeight = static_cast<int>(cinfo.output_height);
    out->pixels.assign(static_cast<size_t>(out->nWidth) * out->nHeight * 3, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row =
            out->pixels.data() + static_cast<size_t>(cinfo.output_scanline) * out->nWidth * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Each target pixel is the average of the source block it covers: going from 10 columns to 4, the
// blocks are 0-1, 2-4, 5-6 and 7-9. An empty source gives a black raster.
RgbImage Resize(const RgbImage& image, int width, int height) {
    RgbImage out;
    out.nWidth = width;
    out.nHeight = height;
    out.pixels.assign(static_cast<size_t>(width) * height * 3, 0);
    if (image.nWidth <= 0 || image.nHeight <= 0) return out;
    for (int y = 0; y < height; ++y) {
        int y0 = y * image.nHeight / height;
        // At least one source row is taken, so enlarging repeats pixels instead of averaging
        // nothing.
        int y1 = std::max(y0 + 1, (y + 1) * image.nHeight / height);
        for (int x = 0; x < width; ++x) {
            int x0 = x * image.nWidth / width;
            int x1 = std::max(x0 + 1, (x + 1) * image.nWidth / width);
            unsigned sum[3] = {0, 0, 0};
            unsigned n = 0;
            for (int sy = y0; sy < y1 && sy < image.nHeight; ++sy)
                for (int sx = x0; sx < x1 && sx < image.nWidth; ++sx) {
                    const uint8_t* p =
                        &image.pixels[(static_cast<size_t>(sy) * image.nWidth + sx) * 3];
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    ++n;
                }
            uint8_t* q = &out.pixels[(static_cast<size_t>(y) * width + x) * 3];
            for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>(n ? sum[c] / n : 0);
        }
    }
    return out;
}

// On false, out still holds the segments found before the fault.
bool ListSegments(const uint8_t* data, size_t size, std::vector<JpegSegment>* out) {
    out->clear();
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    out->push_back(JpegSegment{0xD8, 0, 2});
    size_t pos = 2;
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF) return false;
        uint8_t marker = data[pos + 1];
        if (marker == 0xFF) {  // fill byte
            // Moves one byte on, so the recorded offset is that of the last 0xFF before the marker
            // code.
            ++pos;
            continue;
        }
        // These markers carry no length field, so the walk could not step over them, and none
        // belongs between SOI and the first scan.
        if (marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7) ||
            marker == 0x01)
            return false;
        // The length counts its own two bytes but not the marker: a segment at offset 2 with
        // length 16 has nSize 18, and the next starts at 20.
        size_t length = (static_cast<size_t>(data[pos + 2]) << 8) | data[pos + 3];
        if (length < 2 || pos + 2 + length > size) return false;
        out->push_back(JpegSegment{marker, pos, length + 2});
        if (marker == 0xDA) return true;
        pos += 2 + length;
    }
    return false;
}

bool FrameSize(const uint8_t* data, size_t size, int* width, int* height) {
    std::vector<JpegSegment> segments;
    if (!ListSegments(data, size, &segments)) return false;
    for (const JpegSegment& s : segments) {
        // 0xC4, 0xC8 and 0xCC lie in the frame header range but are not frame headers. Height and
        // width sit at bytes 5 to 8 of the segment, hence the minimum of 9.
        if (s.marker >= 0xC0 && s.marker <= 0xCF && s.marker != 0xC4 && s.marker != 0xC8 &&
            s.marker != 0xCC && s.nSize >= 9) {
            *height = (data[s.nOffset + 5] << 8) | data[s.nOffset + 6];
            *width = (data[s.nOffset + 7] << 8) | data[s.nOffset + 8];
            return true;
        }
    }
    return false;
}

// Steps back over a run of 0xFF and then a run of zeros, in that order. Ten bytes ending in FF D9
// 00 00 are cut to 8, which gives offset 6; on false the offset is not written.
bool EndsWithEoi(const uint8_t* data, size_t size, size_t* eoiOffset) {
    size_t end = size;
    while (end >= 2 && data[end - 1] == 0xFF) --end;  // padding the camera may leave
    while (end >= 2 && data[end - 1] == 0x00) --end;
    if (end >= 2 && data[end - 2] == 0xFF && data[end - 1] == 0xD9) {
        *eoiOffset = end - 2;
        return true;
    }
    return false;
}

}  // namespace lmr::camsim
