// Picture and thumbnail download: the library-internal side of the exports.
#pragma once

#include <cstdint>

#include "lumora/lumora.h"
#include "platform/status.h"

namespace lmr::session {

// The picture (thumbnail 0) or its thumbnail into the named file or, with no
// name, into a new memory block stored in *block. The status carries the
// return code of the exports.
Status DownloadPicture(int16_t picture, int16_t thumbnail, const char* fileName, void** block,
                       ProgressCallback callback);

// How far a download goes to be sure of the bytes it hands over.
enum class DownloadCheck {
    kDefault,  // read again only when the first copy fails the checks
    kVerify,   // always two reads that agree byte for byte
};
void SetDownloadCheck(DownloadCheck check);
DownloadCheck GetDownloadCheck();

// The byte count of the transfer in progress (download or upload), for
// progress reports; 0 until its size is known.
void SetTransferSize(long size);
long GetTransferSize();

// Reads of one picture in all, each of up to three attempts.
constexpr int kMaxPictureReads = 4;

}  // namespace lmr::session
