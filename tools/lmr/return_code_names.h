// Names of the library's return codes, for messages.
#pragma once
#include <cstdint>
#include <string>

namespace lmr_cli {

// "LMR_ERR_NOT_OPEN" for -12; "LMR_UNKNOWN" for a value outside the table.
const char* ReturnCodeName(int16_t code);

// "LMR_ERR_NOT_OPEN (-12)".
std::string DescribeCode(int16_t code);

// Prints "lmr: <what>: LMR_ERR_NAME (-12)" to stderr.
void ReportFailure(const std::string& what, int16_t code);

}  // namespace lmr_cli
