// What the buffered file streams share about positions: they are kept as
// signed 32-bit values, and a stream's seek origin names a file origin.
#pragma once

#include <cstdint>

#include "io/byte_streams.h"
#include "io/cam_file.h"

namespace lmr::io {

// The largest position a buffered file stream reaches or reports.
inline constexpr std::int64_t kMaxStreamPosition = 0x7FFFFFFF;

// The file origin (CAMFILE_BEGIN, CAMFILE_CURRENT, CAMFILE_END) of a stream origin.
inline unsigned FileOrigin(int origin) {
    if (origin == STREAM_SEEK_CUR) return CAMFILE_CURRENT;
    if (origin == STREAM_SEEK_SET) return CAMFILE_BEGIN;
    return CAMFILE_END;
}

}  // namespace lmr::io
