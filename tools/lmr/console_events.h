// What lmr needs of the system beside the library for its clean-up on an
// interrupt: the console's events on Windows (Ctrl-C, Ctrl-Break, the console
// closing), and whether another run of lmr still goes on. POSIX handlers use
// signals instead, where they are installed.
#pragma once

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

}  // namespace lmr_cli
