// The host part of bt-binkd: paths through the platform layer, the files of the
// call, the busy flags, and running binkd.

#include "host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <netdb.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>

#include "btbinkd.h"
#include "hostcheck.h"
#include "hostfiles.h"
#include "keys.h"
#include "progress.h"
#include "summary.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/hostpath.h"
#include "platform/process.h"
#include "platform/spawn.h"
#include "ruvane_version.h"

extern char** environ;

namespace btbinkd {
namespace {

// bt-binkd's lines go where binkd's console log goes, to standard error, so that
// they never split a line of the caller's buffered standard output. What a
// line quotes (settings, paths, binkd's words) reaches the terminal with every
// control character as '?'.
void Say(const std::string& text) { std::fprintf(stderr, "bt-binkd: %s\n", Printable(text).c_str()); }

bool IsDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A path of the mailer configuration (OS/2 or Linux form) as a host path.
bool HostPath(const PathProbe& probe, const std::string& written, std::string& host) {
  host = SettingPath(written, probe);
  return !host.empty();
}

// A value of the mailer configuration (code page 850) as the user reads it.
std::string Shown(const std::string& value) { return Printable(Cp850ToHost(value)); }

bool SameFileSystem(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

std::string CurrentDir() {
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) return ".";
  return buf;
}

std::string Hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04x", v & 0xFFFFu);
  return b;
}

// True when the process `pid` lives and is a binkd (a flag's pid may have been
// given to another program since).
bool IsBinkd(long pid) {
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  std::string comm;
  if (!ReadWhole("/proc/" + std::to_string(pid) + "/comm", comm)) return true;
  return comm.rfind("binkd", 0) == 0;
}

// The busy flags of the boss in the outbound directory. A flag whose process is
// gone was left by a binkd that was killed: it is removed, as it would block
// every call (unless `tidy` is false: then it is only looked at). A flag of a
// living process means another mailer calls the boss. Returns false when the
// boss is busy, and `busy` says why.
bool ClearStaleBusyFlags(const std::string& outbound, const FtnAddress& boss, bool tidy, std::string& busy) {
  std::string base = Hex4(boss.Net) + Hex4(boss.Node);
  DIR* d = opendir(outbound.c_str());
  if (d == nullptr) return true;
  bool free = true;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    std::string low = LowerAscii(name);
    if (low != base + ".bsy" && low != base + ".csy") continue;
    std::string path = outbound + "/" + name;
    std::string text;
    if (!ReadWhole(path, text)) continue;
    long pid = 0;
    for (char c : text) {
      if (c >= '0' && c <= '9') {
        pid = pid * 10 + (c - '0');
        if (pid > 4194304) break;
      } else if (pid != 0) {
        break;
      }
    }
    if (pid <= 0 || pid > 4194304) continue;  // no process named: binkd's own age rule decides
    if (IsBinkd(pid)) {
      busy = "the boss is busy: " + Printable(path) + " belongs to the running process " + std::to_string(pid);
      free = false;
    } else if (tidy && unlink(path.c_str()) == 0) {
      Say("removed the stale busy flag " + path);
    }
  }
  closedir(d);
  return free;
}

std::string FindBinkd() {
  if (const char* own = std::getenv("RUVANE_BINKD"); own != nullptr && *own != '\0') return own;
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Debian installs binkd in /usr/sbin, which a user's PATH often lacks.
  path += ":/usr/sbin:/usr/local/sbin:/sbin";
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find(':', pos);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(pos, end - pos);
    pos = end + 1;
    if (dir.empty()) continue;
    std::string cand = dir + "/binkd";
    if (access(cand.c_str(), X_OK) == 0 && IsFile(cand)) return cand;
  }
  return "";
}

// ---- Files of bt-binkd's own ----------------------------------------------

// Writes a file that only its owner may read (it holds the session password): a
// new file beside it, created exclusively with mode 0600, written, flushed and
// renamed over the old one, so that a link or a file of someone else at that
// name is replaced and never written through. When the name cannot be taken
// over (a file of another user in a shared directory), the new file keeps its
// own name. Returns the path written, "" on failure.
std::string WriteSecret(const std::string& path, const std::string& text) {
  const std::string tmp = WriteNewFile(path + ".XXXXXX", text, 0600);
  if (tmp.empty()) return "";
  if (rename(tmp.c_str(), path.c_str()) == 0) return path;
  Say("cannot replace " + path + " (not yours?); this call uses " + tmp);
  return tmp;
}

// True when `path` is a directory (not a link to one) of this user that no one
// else may enter: mode 0700.
bool PrivateDir(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 07777) == 0700;
}

