#pragma once
// What binkd writes to its console while it runs, read into its pieces and
// into the files under way that bt-binkd's progress line shows.
//
// binkd writes its log lines to standard error (each one preceded by blanks and
// a carriage return that wipe its own percent line) and, with `percents`, a
// line "<name> <percent>%" ended by a carriage return to standard output after
// every block of a transfer. bt-binkd reads both through one pipe, passes the
// important log lines on and keeps one line of its own in place instead of the
// flood of percent lines.

#include <string>
#include <string_view>
#include <vector>

#include "progress.h"

namespace btbinkd {

// One piece of binkd's console output.
struct ConsoleItem {
  enum Kind { kLog, kPercent, kOther } Kind = kOther;
  char Mark = ' ';     // kLog: the log line's mark
  std::string Text;    // kLog: the message; kOther: the whole line
  std::string Name;    // kPercent: the file's name as binkd shows it
  int Percent = 0;     // kPercent: 0..100
};

// The bytes of a piece that is not complete yet.
struct ConsoleSplitter {
  std::string Pending;
};

// Splits what came from binkd's console into its pieces; a piece ends with a
// carriage return or a line feed. Pieces of blanks only are dropped.
void FeedConsole(ConsoleSplitter& split, std::string_view data, std::vector<ConsoleItem>& out);
// At the end of the output: the last piece, when it has no line end.
void FlushConsole(ConsoleSplitter& split, std::vector<ConsoleItem>& out);

// Whether a log line of binkd's console is shown to the user: errors and
// warnings (marks '!' and '?') and the milestones of the call (the call, the
// session, its end). The whole log is in the log file.
bool ShowLogLine(char mark, std::string_view text);

// Applies a message of binkd's log ("sending ... as ...", "receiving ...",
// "sent: ...", "rcvd: ...", the end of the session) with the line's mark. The
// remote's texts (M_NUL) stand in binkd's log under the mark '-', so of those
// lines only "receiving", which binkd writes under that mark too, counts. True
// when the set of running transfers changed.
bool NoteLogMessage(ProgressState& state, std::string_view text, long long nowMs, char mark = '+');
// Applies a percent line. True when it belongs to a running transfer.
bool NotePercent(ProgressState& state, std::string_view name, int percent, long long nowMs);

}  // namespace btbinkd
