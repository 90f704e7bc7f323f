#include "convert/jpeg_decompression.h"

// clang-format off
#include <jerror.h>
// clang-format on

CJpegDecompression::CJpegDecompression(bool bStopAtWarning) : m_bStopAtWarning(bStopAtWarning) {
    m_info.err = jpeg_std_error(&m_err);
    m_err.error_exit = &ErrorExit;
    m_err.emit_message = &EmitMessage;
    m_err.output_message = &OutputMessage;
    // Set before creation (which keeps it) so that the error hook finds us
    // even when creating fails.
    m_info.client_data = this;
}

CJpegDecompression::~CJpegDecompression() {
    Destroy();
}

bool CJpegDecompression::Create() {
    Destroy();
    m_bEnded = false;
    m_nWarnings = 0;
    m_errorText.clear();
    m_firstWarning.clear();
    if (!Run([this] {
            jpeg_CreateDecompress(&m_info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
        }))
        return false;
    m_info.client_data = this;
    m_bCreated = true;
    return true;
}

void CJpegDecompression::Destroy() {
    if (!m_bCreated) return;
    jpeg_destroy_decompress(&m_info);
    m_bCreated = false;
}

CJpegDecompression* CJpegDecompression::From(j_common_ptr info) {
    return static_cast<CJpegDecompression*>(info->client_data);
}

CJpegDecompression* CJpegDecompression::From(j_decompress_ptr info) {
    return static_cast<CJpegDecompression*>(info->client_data);
}

void CJpegDecompression::Abort() {
    std::longjmp(m_jump, 1);
}

void CJpegDecompression::ErrorExit(j_common_ptr info) {
    CJpegDecompression* self = From(info);
    if (info->err->msg_code == JERR_TOO_LITTLE_DATA) {
        self->m_bTooLittleData = true;
        self->m_errorText.clear();
    } else {
        char text[JMSG_LENGTH_MAX] = {};
        (*info->err->format_message)(info, text);
        self->m_errorText = text;
    }
    self->Abort();
}

// Warnings about damaged data (a picture that ends early, stray bytes) are
// kept for the caller instead of going to stderr; the first one says what it
// was.
void CJpegDecompression::OutputMessage(j_common_ptr info) {
    CJpegDecompression* self = From(info);
    if (self == nullptr || !self->m_firstWarning.empty()) return;
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    self->m_firstWarning = text;
}

void CJpegDecompression::EmitMessage(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    CJpegDecompression* self = From(info);
    if (self == nullptr) return;
    if (self->m_bStopAtWarning) {
        char text[JMSG_LENGTH_MAX] = {};
        (*info->err->format_message)(info, text);
        self->m_errorText = text;
        self->Abort();
    }
    ++self->m_nWarnings;
    OutputMessage(info);
}
