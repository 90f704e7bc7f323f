// The engine's result codes: for each, its fixed description and the reason
// a caller gives in the system's words; and what a failed open found.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "engine/ljt_engine.h"
#include "engine/ljt_internal.h"

using lmr::Fault;
using lmr::Status;

namespace {

// How the reason of a code takes what the engine found (LjtContext::problem).
enum class Found : uint8_t {
    Ignored,   // the reason says it all
    Appended,  // ": <found>" follows the reason
    Replaces,  // a reason of its own when something was found
};

struct ResultEntry {
    const char* text;    // the fixed description
    Fault fault;         // the kind of failure
    const char* reason;  // in the system's words
    Found found;
    const char* withFound;  // Found::Replaces: the reason when something was found
};

const ResultEntry kResults[LJT_RESULT_COUNT] = {
    {"OK", Fault::None, "", Found::Ignored, nullptr},
    {"Out of memory", Fault::NoMemory, "not enough memory", Found::Ignored, nullptr},
    {"Bad offset", Fault::Os, "the file cannot be read from its start", Found::Ignored, nullptr},
    {"Parsing error", Fault::Corrupt, "the JPEG headers are damaged", Found::Appended, nullptr},
    {"Not a jpeg file", Fault::Corrupt, "not a JPEG file", Found::Ignored, nullptr},
    // The reason names the kind of frame (FrameReason).
    {"Not baseline jpeg", Fault::Unsupported, "", Found::Ignored, nullptr},
    {"Unsupported feature in jpeg file", Fault::Unsupported,
     "the file uses a JPEG marker that is not supported", Found::Replaces,
     "the file uses a JPEG feature that is not supported"},
    {"Duplicate marker found", Fault::Corrupt, "the JPEG headers are damaged", Found::Appended,
     nullptr},
    // The reasons name the number found (NumberReason).
    {"Bad sample precision", Fault::Unsupported, "", Found::Ignored, nullptr},
    // Without a finding, past the headers: the count of MCUs the data cannot hold.
    {"Corrupt data", Fault::Corrupt, "the picture data is damaged or ends early", Found::Replaces,
     "the JPEG headers are damaged"},
    {"Bad num planes", Fault::Unsupported, "", Found::Ignored, nullptr},
    {"Multi-scan jpeg unsupported", Fault::Unsupported,
     "pictures in several scans are not supported", Found::Appended, nullptr},
    {"Dimensions need padding", Fault::Unsupported,
     "the picture's size is not a whole number of MCUs", Found::Appended, nullptr},
    {"Mismatched restart-count", Fault::Corrupt, "the picture data is damaged", Found::Appended,
     nullptr},
    {"Huffman decoding error", Fault::Corrupt, "the picture data is damaged", Found::Appended,
     nullptr},
    {"Bad opcode", Fault::Internal, "engine: Bad opcode", Found::Ignored, nullptr},
    {"Bad jpeg source", Fault::Corrupt, "the file holds no picture data", Found::Ignored, nullptr},
    {"Callback failed", Fault::Cancelled, "cancelled", Found::Ignored, nullptr},
    {"Huffman table has holes", Fault::Unsupported,
     "Huffman tables that lack codes are not supported", Found::Appended, nullptr},
    {"Rate control failed", Fault::Unsupported, "the thumbnail cannot be made to fit",
     Found::Ignored, nullptr},
    {"The picture data ends early", Fault::Truncated, "the picture data ends early",
     Found::Appended, nullptr},
    {"Extraneous data before marker", Fault::Corrupt, "the picture data is damaged",
     Found::Appended, nullptr},
};

std::string FrameReason(int marker) {
    if (ljt_detail::IsLosslessFrame(marker)) return "lossless JPEG is not supported";
    if (ljt_detail::IsHierarchicalFrame(marker)) return "hierarchical JPEG is not supported";
    return "this kind of JPEG frame is not supported";
}

}  // namespace

const char* ljt_result_text(int code) {
    if (code < 0 || code >= LJT_RESULT_COUNT) return "Unknown";
    return kResults[code].text;
}

Status ljt_failure(int code, const LjtContext* ctx) {
    if (code == LJT_OK) return Status::Ok();
    if (code < 0 || code >= LJT_RESULT_COUNT)
        return Status::Fail(Fault::Internal, std::string("engine: ") + ljt_result_text(code));
    const ResultEntry& entry = kResults[code];
    const int found = ctx != nullptr ? ctx->found : 0;
    switch (code) {
        case LJT_ERR_NOT_BASELINE:
            return Status::Fail(entry.fault, FrameReason(found));
        case LJT_ERR_PRECISION:
            return Status::Fail(entry.fault,
                                (found > 0 ? std::to_string(found) : std::string("other than 8")) +
                                    "-bit samples are not supported");
        case LJT_ERR_NUM_PLANES:
            return Status::Fail(entry.fault, "pictures with " + std::to_string(found) +
                                                 " colour components are not supported");
        default:
            break;
    }
    const char* problem = ctx != nullptr ? ctx->problem : "";
    const bool hasProblem = problem[0] != '\0';
    switch (entry.found) {
        case Found::Appended:
            return Status::Fail(entry.fault, hasProblem ? std::string(entry.reason) + ": " + problem
                                                        : std::string(entry.reason));
        case Found::Replaces:
            // Without an open context the reason is the one of a finding.
            if (ctx == nullptr && code == LJT_ERR_CORRUPT)
                return Status::Fail(entry.fault, entry.withFound);
            if (hasProblem)
                return Status::Fail(entry.fault, std::string(entry.withFound) + ": " + problem);
            return Status::Fail(entry.fault, entry.reason);
        case Found::Ignored:
            break;
    }
    return Status::Fail(entry.fault, entry.reason);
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
