#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/codepage.h"
#include "platform/posix.h"
#include "platform/spawn.h"

namespace {

// How long the rest of an escape sequence (or of a UTF-8 character) may take to
// arrive after its first byte. A terminal sends a cursor key in one write, so its
// bytes follow within microseconds; a person never presses two keys this fast.
constexpr int kSequenceTimeoutMs = 40;

bool g_initialised = false;
bool g_isTty = false;        // standard input is a terminal whose mode we know
// The width of standard output, asked again only after the window changed size
// (SIGWINCH), so that counting columns costs no system call per write.
volatile sig_atomic_t g_widthStale = 1;
int g_width = 80;
bool g_outputIsTerminal = false;  // what the last check of the width found

void NoteWindowChange(int) { g_widthStale = 1; }
termios g_userMode{};        // the mode the user had when the program started
termios g_keysMode{};        // the user's mode without echo and line editing
// The terminal is in key mode now. The stop and continue handlers change it too.
volatile sig_atomic_t g_keyMode = 0;
// Key mode was on when the program was stopped (Ctrl-Z): the continue handler
// switches it back on.
volatile sig_atomic_t g_keyModeBeforeStop = 0;
bool g_inputEnd = false;     // standard input has ended (or is not there)

// Bytes read ahead of the key being assembled: a byte that ended an escape
// sequence without belonging to it, or a byte read by the waiting test of a
// standard input that is no terminal.
unsigned char g_pending[8];
int g_pendingCount = 0;

// Gives a byte back: it becomes the next one read.
void PushPending(unsigned char b) {
  if (g_pendingCount == static_cast<int>(sizeof g_pending)) return;
  for (int i = g_pendingCount; i > 0; --i) g_pending[i] = g_pending[i - 1];
  g_pending[0] = b;
  ++g_pendingCount;
}

int PopPending() {
  if (g_pendingCount == 0) return -1;
  int b = g_pending[0];
  for (int i = 1; i < g_pendingCount; ++i) g_pending[i - 1] = g_pending[i];
  --g_pendingCount;
  return b;
}

// Field-wise comparison (termios may hold padding); async-signal-safe.
bool SameMode(const termios& a, const termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
      a.c_lflag != b.c_lflag)
    return false;
  for (unsigned i = 0; i < NCCS; ++i)
    if (a.c_cc[i] != b.c_cc[i]) return false;
  return true;
}

// Puts the user's mode back when the terminal is in another one (ours, or one
// that a killed child left behind). Uses only async-signal-safe calls, so the
// signal handlers can use it too.
void RestoreUserMode() {
  if (!g_isTty) return;
  termios now;
  if (tcgetattr(0, &now) == 0 && SameMode(now, g_userMode)) return;
  tcsetattr(0, TCSANOW, &g_userMode);
}

void OnFatalSignal(int sig) {
  int saved = errno;
  RestoreUserMode();
  if (sig == SIGQUIT) {
    // Ctrl-\ ends the program like Ctrl-C, but its default action would also
    // write a core file, and the program's memory holds the session password.
    // (A core limit of 0 would not stop a core handler behind a pipe.)
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  }
  // The handler was installed with SA_RESETHAND and SA_NODEFER: the default
  // action is back and the signal is not blocked, so this ends the process and
  // the exit status shows the signal.
  raise(sig);
  errno = saved;
}

// Switches the terminal to key mode; async-signal-safe.
bool ApplyKeyMode() {
  if (tcsetattr(0, TCSANOW, &g_keysMode) != 0) return false;
  g_keyMode = 1;
  return true;
}

void InstallStopHandler();

// Ctrl-Z: the user's mode goes back before the program stops, so that the
// shell and whatever runs meanwhile get a normal terminal.
void OnStop(int) {
  int saved = errno;
  if (g_keyMode) {
    g_keyModeBeforeStop = 1;
    g_keyMode = 0;
    RestoreUserMode();
  }
  // Stop by the default action, then take the signal again once continued.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, nullptr);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);
  InstallStopHandler();
  errno = saved;
}

