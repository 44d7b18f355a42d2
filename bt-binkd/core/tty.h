#pragma once
// The user's terminal while binkd runs: the keyboard, read without echo, and
// the one progress line on standard error; and the locale's way of writing
// numbers.

#include <termios.h>

#include <string>

#include "progress.h"

namespace btbinkd {

// The keyboard while binkd runs: non-canonical and without echo when standard
// input is the terminal of this foreground job; the user's mode comes back in
// every case (the end of the call, Ctrl-Z, a signal).
struct KeyWatch {
  bool active = false;
  termios saved{};  // the user's mode
  void Start();
  void Stop();
  ~KeyWatch() { Stop(); }
};

// The progress line is redrawn at most this often, unless the files under way
// changed.
constexpr long long kDrawEveryMs = 200;

// The progress line on standard error when that is a terminal.
struct ProgressLine {
  bool terminal = false;
  unsigned width = 80;
  std::string shown;  // the text on the line now
  long long drawnMs = -1;
  // Asks the terminal for its width (80 when it tells none).
  void Measure();
  void Write(const std::string& s);
  void Clear();
  // Draws the text when it changed, at most five times a second unless `now`.
  void Draw(const std::string& text, long long nowMs, bool now);
};

// Whether standard error is a terminal.
bool ErrorIsTerminal();

// The number style of the user's locale (LC_NUMERIC): plain digits where it
// groups none.
NumberStyle LocaleNumbers();

}  // namespace btbinkd
