#pragma once
// The files under way in a call and the one line of progress that the adapter
// keeps in place on a terminal for them, instead of a flood of its mailer's
// percent lines; numbers and names as a terminal shows them.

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