// Continued (fg): back to key mode when it was on before the stop. Only in the
// foreground: a job continued in the background would be stopped again by
// touching the terminal; there the next key test switches it.
void OnContinue(int) {
  int saved = errno;
  if (g_isTty && g_keyModeBeforeStop && tcgetpgrp(0) == getpgrp() && ApplyKeyMode()) {
    g_keyModeBeforeStop = 0;
  }
  errno = saved;
}

void InstallStopHandler() {
  CatchSignal(SIGTSTP, OnStop, SA_RESTART);
}

// A signal that was ignored when the program started (nohup, a background job,
// a shell without job control) stays ignored.
bool IgnoredAtStart(int sig) {
  struct sigaction old;
  return sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN;
}

void InstallHandler(int sig) {
  if (IgnoredAtStart(sig)) return;
  CatchSignal(sig, OnFatalSignal, SA_RESETHAND | SA_NODEFER);
}

// Waits up to timeoutMs (-1: for ever) for standard input to become readable.
// False on a timeout; true when a read will not block (data, end or error).
bool WaitReadable(int timeoutMs) {
  for (;;) {
    pollfd p{0, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return true;  // let the read report the trouble
  }
}

// Reads one byte of standard input: 0..255, or -1 at its end or on an error
// (a closed descriptor, a hung-up terminal), which then counts as the end.
int ReadByte() {
  for (;;) {
    unsigned char b;
    ssize_t n = read(0, &b, 1);
    if (n == 1) return b;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitReadable(-1);
      continue;
    }
    g_inputEnd = true;
    return -1;
  }
}

// The next byte, from what was read ahead or else from standard input, waiting
// at most timeoutMs (-1: for ever). -1 on a timeout or at the end.
int NextByte(int timeoutMs) {
  int b = PopPending();
  if (b >= 0) return b;
  if (g_inputEnd) return -1;
  if (timeoutMs >= 0 && !WaitReadable(timeoutMs)) return -1;
  return ReadByte();
}

// The rest of an escape sequence after ESC "[": parameter and intermediate
// bytes up to the final byte (0x40..0x7E). The Linux console's function keys
// F1..F5 are ESC "[[" and one letter.
void SkipControlSequence() {
  int b = NextByte(kSequenceTimeoutMs);
  if (b == '[') {
    NextByte(kSequenceTimeoutMs);
    return;
  }
  for (int i = 0; i < 32 && b >= 0; ++i) {
    if (b >= 0x40 && b <= 0x7E) return;
    if (b < 0x20 || b > 0x7E) {
      PushPending(static_cast<unsigned char>(b));  // not part of the sequence
      return;
    }
    b = NextByte(kSequenceTimeoutMs);
  }
}

// Reads a key that began with ESC on a terminal. Only "[" or "O" right behind
// it makes a sequence (a cursor or function key); any other byte is a key of its
// own, so Escape and a blank that wait together are Escape, then the blank (and
// Alt with a key, which the terminal sends as ESC and the key, is the same).
int ReadEscapeKey() {
  int b = NextByte(kSequenceTimeoutMs);
  if (b < 0) return 27;  // nothing followed: the Escape key itself
  if (b == '[') {
    SkipControlSequence();
    return kKeyNoChar;
  }
  if (b == 'O') {
    NextByte(kSequenceTimeoutMs);
    return kKeyNoChar;
  }
  PushPending(static_cast<unsigned char>(b));
  return 27;
}

