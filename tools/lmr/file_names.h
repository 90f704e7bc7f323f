// File names made from the camera's texts and the user's patterns, the same
// way for every command: a name never leaves the folder it is made for.
#pragma once
#include <string>

namespace lmr_cli {

// A text (the camera's picture id) as one part of a file name: separators,
// control characters, characters that some systems refuse in names (<>:"|?*)
// and bytes that are not UTF-8 become '_'; leading dots and spaces and
// trailing dots and spaces go; an empty result is "unnamed".
std::string SafeNamePart(const std::string& text);

// A name made from a pattern, relative to the folder it is for: absolute
// beginnings (/, \, C:) and "." parts are dropped, and a ".." part becomes
// "_", so that the result stays inside the folder.
std::string InsideFolder(const std::string& name);

// False with the reason for a --filename pattern that names a way out of its
// folder ("..") or another format than JPEG.
bool CheckNamePattern(const std::string& pattern, std::string& why);

// A text for a terminal: control characters shown as \xNN, the rest as it is.
std::string Shown(const std::string& text);

}  // namespace lmr_cli
