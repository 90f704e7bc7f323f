// Picture and thumbnail download: the library-internal side of the exports.
#pragma once

namespace lmr::session {

// How far a download goes to be sure of the bytes it hands over.
enum class DownloadCheck {
    kDefault,  // read again only when the first copy fails the checks
    kVerify,   // always two reads that agree byte for byte
};
void SetDownloadCheck(DownloadCheck check);
DownloadCheck GetDownloadCheck();

// Reads of one picture in all, each of up to three attempts.
constexpr int kMaxPictureReads = 4;

}  // namespace lmr::session
