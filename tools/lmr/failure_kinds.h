// What kind of failure the library had, for the decisions lmr takes on it:
// a batch of downloads ends at once when the folder cannot take files (a
// full disk, a read-only or forbidden folder), and a run ends when the
// camera stopped answering.
#pragma once
#include <cstdint>
#include <string>

namespace lmr_cli {

// The folder of the last failing call is full: its words for it, else empty.
std::string FolderFull();
// The last failing call could not write into its folder at all (read-only,
// no permission): its words, else empty.
std::string FolderUnwritable();
// After a camera call failed with `rc`: true when the camera stopped
// answering (the library found no camera even after reopening the
// connection, or it is closed), checked with one more call when the failure
// may be the line's; false when the failure was this call's alone.
bool CameraStoppedAnswering(int16_t rc);

// The last failing call failed for want of permission (of the port).
bool PermissionDenied();

}  // namespace lmr_cli
