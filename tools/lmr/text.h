// Texts for people and scripts: the camera's 8-bit texts as UTF-8, dates of
// the camera's clock in ISO 8601, exposure times with their unit.
#pragma once
#include <cstdint>
#include <string>

namespace lmr_cli {

// The camera's texts are 8-bit ISO 8859-1 (Latin-1): each byte is the code
// point of the same value. Stops at the first NUL within `size` bytes.
std::string CameraText(const char* field, size_t size);
// The other way, for texts sent to the camera: false when the text holds a
// character outside Latin-1 or is not UTF-8.
bool ToCameraText(const std::string& utf8, std::string& out);
// Valid UTF-8 as it stands; otherwise every byte read as Latin-1 (so a file
// name in another 8-bit encoding still prints as valid UTF-8).
std::string AsUtf8(const std::string& bytes);

// lTimeDate counts seconds from 1970-01-01 00:00:00 on the camera's own
// clock, which knows no time zone: "2010-01-01T09:00:00"; empty for 0.
std::string CameraDate(int32_t timeDate);
// The same moment read as the computer's local time, for file times.
int64_t CameraTimeAsLocal(int32_t timeDate);
// The system's text for an error number as the library words it: "no such
// file or directory".
std::string OsErrorText(int err);

// Shutter holds the exposure time's denominator: 60 is "1/60 s".
std::string ExposureText(int32_t shutter);

}  // namespace lmr_cli
