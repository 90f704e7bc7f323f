/*
 * Turns the library's return codes into names and plain words, and prints failure and note lines
 * on stderr. A failure line joins what was being done, a cause, and the code's name and number.
 * The cause is the text the library kept or, when that is empty, the general meaning of the code.
 * The library keeps these texts for its last call, so they have to be read before another call is
 * made.
 */
#include "return_code_names.h"

#include <cstdio>

#include "lumora/cause.h"
#include "lumora/lumora.h"
#include "progress_bar.h"

namespace lmr_cli {

// The result is a string literal, so callers may keep the pointer and must not free it.
const char* ReturnCodeName(int16_t code) {
    switch (code) {
// One token gives both the case label and the text, so a name cannot drift from its constant. The
// # operator takes the token as written, so the name comes out even where the constant is itself a
// macro. Two constants of equal value would not compile here, as duplicate cases.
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
            // The number is lost here; DescribeCode and FailureText print it beside the name, so
            // an unlisted code can still be told apart.
            return "LMR_UNKNOWN";
    }
}

// Meant for failures only: LMR_OK has no case and would come out as "an unknown failure". A code
// added to the table in ReturnCodeName needs its own case here too, or its failures fall to that
// same text.
const char* CodeMeaning(int16_t code) {
    switch (code) {
        case LMR_ERR_COUNT_UNREADABLE:
        case LMR_ERR_COUNT_FAILED:
            return "the camera did not report its picture count";
        case LMR_ERR_NO_RESPONSE:
            return "the camera does not answer";
        case LMR_ERR_BAD_PICTURE:
            return "no such picture";
        case LMR_ERR_NOT_OPEN:
            return "the camera is not connected";
        case LMR_ERR_OPEN_FAILED:
            return "no camera could be reached";
        case LMR_ERR_TAKE_FAILED:
            return "the camera did not take the picture";
        case LMR_ERR_ERASE_FAILED:
            return "the camera did not erase the picture";
        case LMR_ERR_GET_SETTING2:
            return "the camera did not report setting2";
        case LMR_ERR_SET_SETTING2:
            return "the camera did not take setting2";
        case LMR_ERR_GET_SETTING22:
            return "the camera did not report setting22";
        case LMR_ERR_SET_SETTING22:
            return "the camera did not take setting22";
        case LMR_ERR_SET_SETTING1:
            return "the camera did not take setting1";
        case LMR_ERR_SET_SETTING33:
            return "the camera did not take setting33";
        case LMR_ERR_SET_SETTING3:
            return "the camera did not take setting3";
        case LMR_ERR_SET_SETTING7:
            return "the camera did not take setting7";
        case LMR_ERR_SET_SETTING6:
            return "the camera did not take setting6";
        case LMR_ERR_GET_SETTING26:
            return "the camera did not report setting26";
        case LMR_ERR_GET_CAMERA_TYPE:
            return "the camera did not report its type";
        case LMR_ERR_DOWNLOAD_FAILED:
            return "the download failed";
        case LMR_ERR_CONVERT_FAILED:
            return "the conversion failed";
        case LMR_ERR_UPLOAD_FAILED:
            return "the upload failed";
        case LMR_ERR_LCD_MODE:
            return "the camera did not switch its LCD mode";
        case LMR_ERR_GET_SETTING71:
            return "the camera did not report setting71";
        case LMR_ERR_SET_SETTING71:
            return "the camera did not take setting71";
        case LMR_ERR_FILE_OPEN:
            return "the file cannot be opened";
        case LMR_ERR_ROTATE_TARGET:
            return "the turned picture cannot be written";
        case LMR_ERR_FILE_INFO:
            return "the file holds no picture information from a camera";
        case LMR_ERR_ROTATE_FAILED:
            return "the picture cannot be turned";
        case LMR_ERR_NULL_ARGUMENT:
            return "a required argument is missing";
        case LMR_ERR_NO_ROOM:
            return "the camera has no room for another picture";
        case LMR_ERR_ALLOC:
            return "not enough memory";
        case LMR_ERR_LOCK:
            return "the memory block cannot be locked";
        case LMR_ERR_PROTECT_FAILED:
            return "the camera did not change the picture's protection";
        case LMR_ERR_BAD_STRUCT:
            return "a record is missing or of the wrong size";
        case LMR_ERR_PICTURE_INFO:
            return "the picture information from the camera cannot be read";
        default:
            return "an unknown failure";
    }
}

std::string DescribeCode(int16_t code) {
    return std::string(ReturnCodeName(code)) + " (" + std::to_string(code) + ")";
}

std::string LastCause() {
    char text[512];
    const int n = lmr_failure_cause(text, sizeof text);
    // Zero or a negative result counts as no cause, and the buffer, which is not initialised, is
    // then left unread.
    if (n <= 0) return std::string();
    return text;
}

void ReportFailure(const std::string& what, int16_t code) {
    // The cause is fetched while this call's arguments are built, thus before anything is printed.
    // An empty one is passed on as it is, and FailureText puts the code's meaning in its place.
    ReportFailure(what, code, LastCause());
}

// For example, "get" with LMR_ERR_NOT_OPEN (-12) and no cause gives "get: the camera is not
// connected (LMR_ERR_NOT_OPEN, -12)"; with the cause "port closed" those words replace the
// meaning.
std::string FailureText(const std::string& what, int16_t code, const std::string& cause) {
    // A failure whose cause the library did not give: what its code means.
    return what + ": " + (cause.empty() ? std::string(CodeMeaning(code)) : cause) + " (" +
           ReturnCodeName(code) + ", " + std::to_string(code) + ")";
}

void ReportFailure(const std::string& what, int16_t code, const std::string& cause) {
    // Has to come before the print: the progress line is drawn on stderr too, and the message
    // would otherwise run on from its end.
    EndProgressLine();
    std::fprintf(stderr, "lmr: %s\n", FailureText(what, code, cause).c_str());
}

void ReportProblem(const std::string& what, const std::string& why) {
    EndProgressLine();
    std::fprintf(stderr, "lmr: %s: %s\n", what.c_str(), why.c_str());
}

std::string LibraryLine(LibraryLineReader read, const std::string& file) {
    std::string line;
    // The first call passes no buffer and only asks for the length; the second fetches the text.
    // Nothing else may call the library in between, or the length could belong to another text.
    const int length = read(nullptr, 0);
    if (length > 0) {
        // One byte more than the length, for the terminating NUL, which the second resize cuts off
        // again: a length of 5 gives a buffer of 6 and a string of 5.
        line.resize(static_cast<size_t>(length) + 1);
        read(line.data(), length + 1);
        line.resize(static_cast<size_t>(length));
    }
    const std::string prefix = file + ": ";
    // Removes the file name only at the very start: with file "a.jpg", "a.jpg: not a picture"
    // becomes "not a picture". A line shorter than the prefix, or an empty one, simply compares
    // unequal and stays as it is.
    if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
    return line;
}

bool ReportNote(LibraryLineReader read, const std::string& doing, const std::string& file) {
    const std::string note = LibraryLine(read, file);
    // False tells the caller that nothing was printed; it does not mean that reading the note
    // failed.
    if (note.empty()) return false;
    std::fprintf(stderr, "lmr: %s %s: %s\n", doing.c_str(), file.c_str(), note.c_str());
    return true;
}

void ReportFailureWithCause(const std::string& doing, const std::string& file, int16_t code) {
    const std::string cause = LibraryLine(lmr_failure_cause, file);
    if (cause.empty()) {
        // This overload asks the library for the cause once more, through LastCause, and falls
        // back to the code's meaning when there is none.
        ReportFailure(doing + " " + file, code);
        return;
    }
    std::fprintf(stderr, "lmr: %s %s: %s (%s, %d)\n", doing.c_str(), file.c_str(), cause.c_str(),
                 ReturnCodeName(code), code);
}

}  // namespace lmr_cli
