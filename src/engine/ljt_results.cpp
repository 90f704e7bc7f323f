// Description texts of the engine's result codes, indexed by code, and what
// a failed open found.
#include <cstdarg>
#include <cstdio>

#include "engine/ljt_engine.h"
#include "engine/ljt_internal.h"

namespace {

const char* const kResultTexts[LJT_RESULT_COUNT] = {
    "OK",
    "Out of memory",
    "Bad offset",
    "Parsing error",
    "Not a jpeg file",
    "Not baseline jpeg",
    "Unsupported feature in jpeg file",
    "Duplicate marker found",
    "Bad sample precision",
    "Corrupt data",
    "Bad num planes",
    "Multi-scan jpeg unsupported",
    "Dimensions need padding",
    "Mismatched restart-count",
    "Huffman decoding error",
    "Bad opcode",
    "Bad jpeg source",
    "Callback failed",
    "Huffman table has holes",
    "Rate control failed",
    "The picture data ends early",
    "Extraneous data before marker",
};

}  // namespace

const char* ljt_result_text(int code) {
    if (code < 0 || code >= LJT_RESULT_COUNT) return "Unknown";
    return kResultTexts[code];
}

namespace ljt_detail {

int Refuse(LjtContext* ctx, int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(ctx->problem, sizeof ctx->problem, format, args);
    va_end(args);
    return code;
}

}  // namespace ljt_detail