// Reads the rest of a UTF-8 character whose lead byte is given; its CP850 byte,
// or kKeyNoChar when code page 850 has no such character.
int ReadUtf8Key(int lead) {
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  std::string bytes(1, static_cast<char>(lead));
  for (int i = 0; i < more; ++i) {
    int b = NextByte(kSequenceTimeoutMs);
    if (b < 0) return kKeyNoChar;
    if ((b & 0xC0) != 0x80) {
      PushPending(static_cast<unsigned char>(b));
      return kKeyNoChar;
    }
    bytes += static_cast<char>(b);
  }
  std::string cp = HostToCp850(bytes);
  if (cp.size() == 1) return static_cast<unsigned char>(cp[0]);
  return kKeyNoChar;
}

// Whether descriptor fd is the stream that JOURNAL_STREAM ("<device>:<inode>",
// in decimal) names.
bool IsJournalStream(int fd) {
  const char* v = std::getenv("JOURNAL_STREAM");
  if (v == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long dev = std::strtoull(v, &end, 10);
  if (errno != 0 || end == v || *end != ':') return false;
  const char* inoText = end + 1;
  const unsigned long long ino = std::strtoull(inoText, &end, 10);
  if (errno != 0 || end == inoText || *end != '\0') return false;
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == dev && static_cast<unsigned long long>(st.st_ino) == ino;
}

// Sleeps ms milliseconds, whatever signal comes meanwhile.
void SleepFor(int ms) {
  const long until = MonotonicMs() + ms;
  for (long left = ms; left > 0; left = until - MonotonicMs()) {
    timespec step{left / 1000, (left % 1000) * 1000000L};
    nanosleep(&step, nullptr);
  }
}

}  // namespace

void TermInit() {
  if (g_initialised) return;
  g_initialised = true;
  g_isTty = isatty(0) && tcgetattr(0, &g_userMode) == 0;
  g_keysMode = g_userMode;
  g_keysMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  g_keysMode.c_cc[VMIN] = 1;
  g_keysMode.c_cc[VTIME] = 0;
  InstallHandler(SIGINT);
  InstallHandler(SIGTERM);
  InstallHandler(SIGHUP);
  InstallHandler(SIGQUIT);
  if (g_isTty && !IgnoredAtStart(SIGTSTP)) {
    InstallStopHandler();
    CatchSignal(SIGCONT, OnContinue, SA_RESTART);
  }
}

void TermLocaleHint() {
  if (!HostIsAsciiLocale() || !TermOutputIsTerminal()) return;
  static const char kHint[] =
      "ruvane: set a UTF-8 locale (for example LANG=C.UTF-8) to see the German letters; in the C locale they "
      "are written in code page 850\n";
  WriteAll(2, kHint, sizeof kHint - 1);  // a hint that cannot be written is not missed
}

void TermKeyMode() {
  if (!g_isTty || g_keyMode) return;
  // TCSANOW, not TCSAFLUSH: keys typed ahead must stay waiting.
  ApplyKeyMode();
}

void TermUserMode() {
  g_keyMode = 0;
  g_keyModeBeforeStop = 0;
  RestoreUserMode();
}

