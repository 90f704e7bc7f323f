#include "session/picture_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "convert/jpeg_decompression.h"

namespace lmr::session {

namespace {

// Larger pictures are not decoded (a hostile header must not make the check
// allocate gigabytes); the camera's pictures are far below this.
constexpr unsigned long long kMaxPixels = 200ull * 1000 * 1000;
// The step between the picture and its thumbnail, in sample levels, above
// which the picture is read again: clean pictures differ from their own
// thumbnails by up to about 1.6 levels (the thumbnail is made and compressed
// apart), and a doubt costs a second read.
constexpr double kLargestStep = 4.0;

// What the check found, where the decoder did not say it.
struct CheckError {
    char text[JMSG_LENGTH_MAX];
};

// The brightness and colour of a picture, row by row: per component, the
// mean sample value of each row of blocks and where that row ends in the
// picture (a fraction of its height). The picture's own rows come from its
// DC coefficients; a thumbnail's from its decoded samples, collected into
// the picture's rows.
constexpr int kProfileComponents = 3;
constexpr JDIMENSION kProfileRows = 4096;
struct RowProfile {
    int nComponents = 0;
    JDIMENSION nRows[kProfileComponents] = {};
    double dEnd[kProfileComponents][kProfileRows] = {};
    double dSum[kProfileComponents][kProfileRows] = {};
    double dCount[kProfileComponents][kProfileRows] = {};
};
struct Profiles {
    RowProfile picture;
    RowProfile thumbnail;
};

// A coefficient that no 8-bit picture gives: the transform of samples of
// 0 to 255 stays within 1024 in magnitude (the DC term) and below that for
// every other term. Damage that leaves the entropy-coded data decodable
// shifts codes and values; the values it invents often lie out here.
bool CoefficientOutOfRange(int coefficient, int quantizer) {
    const long value = static_cast<long>(coefficient) * quantizer;
    return value > 1024L + quantizer || value < -1024L - quantizer;
}

// Every coefficient entropy-decoded and looked at; no pixel is made. False
// with the reason in err->text for a coefficient out of range.
bool CheckCoefficients(jpeg_decompress_struct* info, CheckError* err, RowProfile* profile) {
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(info);
    bool profiled =
        profile != nullptr && info->num_components <= kProfileComponents &&
        (info->jpeg_color_space == JCS_YCbCr || info->jpeg_color_space == JCS_GRAYSCALE);
    if (profiled) {
        for (int c = 0; c < info->num_components; ++c)
            if (info->comp_info[c].height_in_blocks > kProfileRows) profiled = false;
    }
    if (profiled) profile->nComponents = info->num_components;
    for (int c = 0; c < info->num_components; ++c) {
        const jpeg_component_info* component = info->comp_info + c;
        const JQUANT_TBL* table = component->quant_table;
        if (table == nullptr) continue;
        if (profiled) profile->nRows[c] = component->height_in_blocks;
        const double rowHeight =
            8.0 * info->max_v_samp_factor /
            (component->v_samp_factor * static_cast<double>(info->image_height));
        for (JDIMENSION row = 0; row < component->height_in_blocks; ++row) {
            if (profiled) {
                const double end = (row + 1) * rowHeight;
                profile->dEnd[c][row] = end < 1.0 ? end : 1.0;
            }
            JBLOCKARRAY blocks = (*info->mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(info), coefficients[c], row, 1, FALSE);
            for (JDIMENSION col = 0; col < component->width_in_blocks; ++col) {
                const JCOEF* block = blocks[0][col];
                if (profiled) {
                    profile->dSum[c][row] += block[0] * table->quantval[0] / 8.0 + 128.0;
                    profile->dCount[c][row] += 1.0;
                }
                for (int k = 0; k < DCTSIZE2; ++k) {
                    if (!CoefficientOutOfRange(block[k], table->quantval[k])) continue;
                    std::snprintf(err->text, sizeof err->text,
                                  "a coefficient of %d in block %u of row %u is out of range",
                                  block[k] * table->quantval[k], col, row);
                    return false;
                }
            }
        }
    }
    return true;
}

// A thumbnail's samples (luminance and colour difference, as the picture
// keeps them) collected into the rows of the picture's profile `rowsOf`.
bool SampleRows(jpeg_decompress_struct* info, const RowProfile& rowsOf, RowProfile* thumb) {
    if (info->num_components != rowsOf.nComponents || info->image_height == 0) return false;
    info->out_color_space = info->num_components == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
    jpeg_start_decompress(info);
    JSAMPARRAY line = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                 info->output_width * info->output_components, 1);
    thumb->nComponents = rowsOf.nComponents;
    JDIMENSION at[kProfileComponents] = {};
    while (info->output_scanline < info->output_height) {
        const double y = (info->output_scanline + 0.5) / info->output_height;
        jpeg_read_scanlines(info, line, 1);
        for (int c = 0; c < info->output_components; ++c) {
            thumb->nRows[c] = rowsOf.nRows[c];
            while (at[c] + 1 < rowsOf.nRows[c] && rowsOf.dEnd[c][at[c]] <= y) ++at[c];
            double sum = 0;
            for (JDIMENSION x = 0; x < info->output_width; ++x)
                sum += line[0][x * static_cast<JDIMENSION>(info->output_components) +
                               static_cast<JDIMENSION>(c)];
            thumb->dSum[c][at[c]] += sum / info->output_width;
            thumb->dCount[c][at[c]] += 1.0;
        }
    }
    return true;
}

// Without rowsOf: every coefficient checked, and the picture's rows into
// profile when given. With rowsOf: a thumbnail decoded into profile along
// the rows of that picture. A warning of the decoder (damaged data) ends it
// as an error does; its words go into err->text.
bool Decode(const unsigned char* data, size_t size, CheckError* err, RowProfile* profile,
            const RowProfile* rowsOf = nullptr) {
    err->text[0] = '\0';
    CJpegDecompression jpeg(/*bStopAtWarning=*/true);
    jpeg_decompress_struct* info = jpeg.Info();
    bool done = false;
    // Plain C state only inside the step: nothing with a destructor.
    const bool ran = jpeg.Create() && jpeg.Run([&] {
        info->mem->max_memory_to_use = 256L * 1024 * 1024;
        jpeg_mem_src(info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
        jpeg_read_header(info, TRUE);
        if (static_cast<unsigned long long>(info->image_width) * info->image_height > kMaxPixels) {
            std::snprintf(err->text, sizeof err->text, "a picture of %ux%u pixels is not checked",
                          info->image_width, info->image_height);
            return;
        }
        done = rowsOf != nullptr ? SampleRows(info, *rowsOf, profile)
                                 : CheckCoefficients(info, err, profile);
        if (done) jpeg_finish_decompress(info);
    });
    if (!ran) std::snprintf(err->text, sizeof err->text, "%s", jpeg.ErrorText().c_str());
    return ran && done;
}

// Damage that the entropy decoder got over leaves the DC values after it
// off by a constant (each block's DC is coded as a difference): from that
// row on the picture is brighter, darker or of another tint than its own
// thumbnail. The largest step in the row-by-row difference between the two,
// in sample levels.
double LargestStep(const RowProfile& picture, const RowProfile& thumb) {
    double largest = 0;
    for (int c = 0; c < picture.nComponents; ++c) {
        double d[kProfileRows];
        JDIMENSION n = 0;
        for (JDIMENSION r = 0; r < picture.nRows[c]; ++r) {
            if (picture.dCount[c][r] == 0 || thumb.dCount[c][r] == 0) continue;
            d[n++] =
                picture.dSum[c][r] / picture.dCount[c][r] - thumb.dSum[c][r] / thumb.dCount[c][r];
        }
        double total = 0;
        for (JDIMENSION i = 0; i < n; ++i) total += d[i];
        double before = 0;
        // Two rows at least on each side: one row alone differs by its
        // detail, not by a shift.
        for (JDIMENSION s = 1; s < n; ++s) {
            before += d[s - 1];
            if (s < 2 || n - s < 2) continue;
            const double step = before / s - (total - before) / (n - s);
            largest = std::max(largest, std::fabs(step));
        }
    }
    return largest;
}

// The JPEG thumbnail a picture carries in a JFXX segment, or null; the
// segments before the scan are walked within the data.
const unsigned char* CarriedThumbnail(const unsigned char* data, size_t size, size_t* length) {
    size_t pos = 2;
    while (pos + 4 <= size && data[pos] == 0xFF && data[pos + 1] != 0xDA) {
        const size_t segment = (static_cast<size_t>(data[pos + 2]) << 8) | data[pos + 3];
        if (segment < 2 || pos + 2 + segment > size) return nullptr;
        const unsigned char* body = data + pos + 4;
        if (data[pos + 1] == 0xE0 && segment >= 2 + 6 + 4 && std::memcmp(body, "JFXX", 5) == 0 &&
            body[5] == 0x10) {
            *length = segment - 2 - 6;
            return body + 6;
        }
        pos += 2 + segment;
    }
    return nullptr;
}

}  // namespace

Status CheckJpegImage(const unsigned char* data, size_t size) {
    if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return Status::Fail(Fault::Corrupt, "it is not a JPEG image");
    if (size > 0x7FFFFFFF) return Status::Fail(Fault::Unsupported, "it is too large to check");
    CheckError err;
    auto profiles = std::make_unique<Profiles>();
    if (!Decode(data, size, &err, &profiles->picture))
        return Status::Fail(Fault::Corrupt, std::string("it does not decode cleanly: ") + err.text);
    size_t length = 0;
    if (const unsigned char* thumbnail = CarriedThumbnail(data, size, &length)) {
        // Padding after the thumbnail's end marker is the segment's, not
        // the thumbnail's: the decoder stops at the marker.
        if (length < 4 || thumbnail[0] != 0xFF || thumbnail[1] != 0xD8 ||
            !Decode(thumbnail, length, &err, nullptr))
            return Status::Fail(
                Fault::Corrupt,
                std::string("the thumbnail it carries does not decode cleanly: ") + err.text);
        if (profiles->picture.nComponents > 0 &&
            Decode(thumbnail, length, &err, &profiles->thumbnail, &profiles->picture)) {
            const double step = LargestStep(profiles->picture, profiles->thumbnail);
            if (step > kLargestStep) {
                char text[96];
                std::snprintf(text, sizeof text,
                              "its rows turn %.1f levels away from the thumbnail it carries", step);
                return Status::Fail(Fault::Corrupt, text);
            }
        }
    }
    return Status::Ok();
}

Status CheckThumbnailObject(const unsigned char* data, size_t size) {
    if (data == nullptr || size < 2 || data[0] != 0xFF || data[1] != 0xD8) return Status::Ok();
    return CheckJpegImage(data, size);
}

}  // namespace lmr::session