// Creates `path` as a private directory, or finds it as one. A directory that
// mkdir made is set to 0700 through a handle, whatever the umask left.
bool TakePrivateDir(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fchmod(fd, 0700) == 0;
    close(fd);
    return ok && PrivateDir(path);
  }
  return errno == EEXIST && PrivateDir(path);
}

// The directory for partly received files. Others could read or replace files
// there while they arrive, so it must be the user's own with mode 0700: the
// usual name, else one with the user's number (stable, so that a broken file
// is still resumed next time), else a fresh one. `fresh` tells the caller to
// remove it when it is empty after the call.
std::string PartialFilesDir(const std::string& base, bool& fresh) {
  fresh = false;
  if (TakePrivateDir(base)) return base;
  std::string own = base + "." + std::to_string(static_cast<unsigned long>(geteuid()));
  Say(base + " is not a private directory of yours; using " + own);
  if (TakePrivateDir(own)) return own;
  std::string made = base + ".XXXXXX";
  if (mkdtemp(made.data()) == nullptr) return "";
  Say(own + " is not a private directory of yours either; using " + made);
  fresh = true;
  return made;
}

// The request file for the boss in the outbound (any case of its name), "" for none.
std::string FindRequestFile(const std::string& outbound, const FtnAddress& boss) {
  const std::string want = Hex4(boss.Net) + Hex4(boss.Node) + ".req";
  DIR* d = opendir(outbound.c_str());
  if (d == nullptr) return "";
  std::string found;
  while (struct dirent* e = readdir(d)) {
    if (LowerAscii(e->d_name) == want) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// The files that binkd holds in part in its directory for partial files: a
// ".hr" note of name and size beside a ".dt" with the bytes.
std::vector<MovedFile> HeldPartialFiles(const std::string& dir) {
  std::vector<MovedFile> held;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return held;
  while (struct dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() < 4 || LowerAscii(name.substr(name.size() - 3)) != ".hr") continue;
    const std::string base = dir + "/" + name.substr(0, name.size() - 3);
    std::string note;
    MovedFile f;
    struct stat st;
    if (!ReadWhole(dir + "/" + name, note) || note.size() > 4096 || !ParsePartialNote(note, f.Name, f.Size)) continue;
    if (lstat((base + ".dt").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    f.Have = static_cast<unsigned long long>(st.st_size);
    held.push_back(f);
  }
  closedir(d);
  return held;
}

// ---- Running binkd --------------------------------------------------------

// "signal 2 (SIGINT)".
std::string SignalName(int sig) {
  const char* name = sig == SIGINT    ? "SIGINT"
                     : sig == SIGQUIT ? "SIGQUIT"
                     : sig == SIGTERM ? "SIGTERM"
                     : sig == SIGHUP  ? "SIGHUP"
                     : sig == SIGKILL ? "SIGKILL"
                     : sig == SIGSEGV ? "SIGSEGV"
                     : sig == SIGABRT ? "SIGABRT"
                                      : nullptr;
  std::string r = "signal " + std::to_string(sig);
  if (name != nullptr) r += std::string(" (") + name + ")";
  return r;
}

// A signal as the user caused it: "Ctrl-C", "Ctrl-\\", "SIGTERM (signal 15)".
std::string SignalCause(int sig) {
  if (sig == SIGINT) return "Ctrl-C";
  if (sig == SIGQUIT) return "Ctrl-\\";
  if (sig == SIGHUP) return "SIGHUP (the terminal was closed)";
  const std::string name = SignalName(sig);  // "signal 15 (SIGTERM)"
  const std::size_t open = name.find(" (");
  if (open == std::string::npos) return name;
  return name.substr(open + 2, name.size() - open - 3) + " (" + name.substr(0, open) + ")";
}

// The number style of the user's locale (LC_NUMERIC): plain digits where it
// groups none.
NumberStyle LocaleNumbers() {
  NumberStyle style;
  const lconv* lc = std::localeconv();
  if (lc == nullptr) return style;
  if (lc->decimal_point != nullptr && *lc->decimal_point != '\0') style.Decimal = Printable(lc->decimal_point);
  const bool groups = lc->grouping != nullptr && *lc->grouping > 0 && *lc->grouping != CHAR_MAX;
  if (groups && lc->thousands_sep != nullptr) style.Thousands = Printable(lc->thousands_sep);
  return style;
}

long long NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Signals that arrive while binkd runs: written to a pipe that the loop watches.
int g_signalPipe[2] = {-1, -1};
volatile sig_atomic_t g_stopSignal = 0;   // SIGINT, SIGQUIT, SIGTERM or SIGHUP
volatile sig_atomic_t g_suspend = 0;      // SIGTSTP
volatile sig_atomic_t g_resized = 0;      // SIGWINCH

void OnSignal(int sig) {
  int saved = errno;
  if (sig == SIGTSTP) g_suspend = 1;
  else if (sig == SIGWINCH) g_resized = 1;
  else if (g_stopSignal == 0) g_stopSignal = sig;
  char b = 1;
  if (g_signalPipe[1] >= 0) (void)!write(g_signalPipe[1], &b, 1);
  errno = saved;
}

constexpr int kCaught[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGWINCH};

struct SignalGuard {
  struct sigaction old[sizeof kCaught / sizeof kCaught[0]] {};
  bool ok = false;
  SignalGuard() {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < sizeof kCaught / sizeof kCaught[0]; ++i) sigaction(kCaught[i], &sa, &old[i]);
    ok = true;
  }
  ~SignalGuard() {
    if (!ok) return;
    for (std::size_t i = 0; i < sizeof kCaught / sizeof kCaught[0]; ++i) sigaction(kCaught[i], &old[i], nullptr);
    close(g_signalPipe[0]);
    close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
  }
};

// The keyboard while binkd runs: non-canonical and without echo when standard
// input is the terminal of this foreground job; the user's mode comes back in
// every case (the end of the call, Ctrl-Z, a signal).
struct KeyWatch {
  bool active = false;
  termios saved{};
  void Start() {
    if (!isatty(0) || tcgetpgrp(0) != getpgrp() || tcgetattr(0, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active = tcsetattr(0, TCSANOW, &raw) == 0;
  }
  void Stop() {
    if (active) tcsetattr(0, TCSANOW, &saved);
    active = false;
  }
  ~KeyWatch() { Stop(); }
};

// The progress line on standard error when that is a terminal.
struct ProgressLine {
  bool terminal = false;
  unsigned width = 80;
  std::string shown;       // the text on the line now
  long long drawnMs = -1;
  void Measure() {
    winsize ws{};
    width = ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
  }
  void Write(const std::string& s) { (void)!::write(2, s.data(), s.size()); }
  void Clear() {
    if (!shown.empty()) Write("\r\x1b[K");
    shown.clear();
  }
  // Draws the text when it changed, at most five times a second unless `now`.
  void Draw(const std::string& text, long long nowMs, bool now) {
    if (!terminal || text == shown) return;
    if (!now && drawnMs >= 0 && nowMs - drawnMs < 200) return;
    Write("\r\x1b[K" + text);
    shown = text;
    drawnMs = nowMs;
  }
};

struct SessionResult {
  int status = -1;          // binkd's wait status; -1 when it could not start
  int stopSignal = 0;       // the signal that made bt-binkd end binkd
  bool escape = false;      // Esc made bt-binkd end binkd
  long long durationMs = 0;
  std::vector<Transfer> underWay;  // the files moving when bt-binkd ended binkd
};

// Ends binkd's process group: SIGTERM, and SIGKILL once the grace is over.
constexpr long long kGraceMs = 5000;

// Runs binkd in a process group of its own (so that its session processes end
// with it), shows its console output, watches the keyboard for Esc and passes
// a stopping signal on. Returns when binkd has ended.
SessionResult RunBinkd(const std::string& binkd, const std::string& config, const NumberStyle& style) {
  SessionResult res;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return res;
  std::string a0 = "binkd", a1 = "-p", a2 = config;
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  // No keys for binkd (bt-binkd reads them), its console into the pipe, and
  // the signals that bt-binkd catches at their defaults for it.
  SpawnOptions options;
  options.stdinFromNull = true;
  options.outputTo = out[1];
  options.ownProcessGroup = true;
  options.defaultStopSignals = true;

  SignalGuard signals;
  g_stopSignal = 0;
  g_suspend = 0;
  g_resized = 0;
  KeyWatch keys;
  keys.Start();
  pid_t pid = 0;
  const long long started = NowMs();
  int rc = SpawnChild(binkd, argv, environ, options, pid);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return res;
  }

  ProgressLine line;
  line.terminal = isatty(2) != 0;
  line.Measure();
  ConsoleSplitter split;
  ProgressState progress;
  progress.Style = style;
  KeyScan scan;
  long long lastKeyMs = 0, stopMs = -1, reapedMs = -1;
  bool pipeOpen = true, reaped = false, killed = false;
  std::vector<ConsoleItem> items;

  auto stop = [&](const std::string& why) {
    if (stopMs >= 0) return;
    stopMs = NowMs();
    res.underWay = progress.Active;
    line.Clear();
    Say(why);
    killpg(pid, SIGTERM);
  };
  auto show = [&](const std::vector<ConsoleItem>& list, long long now) {
    bool changed = false;
    for (const ConsoleItem& it : list) {
      if (it.Kind == ConsoleItem::kPercent) {
        NotePercent(progress, it.Name, it.Percent, now);
        continue;
      }
      if (it.Kind == ConsoleItem::kLog) changed = NoteLogMessage(progress, it.Text, now, it.Mark) || changed;
      if (it.Kind == ConsoleItem::kLog && !ShowLogLine(it.Mark, it.Text)) continue;
      // binkd's processes each log the signal that bt-binkd sent them.
      if (stopMs >= 0 && it.Kind == ConsoleItem::kLog && it.Text.rfind("got signal", 0) == 0) continue;
      line.Clear();
      std::string text = it.Kind == ConsoleItem::kLog ? std::string(1, it.Mark) + " " + it.Text : it.Text;
      text = Printable(text) + "\n";
      (void)!write(2, text.data(), text.size());
    }
    line.Draw(ProgressText(progress, line.width), now, changed);
  };

  while (!reaped || pipeOpen) {
    int timeout = 100;
    if (EscapeWaiting(scan)) timeout = kEscapeFollowMs;
    pollfd fds[3];
    nfds_t n = 0;
    int pipeAt = -1, keyAt = -1;
    if (g_signalPipe[0] >= 0) fds[n++] = {g_signalPipe[0], POLLIN, 0};
    if (pipeOpen) {
      pipeAt = static_cast<int>(n);
      fds[n++] = {out[0], POLLIN, 0};
    }
    if (keys.active) {
      keyAt = static_cast<int>(n);
      fds[n++] = {0, POLLIN, 0};
    }
    if (poll(fds, n, timeout) < 0)
      for (nfds_t i = 0; i < n; ++i) fds[i].revents = 0;  // a signal: its flag says what
    const long long now = NowMs();
    char buf[8192];

    if (g_signalPipe[0] >= 0)
      while (read(g_signalPipe[0], buf, sizeof buf) > 0) {
      }
    if (g_resized) {
      g_resized = 0;
      line.Measure();
    }
    if (g_suspend) {
      // Ctrl-Z: the terminal back to the user, binkd and bt-binkd stopped
      // together; on fg the keyboard is watched again.
      g_suspend = 0;
      line.Clear();
      keys.Stop();
      killpg(pid, SIGSTOP);
      signal(SIGTSTP, SIG_DFL);
      raise(SIGTSTP);
      struct sigaction sa {};
      sa.sa_handler = OnSignal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      sigaction(SIGTSTP, &sa, nullptr);
      killpg(pid, SIGCONT);
      keys.Start();
    }
    if (g_stopSignal != 0 && stopMs < 0) {
      res.stopSignal = g_stopSignal;
      stop(SignalCause(res.stopSignal) + ": ending the call");
    }

    if (pipeAt >= 0 && (fds[pipeAt].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t got = read(out[0], buf, sizeof buf);
      items.clear();
      if (got > 0) {
        FeedConsole(split, std::string_view(buf, static_cast<std::size_t>(got)), items);
      } else if (got == 0 || errno != EINTR) {
        FlushConsole(split, items);
        pipeOpen = false;
      }
      show(items, now);
    } else {
      line.Draw(ProgressText(progress, line.width), now, false);
    }

    if (keyAt >= 0 && (fds[keyAt].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t got = read(0, buf, sizeof buf);
      if (got > 0) {
        lastKeyMs = now;
        if (FeedKeys(scan, std::string_view(buf, static_cast<std::size_t>(got)))) res.escape = true;
      } else if (got == 0 || errno != EINTR) {
        keys.Stop();  // the terminal is gone
      }
    } else if (scan.State != 0 && now - lastKeyMs >= kEscapeFollowMs) {
      if (KeysPaused(scan)) res.escape = true;
    }
    if (res.escape && stopMs < 0) stop("Esc pressed: ending the call");

    if (!reaped) {
      int status = 0;
      pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid || (w < 0 && errno == ECHILD)) {
        reaped = true;
        reapedMs = now;
        res.status = w == pid ? status : 0;
      } else if (stopMs >= 0 && !killed && now - stopMs >= kGraceMs) {
        killpg(pid, SIGKILL);
        killed = true;
      }
    } else if (pipeOpen && now - reapedMs >= 2000) {
      // A session process of binkd still holds the pipe after binkd ended.
      killpg(pid, SIGKILL);
      pipeOpen = false;
    }
  }
  res.durationMs = NowMs() - started;
  line.Clear();
  keys.Stop();
  close(out[0]);
  return res;
}

// The signal that binkd logged as the reason of its end ("! ... got signal #2."),
// 0 for none. Only binkd's own line of that mark counts, never the remote's text.
int LoggedSignal(std::string_view log) {
  const std::string_view key = "got signal #";
  int sig = 0;
  std::size_t pos = 0;
  char mark = ' ';
  std::string_view text;
  while (NextLogLine(log, pos, mark, text)) {
    if (mark != '!' || text.substr(0, key.size()) != key) continue;
    sig = 0;
    for (std::size_t i = key.size(); i < text.size() && text[i] >= '0' && text[i] <= '9' && sig < 1000; ++i)
      sig = sig * 10 + (text[i] - '0');
  }
  return sig;
}

// The line after Esc: what was under way when the call was broken off.
std::string EscapeLine(const std::vector<Transfer>& underWay, const char* session) {
  std::string sending, receiving;
  for (const Transfer& t : underWay) {
    std::string& list = t.Sending ? sending : receiving;
    list += (list.empty() ? "" : ", ") + Printable(t.Name);
  }
  std::string line = "call broken off with Esc";
  if (sending.empty() && receiving.empty()) return line + "; " + session;
  line += " while ";
  if (!sending.empty()) line += "sending " + sending;
  if (!sending.empty() && !receiving.empty()) line += " and ";
  if (!receiving.empty()) line += "receiving " + receiving;
  if (!sending.empty()) line += "; unsent files go with the next call";
  if (!receiving.empty()) line += "; partly received files wait for the next call";
  return line;
}

// True when binkd itself logged the line `text` (its text after mark, date and
// pid); the remote's texts, marked '-', never count.
bool LogSays(std::string_view log, std::string_view text) {
  std::size_t pos = 0;
  char mark = ' ';
  std::string_view msg;
  while (NextLogLine(log, pos, mark, msg))
    if (mark != '-' && msg == text) return true;
  return false;
}

ExitCode Finish(ExitCode code) {
  Say(std::string(ExitCodeText(code)) + " (exit code " + std::to_string(static_cast<int>(code)) + ")");
  return code;
}

ExitCode ConfigError(const std::string& why) {
  Say(why);
  return Finish(kConfigError);
}

const char kUsage[] =
    "usage: bt-binkd mail config <file>\n"
    "       bt-binkd --check mail config <file>\n"
    "       bt-binkd --help | --version\n"
    "\n"
    "BinkleyTerm's part of ruvane's netcall, made with binkd: reads the mailer\n"
    "configuration <file> that ruvane wrote (RUVANE.TMP), writes binkd's\n"
    "configuration for this one call and runs binkd once.\n"
    "\n"
    "  --check    check everything the call needs without calling: the paths,\n"
    "             binkd, binkd's configuration, the boss's host name; one line\n"
    "             per check, exit status 0 when all is well, 1 otherwise\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "See bt-binkd(1).\n";

// The checks before a call. In a call, a fault is said on standard error and
// ends the call; with --check every check gives one line on standard output,
// "ok: <what>" or "not ok: <fault>", and the run goes on to the next.
struct Checks {
  bool only = false;    // --check: report, call nobody
  bool failed = false;
  // Whether the run may go on (always with --check).
  bool Note(bool ok, const std::string& what, const std::string& fault, const std::string& hint = "") {
    if (!ok) failed = true;
    if (only) {
      const std::string line = ok ? "ok: " + what : "not ok: " + fault + (hint.empty() ? "" : "; " + hint);
      std::printf("%s\n", Printable(line).c_str());
      return true;
    }
    if (!ok) {
      Say(fault);
      if (!hint.empty()) Say(hint);
    }
    return ok;
  }
};

// The directory part of a host path ("." for a bare name).
std::string DirOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// An exclusive lock on a directory (flock on a handle of it), held while this
// lives; `held` is false when another process holds it or it cannot be had.
struct DirLock {
  int fd = -1;
  bool held = false;
  explicit DirLock(const std::string& dir) {
    fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  }
  ~DirLock() {
    if (fd >= 0) close(fd);
  }
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
};

// The checks of a call that need binkd and the net, for --check: busy flags
// looked at (never removed), binkd found, the configuration that the call
// would write read by binkd itself (binkd -d, in a private directory that goes
// with the check), the boss's host name resolved.
int CheckCall(Checks& checks, CallPlan plan, bool planned, bool writable, const std::string& partial) {
  if (writable) {
    std::string busy;
    checks.Note(ClearStaleBusyFlags(plan.Outbound, plan.Boss, false, busy), "no busy flag of a running binkd",
                busy + " (try again later)");
  }
  const std::string binkd = FindBinkd();
  checks.Note(!binkd.empty(), "binkd " + Printable(binkd), "binkd is not installed (Debian: apt-get install binkd)");
  if (writable && !binkd.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/bt-binkd-check.XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
      checks.Note(false, "", "cannot make a private directory for binkd's check in " + Printable(DirOf(dir)));
    } else {
      const std::string own = partial + "." + std::to_string(static_cast<unsigned long>(geteuid()));
      plan.TempInbound = PrivateDir(partial) ? partial : PrivateDir(own) ? own : dir;
      plan.LogFile = dir + "/BINKLEY.LOG";
      // binkd checks the form of the password, not its letters: the check's
      // copy keeps the characters that need escaping and hides the rest, so
      // a killed check leaves no secret behind.
      for (char& c : plan.Password)
        if (c != '"' && c != '\\' && c != '%' && c != ' ') c = 'x';
      std::string fault = UnwritableValue(plan);
      if (!fault.empty()) fault = "binkd's configuration cannot hold the value: " + fault;
      std::string config;
      if (fault.empty()) {
        config = WriteNewFile(dir + "/bt-binkd.cfg.XXXXXX", BuildBinkdConfig(plan), 0600);
        if (config.empty()) fault = "cannot write binkd's configuration in " + Printable(dir);
      }
      if (fault.empty()) {
        // binkd -d runs where the call's binkd would, for the relative paths of
        // the user's settings.
        const std::string refused = BinkdRefuses(binkd, config, plan.Password);
        if (!refused.empty()) fault = "binkd refuses the configuration that bt-binkd would write: " + refused;
      }
      checks.Note(fault.empty(), "binkd accepts the configuration that bt-binkd would write", fault);
      // Whatever binkd made there (its log, when it complained) goes too.
      if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d))
          if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
      }
      rmdir(dir.c_str());
    }
  }
  if (planned) {
    std::string why;
    checks.Note(HostResolves(plan.Host, plan.Port, why), "the boss's host name " + Printable(plan.Host) + " resolves",
                "the boss's host name " + Printable(plan.Host) + " does not resolve: " + Printable(why),
                "BossPhone comes from TELEFON in the boss's box file: the host name or address, with :port");
  }
  return checks.failed ? kConfigError : kSessionOk;
}

}  // namespace

