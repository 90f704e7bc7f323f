// Where downloaded pictures land: a temporary file beside the target that
// becomes the target only when complete; never over a different picture;
// removed on SIGINT, SIGTERM and SIGHUP, and, when a run was killed, by the
// next run in the same folder.
#pragma once
#include <string>

namespace lmr_cli {

// The folder in which the download bound for `target` is gathered: beside
// the file a symbolic link leads to, or the system's temporary folder for
// standard output.
std::string TemporaryFolderFor(const std::string& target);

// Installs the signal handlers once.
void InstallTemporaryCleanup();
// Removes what killed runs left in `dir` (their process is gone).
void RemoveLeftovers(const std::string& dir);
// A fresh temporary name in `dir`, registered for removal on a signal.
std::string NewTemporary(const std::string& dir);
// Unregisters and removes the temporary file (and the library's own
// partial files beside it).
void DropTemporary(const std::string& temp);

enum class Placed { New, Identical, Renamed, Replaced, Failed };
struct Placement {
    Placed eHow = Placed::Failed;
    std::string path;   // where the picture is now
    std::string error;  // for Failed: the OS error with the path
};

// Puts the complete temporary file in place of `target`.
// keepOthers: an existing different file is kept and the picture gets the
// next free name (name-1.jpg, name-2.jpg ...); an identical one is left as
// it is. Without it (a target the user named), an existing regular file is
// replaced, through a symbolic link, which stays; a FIFO or character device
// is written through, and "-" is standard output.
Placement PlaceDownload(const std::string& temp, const std::string& target, bool keepOthers);

// Why `target` cannot receive a download (a folder, a socket, a block
// device), checked before anything is fetched; empty when it can.
std::string UnwritableTarget(const std::string& target);

// Creates the folder and its parents; false with the OS error.
bool MakeFolders(const std::string& dir, std::string& error);

}  // namespace lmr_cli
