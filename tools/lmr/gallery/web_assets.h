// The page's files, embedded in lmr when it is built (web/, by
// embed_web.cmake): the gallery reads nothing from disk to serve them.
#pragma once
#include <cstddef>
#include <vector>

namespace lmr_gallery {

struct WebAsset {
    const char* szPath;  // "/gallery.js"
    const char* szType;  // its Content-Type
    const char* pData;
    size_t nSize;
};

const std::vector<WebAsset>& WebAssets();

}  // namespace lmr_gallery
