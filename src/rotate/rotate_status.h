// Causes of a failed turn in the system's words.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os_error.h"
#include "platform/status.h"

// Notes for the caller of a turn that succeeds: what it did that the caller
// should know (a thumbnail carried unchanged), joined into the thread's last
// warning; the export names the file and clears it at the start of a turn.
void NoteForCaller(const std::string& note);

// Whether the last turn on the thread re-coded the picture; cleared with the
// notes at the start of a turn.
void NoteRecoded();
bool LastTurnRecoded();
void ClearTurnNotes();

using lmr::LastOsError;
