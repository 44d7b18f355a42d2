#pragma once
// The signals that bt-binkd catches while binkd runs. Their handler only notes
// them and writes a byte to a pipe that the session's loop watches; the loop
// does the work (passing a stop on to binkd, Ctrl-Z, a new terminal width).

#include <string>

namespace btbinkd {

// Catches SIGINT, SIGQUIT, SIGTERM, SIGHUP (stopping signals), SIGTSTP and
// SIGWINCH and clears what was noted. False, and nothing caught, when the
// pipe cannot be made.
bool CatchSignals();
// Gives the signals their dispositions from before CatchSignals back.
void ReleaseSignals();

// The pipe's end to wait on, -1 while nothing is caught.
int SignalWakeFd();
// Reads what the handler wrote, so that the next wait blocks again.
void DrainSignalWake();

// The first stopping signal noted, 0 for none.
int StopSignalNoted();
// Whether a Ctrl-Z (SIGTSTP) or a new terminal size (SIGWINCH) was noted since
// the last question; asking clears it.
bool TakeSuspend();
bool TakeResize();

// Ctrl-Z: stops binkd's process group `group` and then bt-binkd itself, as the
// shell asked; once the shell continues bt-binkd, continues binkd too. A
// group below 2 (none known) is left alone, and bt-binkd stops by itself.
void SuspendWithGroup(int group);

// "signal 2 (SIGINT)".
std::string SignalName(int sig);
// A signal as the user caused it: "Ctrl-C", "Ctrl-\\", "SIGTERM (signal 15)".
std::string SignalCause(int sig);

}  // namespace btbinkd