int RunBtBinkd(int argc, char** argv) {
  InitProcess(argc, argv);
  const std::string option = CommandWord(1).str();
  if (option == "--help") {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : kConfigError;
  }
  if (option == "--version") {
    std::printf("bt-binkd v%s\n", RUVANE_VERSION);
    return std::fflush(stdout) == 0 ? 0 : kConfigError;
  }
  Checks checks;
  int at = 1;
  if (option == "--check") {
    checks.only = true;
    at = 2;
  }
  // A check run ends with its lines and exit status alone.
  auto stop = [&checks](ExitCode code) -> int {
    if (checks.only) return checks.failed ? kConfigError : kSessionOk;
    return Finish(code);
  };
  std::string w1 = CommandWord(at).str(), w2 = CommandWord(at + 1).str();
  for (char& c : w1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : w2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Str configArg = CommandWord(at + 2);
  if (w1 != "MAIL" || w2 != "CONFIG" || configArg.empty()) {
    std::fprintf(stderr, "%s", kUsage);
    return kConfigError;
  }

  std::string configPath, text;
  const bool readable = ToHostPath(configArg, configPath) == 0 && ReadWhole(configPath, text);
  if (!checks.Note(readable, "the mailer configuration " + Shown(configArg.str()),
                   "cannot read the mailer configuration " + Shown(configArg.str())) ||
      !readable)
    return stop(kConfigError);
  MailerSettings s = ParseMailerConfig(text);
  CallPlan plan;
  // The reason may quote a setting: shown as the user reads it, controls as '?'.
  const std::string why = PlanCall(s, plan);
  const bool planned = why.empty();
  if (!checks.Note(planned,
                   "the boss " + FormatFtnAddress5D(plan.Boss) + " at " + Shown(HostPortText(plan.Host, plan.Port)),
                   Shown(why)))
    return stop(kConfigError);

  for (const std::string& a : plan.Ignored) {
    if (checks.only)
      checks.Note(false, "", "the Address " + Shown(a) + " is no FidoNet address; the call leaves it out");
    else
      Say("ignoring the address " + Shown(a));
  }

  // A path cut at a NUL, or split at a line break, would name another place.
  const PathProbe probe = HostProbe();
  bool pathsOk = true;
  // A fault ends a call; a check run goes on to the next check.
  auto fatal = [&checks, &pathsOk](bool ok) {
    pathsOk = pathsOk && ok;
    return !ok && !checks.only;
  };
  auto dirCheck = [&](const std::string& what, const std::string& written, std::string& host) {
    std::string fault;
    if (HoldsControl(written))
      fault = what + " holds a control character: " + Shown(written);
    else if (written.empty() || !HostPath(probe, written, host) || !IsDir(host))
      fault = what + " does not exist: " + Shown(written);
    checks.Note(fault.empty(), what + " " + Shown(written), fault, fault.empty() ? "" : UnmappedDriveHint(written));
    return fault.empty();
  };
  auto controlCheck = [&](const std::string& what, const std::string& written) {
    const bool ok = !HoldsControl(written);
    if (!ok) checks.Note(false, "", what + " holds a control character: " + Shown(written));
    return ok;
  };
  if (fatal(dirCheck("the outbound directory (Hold)", s.Hold, plan.Outbound)) ||
      fatal(dirCheck("the inbound directory (NetFile)", s.NetFile, plan.Inbound)) ||
      fatal(controlCheck("the status log (StatusLog)", s.StatusLog)) ||
      fatal(controlCheck("the settings file (Include)", s.Include)))
    return stop(kConfigError);
  std::string work = CurrentDir();
  bool workOk = true;
  if (s.Flags.empty())
    checks.Note(true, "no flags directory (Flags): the BinkleyTerm directory " + Printable(work), "");
  else if (fatal(workOk = dirCheck("the flags directory (Flags)", s.Flags, work)))
    return stop(kConfigError);
  if (workOk) {
    // binkd's configuration (with the password) and its busy flags live there:
    // a directory that others may write could hand them to someone else.
    const std::string where = s.Flags.empty() ? "the BinkleyTerm directory " + Printable(work)
                                              : "the flags directory (Flags) " + Shown(s.Flags);
    const std::string notOwn = NotYoursAlone(work);
    checks.Note(notOwn.empty(), where + " is yours alone",
                where + " " + notOwn + "; it would hold binkd's configuration with the password",
                "make it a directory of yours that only you may write (chmod go-w " + Printable(work) + ")");
    if (fatal(notOwn.empty())) return stop(kConfigError);
  }
  if (s.StatusLog.empty() || !HostPath(probe, s.StatusLog, plan.LogFile)) plan.LogFile = work + "/BINKLEY.LOG";
  const bool logDir = IsDir(DirOf(plan.LogFile));
  checks.Note(logDir, "binkd's log " + Printable(plan.LogFile),
              "the directory of the status log (StatusLog) does not exist: " + Shown(s.StatusLog),
              logDir ? "" : UnmappedDriveHint(s.StatusLog));
  if (fatal(logDir)) return stop(kConfigError);
  std::string include;
  if (!s.Include.empty() && HostPath(probe, s.Include, include) && IsFile(include)) {
    // binkd does what the file says (its exec runs commands): only the user's own.
    const std::string notOwn = NotYoursAlone(include);
    checks.Note(notOwn.empty(), "the settings file (Include) " + Shown(s.Include) + ", included",
                "the settings file (Include) " + Shown(s.Include) + " " + notOwn +
                    "; binkd would do what it says, so it is not included",
                "make it a file of yours that only you may write (chmod go-w " + Printable(include) + ")");
    if (fatal(notOwn.empty())) return stop(kConfigError);
    plan.IncludeFile = include;
  } else {
    checks.Note(true, "no settings file (Include) " + Shown(s.Include) + ": nothing included", "");
  }

  // Flow files name their files in the form of the outbound directory as written
  // (an OS/2 path, or a Linux path whose case differs from the disk's): binkd gets
  // that prefix mapped to the real directory, then every drive, then "\" to "/".
  if (s.Hold != plan.Outbound) plan.Translations.emplace_back(s.Hold, plan.Outbound);
  for (ULONG d = 1; d <= 26; ++d) {
    std::string root = DriveHostRoot(d);
    if (root.empty()) continue;
    if (root.back() != '/') root += '/';
    plan.Translations.emplace_back(std::string(1, static_cast<char>('A' + d - 1)) + ":\\", root);
  }
  // binkd moves a finished file from its temporary directory into the inbound by
  // renaming it and refuses a temporary directory on another file system. So it
  // lies beside the configuration when that is on the inbound's file system,
  // else in a hidden directory of the inbound (the sorting never visits one).
  const std::string partial =
      SameFileSystem(work, plan.Inbound) ? work + "/bt-binkd.tmp" : plan.Inbound + "/.bt-binkd.tmp";

  if (checks.only) return CheckCall(checks, plan, planned, pathsOk && planned, partial);

  bool freshPartial = false;
  plan.TempInbound = PartialFilesDir(partial, freshPartial);
  if (plan.TempInbound.empty()) return ConfigError("cannot create a private directory beside " + partial);

  if (std::string why = UnwritableValue(plan); !why.empty())
    return ConfigError("binkd's configuration cannot hold the value: " + why);
  // One bt-binkd at a time tidies this directory: what a killed run left there
  // (a configuration with the password, under the name of a write that never
  // finished) is removed under that lock.
  const DirLock lock(work);
  if (lock.held) RemoveLeftoverFiles(work, "bt-binkd.cfg");
  // The log stays bounded: at its size limit it becomes the one old log.
  RotateLog(plan.LogFile, kLogRotateBytes);
  std::string binkdConfig = WriteSecret(work + "/bt-binkd.cfg", BuildBinkdConfig(plan));
  if (binkdConfig.empty()) return ConfigError("cannot write " + Printable(work) + "/bt-binkd.cfg");
  // binkd reads its configuration once, at its start: the copy of the password
  // goes with the call, and so does a fresh directory for partial files that
  // stayed empty.
  struct Leftovers {
    std::string config, dir;
    ~Leftovers() {
      if (!config.empty()) unlink(config.c_str());
      if (!dir.empty()) rmdir(dir.c_str());
    }
  } leftovers{binkdConfig, freshPartial ? plan.TempInbound : ""};

  if (std::string busy; !ClearStaleBusyFlags(plan.Outbound, plan.Boss, true, busy)) {
    Say(busy);
    return Finish(kNodeBusy);
  }

  std::string binkd = FindBinkd();
  if (binkd.empty()) {
    Say("binkd is not installed (Debian: apt-get install binkd)");
    return Finish(kBinkdNotRun);
  }

  // ruvane named the outgoing files in code page 850; binkd needs their host names.
  for (const std::string& l : FlowFilesOnHost(plan.Outbound, Hex4(plan.Boss.Net) + Hex4(plan.Boss.Node))) Say(l);

  // The names asked for, read now: binkd deletes the request file once sent.
  const std::string requestName = FindRequestFile(plan.Outbound, plan.Boss);
  std::vector<std::string> requests;
  if (std::string req; !requestName.empty() && ReadWhole(plan.Outbound + "/" + requestName, req))
    requests = RequestedNames(req);

  struct stat st;
  off_t logStart = stat(plan.LogFile.c_str(), &st) == 0 ? st.st_size : 0;
  std::string boss = FormatFtnAddress(plan.Boss);
  const NumberStyle numbers = LocaleNumbers();
  Say("calling " + boss + " at " + Shown(HostPortText(plan.Host, plan.Port)));
  SessionResult run = RunBinkd(binkd, binkdConfig, numbers);
  if (run.status == -1) {
    Say("cannot start " + binkd);
    return Finish(kBinkdNotRun);
  }

  std::string log;
  const bool haveLog = ReadWhole(plan.LogFile, log, logStart);
  Verdict verdict;
  verdict.Code = kBinkdNotRun;
  if (haveLog) verdict = JudgeCall(log, boss);
  const bool complete = verdict.Code == kSessionOk;
  CallSummary summary = SummarizeLog(log, requestName);
  ConfirmPartly(summary, HeldPartialFiles(plan.TempInbound));
  for (const std::string& l : SummaryLines(summary, requests, complete, run.durationMs, numbers)) Say(l);
  CallFacts facts;
  facts.BoxFile = BoxFileName(plan.Boss);
  facts.LogFile = plan.LogFile;
  facts.Host = plan.Host;
  facts.Port = plan.Port;
  if (verdict.Unsecure && !plan.Password.empty()) Say(UnsecureWarning(facts));
  if (haveLog && !plan.Password.empty() && LogSays(log, "CRAM-MD5 is not supported by remote"))
    Say("the boss cannot do CRAM-MD5, so the password was not sent; to send it in plain text, put the line \"node " +
        FormatFtnAddress5D(plan.Boss) + " -nomd\" into " + (s.Include.empty() ? std::string("RUVANE.INI") : Shown(s.Include)));
  const char* session = complete ? "the session had completed" : "the session had not completed";

  if (run.escape) {
    Say(EscapeLine(run.underWay, session) + " (exit code " + std::to_string(static_cast<int>(kCallBrokenOff)) + ")");
    return kCallBrokenOff;
  }
  int signal = run.stopSignal;
  const bool ours = signal != 0;
  if (signal == 0 && WIFSIGNALED(run.status)) signal = WTERMSIG(run.status);
  // binkd catches the usual signals itself, logs them and ends with a failure.
  if (signal == 0 && WIFEXITED(run.status) && WEXITSTATUS(run.status) != 0) signal = LoggedSignal(log);
  if (signal != 0) {
    const std::string who = ours ? "the call was ended by " : "binkd was ended by ";
    Say(who + SignalCause(signal) + "; " + session + " (exit code " + std::to_string(static_cast<int>(kBinkdNotRun)) +
        ")");
    return kBinkdNotRun;
  }
  if (WEXITSTATUS(run.status) != 0) return ConfigError("binkd refused its configuration (bt-binkd --check tells why)");
  if (!haveLog) {
    Say("binkd wrote no log to " + plan.LogFile);
    return Finish(kBinkdNotRun);
  }
  Say(VerdictLine(verdict, facts));
  return verdict.Code;
}

}  // namespace btbinkd
