// Shows a tagPICTUREINFO as text lines or as a JSON object.
#pragma once
#include <string>

#include "json_writer.h"
#include "lumora/lumora.h"

namespace lmr_cli {

tagPICTUREINFO EmptyPictureInfo();  // cleared, nSize 72
void PrintPictureInfo(const tagPICTUREINFO& info, const std::string& indent);
void WritePictureInfoJson(JsonWriter& json, const tagPICTUREINFO& info);
// "1280 x 960, 300 dpi, rotated 90"
std::string PictureInfoSummary(const tagPICTUREINFO& info);

}  // namespace lmr_cli
