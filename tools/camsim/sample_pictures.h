// Pictures the camera makes itself: generated scenes compressed with
// libjpeg and dressed the way the camera stores them (JFIF header, JFXX
// thumbnail, picture-information block), plus the thumbnail object that the
// camera sends for a picture, which carries the same block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "camsim/jpeg_codec.h"
#include "camsim/picture_info_block.h"

namespace lmr::camsim {

struct CameraPicture {
    std::vector<uint8_t> picture;    // the complete JPEG file image
    std::vector<uint8_t> thumbnail;  // SOI, the information block, the thumbnail's tables and scan
};

struct SamplePictureSpec {
    int nWidth = 640;
    int nHeight = 480;
    int nQuality = 85;
    uint32_t nSeed = 1;
    int nNoise = 0;  // amplitude of fine grain; makes a picture larger
    int nDpi = 300;
    InfoForm eForm = InfoForm::kFixed;
    PictureInfoFields info;  // ImageSize, PicLen and ThmLen are filled in
};

// The embedded thumbnail segment is padded to this length when the
// thumbnail fits (the camera writes a fixed-size JFXX segment).
constexpr int kJfxxSegmentLength = 3978;

// Type number of a camera-type text: its first characters matched against
// QA70 19, QA64 18, QA48 17, FUPLOAD 16, QA31 12, QA27 8, "QA9 " 4, QA57 256;
// 0 for any other text.
int CameraTypeNumber(const std::string& text);

// Thumbnail size for a camera type: 160 x 120 for QA70, else 80 x 60
// (exchanged for a picture taller than wide).
void ThumbnailSizeFor(const std::string& cameraType, int width, int height, int* thumbWidth,
                      int* thumbHeight);

// Pixel size for a camera type and Resolution value; 0 x 0 when the type
// does not take that resolution.
void ImageSizeFor(const std::string& cameraType, int resolution, int* width, int* height);
// Dots per inch the camera records for a type and resolution.
int DpiFor(const std::string& cameraType, int resolution);

// A generated scene, deterministic in its seed.
RgbImage MakeScene(int width, int height, uint32_t seed, int noise);

CameraPicture MakeSamplePicture(const SamplePictureSpec& spec);

// Builds the stored form from a compressed main picture (JFIF or not) and a
// compressed thumbnail without JFIF header: the picture gets the JFXX
// thumbnail and the block after its APP0 segments; PicLen and ThmLen are
// computed here.
CameraPicture AssembleCameraPicture(const std::vector<uint8_t>& mainJpeg,
                                    const std::vector<uint8_t>& thumbJpeg, PictureInfoFields info,
                                    InfoForm form);

// The thumbnail object for a picture that already holds a block: SOI, that
// block, then the thumbnail stream's segments after its SOI.
std::vector<uint8_t> MakeThumbnailObject(const std::vector<uint8_t>& infoSegment,
                                         const std::vector<uint8_t>& thumbJpeg);

// The default set for a camera type: count pictures cycling through the
// type's sizes, the largest about 1 MB where the type's sizes allow it;
// fixed and variable blocks alternate. Cached: the same arguments give the
// same bytes without compressing again.
std::vector<CameraPicture> DefaultSamples(const std::string& cameraType, int count);

}  // namespace lmr::camsim
