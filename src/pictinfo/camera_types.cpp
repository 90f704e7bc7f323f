#include "pictinfo/camera_types.h"

#include <cstring>

namespace {

struct CameraTypeRow {
    const char* szCode;
    int nCompare;
    int nType;
};

// Searched in this order; the first row whose code the text begins with wins.
constexpr CameraTypeRow kCameraTypes[] = {
    {"QA70", 4, LMR_CAMTYPE_QA70}, {"QA64", 4, LMR_CAMTYPE_QA64},
    {"QA48", 4, LMR_CAMTYPE_QA48}, {"FUPLOAD", 7, LMR_CAMTYPE_FUPLOAD},
    {"QA31", 4, LMR_CAMTYPE_QA31}, {"QA27", 4, LMR_CAMTYPE_QA27},
    {"QA9 ", 4, LMR_CAMTYPE_QA9},  {"QA57", 4, LMR_CAMTYPE_QA57},
};

}  // namespace

int GetCameraType(const char* text) {
    if (text == nullptr) return LMR_CAMTYPE_UNKNOWN;
    // A terminated copy of at most 64 characters, so an unterminated text
    // from a register or a block is never read past that.
    char szCopy[65];
    size_t n = 0;
    while (n < 64 && text[n] != '\0') {
        szCopy[n] = text[n];
        ++n;
    }
    szCopy[n] = '\0';
    for (const CameraTypeRow& row : kCameraTypes) {
        if (std::strncmp(szCopy, row.szCode, static_cast<size_t>(row.nCompare)) == 0)
            return row.nType;
    }
    return LMR_CAMTYPE_UNKNOWN;
}
