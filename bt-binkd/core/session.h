#pragma once
// One run of binkd for the call, as a session: started, stepped until binkd
// has ended and its output is read, and closed.
//
// binkd runs in a process group of its own (so that its session processes end
// with it), its console output comes through a pipe; each step waits for that
// output, a key, a signal or binkd's end (a pidfd wakes the step at once),
// shows the important lines and the progress line, ends binkd on Esc or a
// stopping signal (SIGTERM to its group, SIGKILL once the grace is over), and
// reaps it. Nothing wakes a step without a reason: binkd's output is read in
// large chunks at most ten times a second while it runs (binkd writes a log
// line for every file and, for the progress line on a terminal, a percent line
// for every block; without a terminal it is asked for no percent lines).

#include <string>
#include <vector>

#include "keys.h"
#include "progress.h"
#include "tty.h"

namespace btbinkd {

// How the session ended.
struct SessionResult {
  int status = -1;      // binkd's wait status; -1 when it could not start
  int stopSignal = 0;   // the signal that made bt-binkd end binkd
  bool escape = false;  // Esc made bt-binkd end binkd
  long long durationMs = 0;
  std::vector<Transfer> underWay;  // the files moving when bt-binkd ended binkd
};
// The signal that ended binkd, 0 when it exited.
int TermSignal(const SessionResult& r);
// binkd's exit status, -1 when a signal ended it.
int ExitStatus(const SessionResult& r);

struct BinkdSession {
  int pid = 0;
  int output = -1;           // the pipe's end that binkd's console comes from
  int exitFd = -1;           // readable once binkd has ended (pidfd); -1: ask every 100 ms
  int guardPid = 0;          // the guard that ends binkd's group should bt-binkd be killed
  int guardFd = -1;          // the guard's input: one byte tells it that binkd has ended
  long long nextReadMs = 0;  // the pipe is read again from then on (at once after binkd's end)
  // ended: binkd's manager has ended; it is reaped only in CloseSession, so
  // that its zombie keeps its group's number binkd's until then. lost: it was
  // reaped by someone else, and its group is no longer signalled.
  bool pipeOpen = false, ended = false, lost = false, killed = false;
  long long startedMs = 0, stopMs = -1, endedMs = -1, lastKeyMs = 0;
  KeyWatch keys;
  ProgressLine line;
  ConsoleSplitter split;
  ProgressState progress;
  KeyScan scan;
  SessionResult result;
};

// Whether the call draws the progress line (standard error is a terminal):
// only then is binkd asked for its percent lines.
bool DrawsProgress();

// Starts `binkd -p <config>` with its input from /dev/null, catches the
// signals and watches the keyboard. False when binkd cannot be started
// (everything is undone then, and the result's status stays -1).
bool StartSession(BinkdSession& s, const std::string& binkd, const std::string& config, const NumberStyle& style);
// Waits for what comes next and handles it. False once binkd has ended and
// its output is read to the end.
bool StepSession(BinkdSession& s);
// Ends binkd (once): `why` said, the files under way kept, SIGTERM to its
// group; the steps send SIGKILL when it outlives the grace.
void StopSession(BinkdSession& s, const std::string& why);
// Gives the terminal, the signals and the pipe back, dismisses the guard,
// reaps binkd; the result.
SessionResult CloseSession(BinkdSession& s);

// The guard (`bt-binkd --guard <group>`), a process of its own that bt-binkd
// starts beside binkd, its input a pipe from bt-binkd: binkd ignores SIGPIPE
// and its manager leaves its session process running when it alone is ended,
// so a bt-binkd killed with SIGKILL would leave binkd calling. When the pipe
// ends without the byte that says binkd has ended, bt-binkd is gone, and the
// guard ends binkd's process group as a stop does (SIGTERM, SIGKILL once the
// grace is over). The guard runs in binkd's group itself and signals only its
// own group, whose number cannot go to a stranger while the guard is in it.
// Returns the guard's exit status; a group below 2, or one the guard is not
// in, is refused.
int GuardBinkdGroup(long long group);

}  // namespace btbinkd
