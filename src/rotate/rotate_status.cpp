#include "rotate/rotate_status.h"

#include <string>

#include "engine/ljt_engine.h"

using lmr::Fault;
using lmr::Status;

namespace {

Status FrameRefusal(const PictureSurvey& survey) {
    switch (survey.nFrameMarker) {
        case 0xC3:
            return Status::Fail(Fault::Unsupported, "lossless JPEG is not supported");
        case 0xC5:
        case 0xC6:
        case 0xC7:
        case 0xCB:
        case 0xCD:
        case 0xCE:
        case 0xCF:
            return Status::Fail(Fault::Unsupported, "hierarchical JPEG is not supported");
        default:
            return Status::Fail(Fault::Unsupported, "this kind of JPEG frame is not supported");
    }
}

}  // namespace

Status EngineFailure(int ljtResult, const PictureSurvey& survey, const char* problem) {
    // The general reasons name what was found where the engine said.
    const std::string found = problem != nullptr && *problem ? std::string(": ") + problem : "";
    switch (ljtResult) {
        case LJT_OK:
            return Status::Ok();
        case LJT_ERR_NOMEM:
            return Status::Fail(Fault::NoMemory, "not enough memory");
        case LJT_ERR_BAD_OFFSET:
            return Status::Fail(Fault::Os, "the file cannot be read from its start");
        case LJT_ERR_NOT_JPEG:
            return Status::Fail(Fault::Corrupt, "not a JPEG file");
        case LJT_ERR_NOT_BASELINE:
            return FrameRefusal(survey);
        case LJT_ERR_UNSUPPORTED:
            if (!found.empty())
                return Status::Fail(Fault::Unsupported,
                                    "the file uses a JPEG feature that is not supported" + found);
            return Status::Fail(Fault::Unsupported,
                                "the file uses a JPEG marker that is not supported");
        case LJT_ERR_PRECISION:
            return Status::Fail(Fault::Unsupported,
                                (survey.nPrecision > 0 ? std::to_string(survey.nPrecision)
                                                       : std::string("other than 8")) +
                                    "-bit samples are not supported");
        case LJT_ERR_NUM_PLANES:
            return Status::Fail(Fault::Unsupported, "pictures with " +
                                                        std::to_string(survey.nComponents) +
                                                        " colour components are not supported");
        case LJT_ERR_MULTI_SCAN:
            return Status::Fail(Fault::Unsupported,
                                "pictures in several scans are not supported" + found);
        case LJT_ERR_NEEDS_PADDING:
            return Status::Fail(Fault::Unsupported,
                                "the picture's size is not a whole number of MCUs" + found);
        case LJT_ERR_HUFF_HOLES:
            return Status::Fail(Fault::Unsupported,
                                "Huffman tables that lack codes are not supported" + found);
        case LJT_ERR_CORRUPT:
            if (!found.empty())
                return Status::Fail(Fault::Corrupt, "the JPEG headers are damaged" + found);
            // Past the headers, the count of MCUs that the data cannot hold.
            if (survey.bScan)
                return Status::Fail(Fault::Corrupt, "the picture data is damaged or ends early");
            return Status::Fail(Fault::Corrupt, "the JPEG headers are damaged");
        case LJT_ERR_PARSE:
        case LJT_ERR_DUPLICATE_MARKER:
            return Status::Fail(Fault::Corrupt, "the JPEG headers are damaged" + found);
        case LJT_ERR_DATA_ENDS_EARLY:
            return Status::Fail(Fault::Truncated, "the picture data ends early" + found);
        case LJT_ERR_RESTART:
        case LJT_ERR_HUFFMAN:
        case LJT_ERR_EXTRA_DATA:
            return Status::Fail(Fault::Corrupt, "the picture data is damaged" + found);
        case LJT_ERR_BAD_SOURCE:
            return Status::Fail(Fault::Corrupt, "the file holds no picture data");
        case LJT_ERR_CALLBACK:
            return Status::Fail(Fault::Cancelled, "cancelled");
        case LJT_ERR_RATE_CONTROL:
            return Status::Fail(Fault::Unsupported, "the thumbnail cannot be made to fit");
        default:
            return Status::Fail(Fault::Internal,
                                std::string("engine: ") + ljt_result_text(ljtResult));
    }
}

void NoteForCaller(const std::string& note) {
    const Status& last = lmr::LastWarning();
    lmr::SetLastWarning(
        Status::Fail(Fault::Unsupported, last.ok() ? note : last.reason() + "; " + note));
}

namespace {
thread_local bool tRecoded = false;
}  // namespace

void NoteRecoded() {
    tRecoded = true;
    NoteForCaller(
        "the picture is re-coded, as its size is not a whole number of MCUs: the partial edge "
        "blocks come to the left or top");
}
bool LastTurnRecoded() {
    return tRecoded;
}
void ClearTurnNotes() {
    tRecoded = false;
    lmr::ClearLastWarning();
}
