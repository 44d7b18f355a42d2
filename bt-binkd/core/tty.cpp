// The user's terminal while binkd runs, and the locale's numbers.

#include "tty.h"

#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <clocale>

namespace btbinkd {

void KeyWatch::Start() {
  // A background job that sets the terminal's mode would be stopped by SIGTTOU, so only the
  // foreground group goes on.
  if (!isatty(0) || tcgetpgrp(0) != getpgrp() || tcgetattr(0, &saved) != 0) return;
  termios raw = saved;
  // ISIG is left as it was, so Ctrl-C can still arrive as a signal.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  active = tcsetattr(0, TCSANOW, &raw) == 0;
}

void KeyWatch::Stop() {
  // Once active is false, a second Stop, such as the destructor's, changes nothing.
  if (active) tcsetattr(0, TCSANOW, &saved);
  active = false;
}

void ProgressLine::Measure() {
  winsize ws{};
  width = ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
}

void ProgressLine::Write(const std::string& s) { (void)!::write(2, s.data(), s.size()); }

void ProgressLine::Clear() {
  if (!shown.empty()) Write("\r\x1b[K");
  shown.clear();
}

void ProgressLine::Draw(const std::string& text, long long nowMs, bool now) {
  if (!terminal || text == shown) return;
  // After a draw at 1000 ms, a new text at 1150 is skipped and one at 1200 drawn; shown stays old,
  // so a later call still sees the difference.
  if (!now && drawnMs >= 0 && nowMs - drawnMs < kDrawEveryMs) return;
  Write("\r\x1b[K" + text);
  shown = text;
  drawnMs = nowMs;
}

bool ErrorIsTerminal() { return isatty(2) != 0; }

NumberStyle LocaleNumbers() {
  NumberStyle style;
  const lconv* lc = std::localeconv();
  if (lc == nullptr) return style;
  if (lc->decimal_point != nullptr && *lc->decimal_point != '\0') style.Decimal = Printable(lc->decimal_point);
  // The first byte of grouping is the size of the lowest digit group, such as 3; 0 or CHAR_MAX
  // means none.
  const bool groups = lc->grouping != nullptr && *lc->grouping > 0 && *lc->grouping != CHAR_MAX;
  if (groups && lc->thousands_sep != nullptr) style.Thousands = Printable(lc->thousands_sep);
  return style;
}

}  // namespace btbinkd
