// How downloaded pictures are named: the --filename pattern of get, get-all
// and sync, which the gallery follows too.
#pragma once
#include <string>

#include "lumora/lumora.h"

namespace lmr_cli {

// False with the reason for a pattern with an unknown field or no file name.
bool ValidPattern(const std::string& pattern, std::string& why);
// A text from the camera made safe as one part of a file name.
std::string SafePart(const std::string& text);
// The pattern's fields filled in: %n number (0001), %N number, %i id, %k
// pict or thumb, %Y %m %d %H %M %S the picture's time (info may be null).
std::string ExpandPattern(const std::string& pattern, int picture, bool thumbnail,
                          const tagPICTUREINFO* info);
std::string Join(const std::string& dir, const std::string& name);
std::string ParentOf(const std::string& path);

}  // namespace lmr_cli
