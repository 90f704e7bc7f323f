// LMR_Convert_Memory on arbitrary bytes: a result code from its table, never
// a crash, and a complete bitmap whenever it reports success.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "lumora/lumora.h"
#include "platform/win32.h"

namespace {

struct Escape {
    jpeg_error_mgr err;
    std::jmp_buf jump;
};

void Leave(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<Escape*>(cinfo->err)->jump, 1);
}
void Quiet(j_common_ptr, int) {}

// Pictures the fuzzer's memory limit cannot hold (a header may claim 65500 x
// 65500) are left out; their refusal is covered by the unit tests.
bool SmallEnough_b(const uint8_t* data, size_t size) {
    jpeg_decompress_struct d;
    Escape e;
    d.err = jpeg_std_error(&e.err);
    e.err.error_exit = Leave;
    e.err.emit_message = Quiet;
    if (setjmp(e.jump) != 0) {
        jpeg_destroy_decompress(&d);
        return true;  // not a readable header: the conversion refuses it cheaply
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d, TRUE);
    const bool small = uint64_t{d.image_width} * d.image_height <= 4u << 20;
    jpeg_destroy_decompress(&d);
    return small;
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || !SmallEnough_b(data, size)) return 0;
    HGLOBAL source = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(source), data, size);
    GlobalUnlock(source);

    void* target = nullptr;
    const int16_t r = LMR_Convert_Memory(source, &target, nullptr);
    switch (r) {
        case LMR_OK: {
            const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(target));
            if (p == nullptr || p[0] != 'B' || p[1] != 'M' || Le32(p + 2) > GlobalSize(target))
                std::abort();
            GlobalUnlock(target);
            GlobalFree(target);
            break;
        }
        case LMR_ERR_CONVERT_FAILED:
        case LMR_ERR_COUNT_FAILED:
        case LMR_ERR_ALLOC:
            if (target != nullptr) std::abort();
            break;
        default:
            std::abort();
    }
    if ((GlobalFlags(source) & GMEM_LOCKCOUNT) != 0) std::abort();
    GlobalFree(source);
    return 0;
}
