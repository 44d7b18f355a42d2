#pragma once
// What binkd writes to its console while it runs, and the one line of progress
// that bt-binkd makes of it on a terminal.
//
// binkd writes its log lines to standard error (each one preceded by blanks and
// a carriage return that wipe its own percent line) and, with `percents`, a
// line "<name> <percent>%" ended by a carriage return to standard output after
// every block of a transfer. bt-binkd reads both through one pipe, passes the
// important log lines on and keeps one line of its own in place instead of the
// flood of percent lines.

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace btbinkd {

// How numbers are written: the locale's thousands separator ("" for none: plain
// digits) and decimal point. Every number of one line is written in one style.
struct NumberStyle {
  std::string Thousands;
  std::string Decimal = ".";
};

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

// A file that is being sent or received.
struct Transfer {
  bool Sending = false;
  std::string Name;             // the name on the line
  std::string Path;             // sending: the local path that binkd names when done
  unsigned long long Size = 0;  // the whole file
  unsigned long long Offset = 0;  // where the transfer began (a resumed file)
  int Percent = -1;             // binkd's last percent, -1 before the first
  long long StartMs = 0;
  long long PercentMs = 0;      // when the last percent came
};

struct ProgressState {
  // In the order begun. binkd sends many small files before the boss confirms
  // the first, and confirms them in order, so they leave from the front.
  std::deque<Transfer> Active;
  std::size_t Receiving = 0;  // how many of them are received (kept by NoteLogMessage)
  int Shown = -1;  // index of the transfer on the line, -1 for none
  NumberStyle Style;
};

// Applies a message of binkd's log ("sending ... as ...", "receiving ...",
// "sent: ...", "rcvd: ...", the end of the session) with the line's mark. The
// remote's texts (M_NUL) stand in binkd's log under the mark '-', so of those
// lines only "receiving", which binkd writes under that mark too, counts. True
// when the set of running transfers changed.
bool NoteLogMessage(ProgressState& state, std::string_view text, long long nowMs, char mark = '+');
// Applies a percent line. True when it belongs to a running transfer.
bool NotePercent(ProgressState& state, std::string_view name, int percent, long long nowMs);

// The progress line for the transfer last heard of, at most `width` - 1
// columns wide (so that the terminal never wraps it) and whole UTF-8
// characters only; "" when none runs.
//   "bt-binkd: receiving BIG.DAT  1.4 MB of 3.0 MB  47%  366 KB/s"
std::string ProgressText(const ProgressState& state, unsigned width);

// A size for a person: "512 bytes", "12 KB", "1.4 MB", "2.1 GB" (1 KB = 1024).
std::string HumanSize(unsigned long long bytes, const NumberStyle& style = {});
// A rate for a person: "800 bytes/s", "366 KB/s", "1.2 MB/s".
std::string HumanRate(unsigned long long bytesPerSecond, const NumberStyle& style = {});
// 3000000 as "3,000,000" with the separator "," ("3000000" without one).
std::string GroupedNumber(unsigned long long n, const NumberStyle& style = {});
// `bytes` in `ms` milliseconds as bytes per second, without overflow.
unsigned long long BytesPerSecond(unsigned long long bytes, long long ms);

// The columns that a printable UTF-8 text takes on a terminal: two for a
// character of the wide East Asian ranges, one for every other character
// (never less than the terminal shows).
std::size_t DisplayWidth(std::string_view utf8);
// The first characters of a printable UTF-8 text that fit in `columns`.
std::string_view FitColumns(std::string_view utf8, std::size_t columns);
// The last characters of it that fit in `columns`.
std::string_view FitColumnsFromEnd(std::string_view utf8, std::size_t columns);

// A text that can be written to a terminal: control characters (C0, DEL, C1)
// and bytes that are no part of a UTF-8 character become '?'.
std::string Printable(std::string_view text);

// A file's name as binkd writes it in its log and on its console (the name of
// the protocol, where a blank, a control character and a backslash stand as
// "\x20", "\x01", "\x5c") back in its bytes, read as binkd reads it: "\xHH"
// and "\HH" are the byte HH, anything else stays.
std::string NetNameBytes(std::string_view netname);

}  // namespace btbinkd
