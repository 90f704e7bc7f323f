#include "session/picture_check.h"

#include <csetjmp>
#include <cstdio>
#include <string>

// libjpeg's header wants the size types declared first.
#include <jpeglib.h>

namespace lmr::session {

namespace {

// Larger pictures are not decoded (a hostile header must not make the check
// allocate gigabytes); the camera's pictures are far below this.
constexpr unsigned long long kMaxPixels = 200ull * 1000 * 1000;

struct CheckError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
    auto* err = reinterpret_cast<CheckError*>(info->err);
    (*info->err->format_message)(info, err->text);
    std::longjmp(err->jump, 1);
}

// A warning (level -1) is damaged data: stop at the first one.
void OnMessage(j_common_ptr info, int level) {
    if (level >= 0) return;
    OnError(info);
}

// Plain C state only between setjmp and longjmp: nothing with a destructor.
bool Decode(const unsigned char* data, size_t size, CheckError* err) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&err->mgr);
    err->mgr.error_exit = OnError;
    err->mgr.emit_message = OnMessage;
    err->text[0] = '\0';
    if (setjmp(err->jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = 256L * 1024 * 1024;
    jpeg_mem_src(&info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (static_cast<unsigned long long>(info.image_width) * info.image_height > kMaxPixels) {
        std::snprintf(err->text, sizeof err->text, "a picture of %ux%u pixels is not checked",
                      info.image_width, info.image_height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Every coefficient is still entropy-decoded; only the inverse transform
    // and the colour work shrink to an eighth.
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, row, 1);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

Status CheckJpegImage(const unsigned char* data, size_t size) {
    if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return Status::Fail(Fault::Corrupt, "it is not a JPEG image");
    if (size > 0x7FFFFFFF) return Status::Fail(Fault::Unsupported, "it is too large to check");
    CheckError err;
    if (Decode(data, size, &err)) return Status::Ok();
    return Status::Fail(Fault::Corrupt, std::string("it does not decode cleanly: ") + err.text);
}

Status CheckThumbnailObject(const unsigned char* data, size_t size) {
    if (data == nullptr || size < 2 || data[0] != 0xFF || data[1] != 0xD8) return Status::Ok();
    return CheckJpegImage(data, size);
}

}  // namespace lmr::session
