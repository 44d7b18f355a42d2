#pragma once
// One run of the mailer for the call, as a session: started, stepped until the
// mailer has ended and its output is read, and closed.
//
// The mailer (binkd, for bt-binkd) runs in a process group of its own (so that
// its session processes end with it), its console output comes through a
// pipe; each step waits for that output, a key, a signal or the mailer's end (a
// pidfd wakes the step at once), hands the output to the adapter's reader,
// which shows the important lines and keeps the progress, draws the progress
// line, ends the mailer on Esc or a stopping signal (SIGTERM to its group,
// SIGKILL once the grace is over), and reaps it. Nothing wakes a step without a
// reason: the output is read in large chunks at most ten times a second while
// the mailer runs (binkd writes a log line for every file and, for the
// progress line on a terminal, a percent line for every block; without a
// terminal it is asked for no percent lines).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "keys.h"
#include "progress.h"
#include "tty.h"

namespace btbinkd {

// How the session ended.
struct SessionResult {
  int status = -1;      // the mailer's wait status; -1 when it could not start
  int stopSignal = 0;   // the signal that made the adapter end the mailer
  bool escape = false;  // Esc made the adapter end the mailer
  long long durationMs = 0;
  std::vector<Transfer> underWay;  // the files moving when the adapter ended the mailer
};
// The signal that ended the mailer, 0 when it exited.
int TermSignal(const SessionResult& r);
// The mailer's exit status, -1 when a signal ended it.
int ExitStatus(const SessionResult& r);

struct ChildSession;

// What the adapter makes of its mailer's console output. Each read of the
// pipe hands every chunk to `Feed` as it came, then calls `Show` once, with
// `end` when the output has ended; Show puts the lines it holds above the
// progress line (ShowAbove) and draws that line (DrawProgress).
struct OutputReader {
  std::function<void(std::string_view chunk)> Feed;
  std::function<void(ChildSession& s, bool end, long long nowMs)> Show;
};

struct ChildSession {
  int pid = 0;
  int output = -1;           // the pipe's end that the mailer's console comes from
  int exitFd = -1;           // readable once the mailer has ended (pidfd); -1: ask every 100 ms
  int guardPid = 0;          // the guard that ends the mailer's group should the adapter be killed
  int guardFd = -1;          // the guard's input: one byte tells it that the mailer has ended
  long long nextReadMs = 0;  // the pipe is read again from then on (at once after the mailer's end)
  // ended: the mailer (binkd's manager) has ended; it is reaped only in
  // CloseSession, so that its zombie keeps its group's number its own until
  // then. lost: it was reaped by someone else, and its group is no longer
  // signalled.
  bool pipeOpen = false, ended = false, lost = false, killed = false;
  long long startedMs = 0, stopMs = -1, endedMs = -1, lastKeyMs = 0;
  KeyWatch keys;
  ProgressLine line;
  OutputReader reader;
  ProgressState progress;
  KeyScan scan;
  SessionResult result;
};

// Whether the call draws the progress line (standard error is a terminal):
// only then is the mailer asked for its percent lines.
bool DrawsProgress();

// Starts the program `program` with the arguments `args` (argv[0] first) and
// its input from /dev/null, catches the signals and watches the keyboard; its
// output goes to the session's reader, which the caller set (without one it
// is read and dropped). False when it
// cannot be started (everything is undone then, and the result's status stays
// -1).
bool StartSession(ChildSession& s, const std::string& program, std::vector<std::string> args, const NumberStyle& style);
// Waits for what comes next and handles it. False once the mailer has ended
// and its output is read to the end.
bool StepSession(ChildSession& s);
// Ends the mailer (once): `why` said, the files under way kept, SIGTERM to its
// group; the steps send SIGKILL when it outlives the grace.
void StopSession(ChildSession& s, const std::string& why);
// Gives the terminal, the signals and the pipe back, dismisses the guard,
// reaps the mailer; the result.
SessionResult CloseSession(ChildSession& s);

// For the reader's Show: a line above the progress line (the line is cleared
// first, controls shown as '?'), and the progress line drawn anew when the
// files under way `changed`, else at its pace.
void ShowAbove(ChildSession& s, const std::string& line);
void DrawProgress(ChildSession& s, long long nowMs, bool changed);

// The guard (`<adapter> --guard <group>`, as `bt-binkd --guard <group>`), a
// process of its own that bt-binkd starts beside binkd, its input a pipe from
// bt-binkd: binkd ignores SIGPIPE and its manager leaves its session process
// running when it alone is ended, so a bt-binkd killed with SIGKILL would leave binkd calling. When the pipe
// ends without the byte that says binkd has ended, bt-binkd is gone, and the
// guard ends binkd's process group as a stop does (SIGTERM, SIGKILL once the
// grace is over). The guard runs in binkd's group itself and signals only its
// own group, whose number cannot go to a stranger while the guard is in it.
// Returns the guard's exit status; a group below 2, or one the guard is not
// in, is refused.
int GuardChildGroup(long long group);

}  // namespace btbinkd
