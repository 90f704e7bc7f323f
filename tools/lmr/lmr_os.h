// What lmr asks of the system beside the library, Windows and POSIX in this
// one file: the console's events on Windows (Ctrl-C, Ctrl-Break, the console
// closing; POSIX handlers use signals instead, where they are installed),
// whether another run of lmr still goes on, the move that replaces a file,
// the write-through of a file's data, the console's width, a file's time, and
// the desktop's browser.
#pragma once

#include <string>

namespace lmr_cli {

#if defined(_WIN32)
// Called on a console event; `interrupt` is true for Ctrl-C and Ctrl-Break.
// True when the handler dealt with the event (the process goes on); false
// passes it to the handler added before, and in the end to the system's,
// which ends the process.
using ConsoleEventHandler = bool (*)(bool interrupt);
// The handler added last runs first. At most a few handlers: lmr's own.
void AddConsoleEventHandler(ConsoleEventHandler handler);
#endif

// True while the process `pid` runs, also when it is not ours to ask about.
bool ProcessAlive(long pid);

// Moves `from` to `to` in one step, replacing a file named `to`; errno tells
// why not on POSIX. Safe in a signal handler.
bool MoveReplacing(const char* from, const char* to);

// True when the data of the file at `path` is on the disk; errno tells why
// not on POSIX.
bool FlushToDisk(const std::string& path);
// The same for a file open on the descriptor `fd`.
bool FlushToDisk(int fd);

// The path that `path` stands for through symbolic links; `path` itself
// where the system does not say (on Windows, always).
std::string ResolvedPath(const std::string& path);

// True for a character that ends a folder's name in a path: '/', and on
// Windows '\\' too.
bool IsFolderSeparator(char c);

// Gives the file `temp` the name `target` only when no file has it, by a
// hard link where the system makes one (the link is atomic; then `temp`
// goes). False with `err` set when the link failed for a cause the caller
// must report (EEXIST among them); false with `err` 0 where no link can be
// made here (on Windows, always), and the caller moves the file another way.
bool LinkNoReplace(const std::string& temp, const std::string& target, int& err);

// Sets the file's last change to `when`, in seconds since 1970.
bool SetFileTime(const std::string& path, long long when);

// The columns of the console or terminal on stderr; 0 when it does not say.
int ConsoleColumns();

// The desktop's browser on the address; it is not waited for. False when it
// could not be started, where the system tells.
bool OpenBrowser(const std::string& url);
// Collects the browsers' starters that have ended (none on Windows).
void ReapBrowsers();

}  // namespace lmr_cli
