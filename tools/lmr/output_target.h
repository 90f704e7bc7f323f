// Where an output goes, as Unix tools treat it: "-" is standard output (and
// then every message goes to standard error), a symbolic link is followed to
// the file it leads to, and a name whose extension says another format is
// refused before anything is written.
#pragma once
#include <string>

namespace lmr_cli {

// "-", or a name of the file or pipe that standard output already goes to.
bool NamesStandardOutput(const std::string& target);

// From here on standard output carries data only: what would be printed there
// goes to standard error. Safe to call more than once.
void ClaimStandardOutput();

// A new file in the system's temporary folder for an output bound for
// standard output; SendToStandardOutput copies it there and removes it.
std::string StandardOutputStaging();
// False with the reason.
bool SendToStandardOutput(const std::string& staged, std::string& why);
// Writes bytes to standard output (claimed first); false with the reason.
bool WriteStandardOutput(const void* data, size_t size, std::string& why);

// The path the output really lands at: every symbolic link at the end of
// `path` followed, a dangling one too, so that the new file is made beside
// the file the link leads to and the link stays. Other paths as they are.
std::string FollowLinks(const std::string& path);

// What kinds of output a command writes.
enum class OutputKind { Jpeg, Bitmap };
// Empty when `path` may receive `kind`; otherwise why not ("out.png names a
// PNG picture, but this writes a Windows bitmap (.bmp)"). A name without an
// extension, or with one that names no picture format, is taken as it is.
std::string ForeignExtension(const std::string& path, OutputKind kind);

}  // namespace lmr_cli
