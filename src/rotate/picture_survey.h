// A quick look at a picture's marker segments before the engine runs: what
// its frame is (for the reason of a refusal) and how its EXIF block says it is
// to be shown.
#pragma once

#include <cstdint>

#include "io/byte_streams.h"

struct PictureSurvey {
    bool bJpeg = false;    // begins with SOI
    int nFrameMarker = 0;  // the first SOFn code, 0 when none was reached
    int nPrecision = 0;    // sample precision of that frame
    int nComponents = 0;   // its component count
    bool bScan = false;    // a scan header was reached
    bool bExif = false;    // holds an EXIF block
    bool bXmp = false;     // holds an XMP block
    // The first EXIF block's Orientation tag; without an EXIF block, the first
    // XMP block's; 0 without one.
    int nOrientation = 0;
};

// Reads from the start of input up to its first scan; what cannot be read
// stays 0. The stream's position is left anywhere.
PictureSurvey SurveyPicture(CInputStream* input);