void TermWriteHost(const char* data, std::size_t n) {
  const char* p = data;
  std::size_t left = n;
  while (left > 0) {
    ssize_t w = write(1, p, left);
    if (w > 0) {
      p += w;
      left -= static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd q{1, POLLOUT, 0};
      if (poll(&q, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return;  // standard output is gone or broken: the text is lost
  }
}

void TermWriteError(const std::string& lines) {
  if (!TermErrorIsJournal()) {
    WriteAll(STDERR_FILENO, lines.data(), lines.size());
    return;
  }
  std::string out;
  std::size_t pos = 0;
  while (pos < lines.size()) {
    std::size_t end = lines.find('\n', pos);
    if (end == std::string::npos) end = lines.size() - 1;
    out.append("<6>").append(lines, pos, end + 1 - pos);
    pos = end + 1;
  }
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  WriteAll(STDERR_FILENO, out.data(), out.size());
}

int TermWidth() {
  static bool watching = false;
  if (!watching) {
    watching = true;
    CatchSignal(SIGWINCH, NoteWindowChange, SA_RESTART);
  }
  if (g_widthStale) {
    g_widthStale = 0;
    winsize ws{};
    // Only a terminal has a window size.
    g_outputIsTerminal = ioctl(1, TIOCGWINSZ, &ws) == 0;
    g_width = g_outputIsTerminal && ws.ws_col > 0 ? ws.ws_col : 80;
  }
  return g_width;
}

bool TermOutputIsTerminal() {
  TermWidth();
  return g_outputIsTerminal;
}

bool TermKeyWaiting() {
  if (g_pendingCount > 0) return true;
  if (g_inputEnd) return false;
  if (g_isTty) TermKeyMode();
  pollfd p{0, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0 || (p.revents & POLLNVAL)) {
    g_inputEnd = true;
    return false;
  }
  if (r == 0) return false;
  if (g_isTty) {
    // On a terminal nothing is read here: an Escape must be timed from the
    // moment the key is read, not from this test.
    if (p.revents & POLLIN) return true;
    g_inputEnd = true;  // hung up
    return false;
  }
  // Something is there: data, or the end. Only a read tells them apart; the
  // byte read is kept for the next key.
  int b = ReadByte();
  if (b < 0) return false;
  PushPending(static_cast<unsigned char>(b));
  return true;
}

bool TermWaitForKey(int timeoutMs) {
  if (TermKeyWaiting()) return true;
  const long until = MonotonicMs() + timeoutMs;
  for (long left = timeoutMs; left > 0; left = until - MonotonicMs()) {
    if (g_inputEnd) {
      SleepFor(static_cast<int>(left));
      return false;
    }
    pollfd p{0, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno != EINTR) {
      g_inputEnd = true;
      continue;
    }
    // Readable: a key, or the end (which the test notes, and the loop then
    // sleeps the rest).
    if (r > 0 && TermKeyWaiting()) return true;
  }
  return false;
}

bool TermOutputIsJournal() {
  static const bool journal = IsJournalStream(1);
  return journal;
}

bool TermErrorIsJournal() {
  static const bool journal = IsJournalStream(2);
  return journal;
}

std::string TermTakeKeys(std::size_t max) {
  std::string keys;
  if (g_isTty) {
    // A terminal delivers what a person types: every key that is waiting, as
    // the key test and the read see it, up to the bound.
    while (keys.size() < max && TermKeyWaiting()) keys.push_back(static_cast<char>(TermReadKey()));
    return keys;
  }
  while (keys.size() < max && g_pendingCount > 0) keys.push_back(static_cast<char>(PopPending()));
  if (keys.size() >= max || g_inputEnd) return keys;
  // What a pipe or a file holds at this moment; a device that cannot tell (such
  // as /dev/zero) gives at most the bound. A writer that goes on writing meanwhile
  // adds nothing to this call.
  std::size_t want = max - keys.size();
  int there = 0;
  if (ioctl(0, FIONREAD, &there) == 0) {
    // Nothing there yet readable means data that just came, or the end: one
    // read tells them apart.
    std::size_t n = there > 0 ? static_cast<std::size_t>(there) : 1;
    if (n < want) want = n;
  }
  char buf[4096];
  while (want > 0) {
    pollfd p{0, POLLIN, 0};
    int r = poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || (p.revents & POLLNVAL)) break;
    ssize_t n = read(0, buf, want < sizeof buf ? want : sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) g_inputEnd = true;
      break;
    }
    keys.append(buf, static_cast<std::size_t>(n));
    want -= static_cast<std::size_t>(n);
  }
  return keys;
}

int TermReadKey() {
  if (g_isTty) TermKeyMode();
  int b = NextByte(-1);
  if (b < 0) return kKeyNoChar;
  if (!g_isTty) return b;  // bytes from a pipe or a file are keys as they are
  if (b == 27) return ReadEscapeKey();
  if (b >= 0xC2 && b <= 0xF4 && HostIsUtf8()) return ReadUtf8Key(b);
  return b;
}
