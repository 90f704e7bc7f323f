// Names of the library's return codes, for messages.
#pragma once
#include <cstdint>
#include <string>

#include "lumora/lumora.h"

namespace lmr_cli {

// "LMR_ERR_NOT_OPEN" for -12; "LMR_UNKNOWN" for a value outside the table.
const char* ReturnCodeName(int16_t code);

// What a code means in a photographer's words, for a failure whose cause
// the library did not give: "the camera did not report setting26".
const char* CodeMeaning(int16_t code);

// "LMR_ERR_NOT_OPEN (-12)".
std::string DescribeCode(int16_t code);

// Prints the failure of the last library call to stderr: "lmr: <what>:
// <cause> (LMR_ERR_NAME, -13)", with the code's meaning when the library
// did not say why.
void ReportFailure(const std::string& what, int16_t code);
// The same with the cause given (empty: the code's meaning).
void ReportFailure(const std::string& what, int16_t code, const std::string& cause);
// That line's words, without "lmr: " and the newline.
std::string FailureText(const std::string& what, int16_t code, const std::string& cause);
// The cause of the last failed library call; empty when it gave none.
std::string LastCause();
// A failure found by lmr itself: "lmr: <what>: <why>".
void ReportProblem(const std::string& what, const std::string& why);

// Prints "lmr: <doing> <file>: <why> (LMR_ERR_NAME, -35)" with the cause the
// library kept for the call that just failed (without the file name it
// starts with, which the line already gives), or ReportFailure's line when
// it kept none.
void ReportFailureWithCause(const std::string& doing, const std::string& file, int16_t code);

// A line the library keeps for the last call (lmr_failure_cause,
// lmr_conversion_warning, lmr_rotate_warning), read whole, without the name
// of `file` it may start with; empty when it kept none.
using LibraryLineReader = int(LMR_CALL*)(char* text, int size);
std::string LibraryLine(LibraryLineReader read, const std::string& file);

// Prints "lmr: <doing> <file>: <note>" with the note the library kept for
// the call on file that just succeeded; false when it kept none.
bool ReportNote(LibraryLineReader read, const std::string& doing, const std::string& file);

}  // namespace lmr_cli
