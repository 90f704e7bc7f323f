#include "return_code_names.h"

#include <cstdio>

#include "lumora/cause.h"
#include "lumora/lumora.h"
#include "progress_bar.h"

namespace lmr_cli {

const char* ReturnCodeName(int16_t code) {
    switch (code) {
#define LMR_NAME(c) \
    case c:         \
        return #c;
        LMR_NAME(LMR_OK)
        LMR_NAME(LMR_ERR_COUNT_UNREADABLE)
        LMR_NAME(LMR_ERR_NO_RESPONSE)
        LMR_NAME(LMR_ERR_BAD_PICTURE)
        LMR_NAME(LMR_ERR_NOT_OPEN)
        LMR_NAME(LMR_ERR_OPEN_FAILED)
        LMR_NAME(LMR_ERR_TAKE_FAILED)
        LMR_NAME(LMR_ERR_ERASE_FAILED)
        LMR_NAME(LMR_ERR_GET_SETTING2)
        LMR_NAME(LMR_ERR_SET_SETTING2)
        LMR_NAME(LMR_ERR_GET_SETTING22)
        LMR_NAME(LMR_ERR_SET_SETTING22)
        LMR_NAME(LMR_ERR_SET_SETTING1)
        LMR_NAME(LMR_ERR_SET_SETTING33)
        LMR_NAME(LMR_ERR_SET_SETTING3)
        LMR_NAME(LMR_ERR_SET_SETTING7)
        LMR_NAME(LMR_ERR_SET_SETTING6)
        LMR_NAME(LMR_ERR_GET_SETTING26)
        LMR_NAME(LMR_ERR_GET_CAMERA_TYPE)
        LMR_NAME(LMR_ERR_DOWNLOAD_FAILED)
        LMR_NAME(LMR_ERR_CONVERT_FAILED)
        LMR_NAME(LMR_ERR_UPLOAD_FAILED)
        LMR_NAME(LMR_ERR_LCD_MODE)
        LMR_NAME(LMR_ERR_GET_SETTING71)
        LMR_NAME(LMR_ERR_SET_SETTING71)
        LMR_NAME(LMR_ERR_FILE_OPEN)
        LMR_NAME(LMR_ERR_ROTATE_TARGET)
        LMR_NAME(LMR_ERR_FILE_INFO)
        LMR_NAME(LMR_ERR_ROTATE_FAILED)
        LMR_NAME(LMR_ERR_NULL_ARGUMENT)
        LMR_NAME(LMR_ERR_NO_ROOM)
        LMR_NAME(LMR_ERR_ALLOC)
        LMR_NAME(LMR_ERR_LOCK)
        LMR_NAME(LMR_ERR_PROTECT_FAILED)
        LMR_NAME(LMR_ERR_BAD_STRUCT)
        LMR_NAME(LMR_ERR_PICTURE_INFO)
        LMR_NAME(LMR_ERR_COUNT_FAILED)
#undef LMR_NAME
        default:
            return "LMR_UNKNOWN";
    }
}

std::string DescribeCode(int16_t code) {
    return std::string(ReturnCodeName(code)) + " (" + std::to_string(code) + ")";
}

std::string LastCause() {
    char text[512];
    const int n = lmr_failure_cause(text, sizeof text);
    if (n <= 0) return std::string();
    return text;
}

void ReportFailure(const std::string& what, int16_t code) {
    ReportFailure(what, code, LastCause());
}

std::string FailureText(const std::string& what, int16_t code, const std::string& cause) {
    if (cause.empty()) return what + ": " + DescribeCode(code);
    return what + ": " + cause + " (" + ReturnCodeName(code) + ", " + std::to_string(code) + ")";
}

void ReportFailure(const std::string& what, int16_t code, const std::string& cause) {
    EndProgressLine();
    std::fprintf(stderr, "lmr: %s\n", FailureText(what, code, cause).c_str());
}

void ReportProblem(const std::string& what, const std::string& why) {
    EndProgressLine();
    std::fprintf(stderr, "lmr: %s: %s\n", what.c_str(), why.c_str());
}

std::string LibraryLine(LibraryLineReader read, const std::string& file) {
    std::string line;
    const int length = read(nullptr, 0);
    if (length > 0) {
        line.resize(static_cast<size_t>(length) + 1);
        read(line.data(), length + 1);
        line.resize(static_cast<size_t>(length));
    }
    const std::string prefix = file + ": ";
    if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
    return line;
}

bool ReportNote(LibraryLineReader read, const std::string& doing, const std::string& file) {
    const std::string note = LibraryLine(read, file);
    if (note.empty()) return false;
    std::fprintf(stderr, "lmr: %s %s: %s\n", doing.c_str(), file.c_str(), note.c_str());
    return true;
}

void ReportFailureWithCause(const std::string& doing, const std::string& file, int16_t code) {
    const std::string cause = LibraryLine(lmr_failure_cause, file);
    if (cause.empty()) {
        ReportFailure(doing + " " + file, code);
        return;
    }
    std::fprintf(stderr, "lmr: %s %s: %s (%s, %d)\n", doing.c_str(), file.c_str(), cause.c_str(),
                 ReturnCodeName(code), code);
}

}  // namespace lmr_cli
