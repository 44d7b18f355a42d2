// The host part of bt-binkd: paths through the platform layer, the files of the
// call, the busy flags, and running binkd.

#include "host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>

#include "btbinkd.h"
#include "hostfiles.h"
#include "keys.h"
#include "progress.h"
#include "summary.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/hostpath.h"
#include "platform/process.h"
#include "platform/spawn.h"

extern char** environ;

namespace btbinkd {
namespace {

// bt-binkd's lines go where binkd's console log goes, to standard error, so that
// they never split a line of the caller's buffered standard output.
void Say(const std::string& text) { std::fprintf(stderr, "bt-binkd: %s\n", text.c_str()); }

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
// every call. A flag of a living process means another mailer calls the boss.
// Returns false when the boss is busy.
bool ClearStaleBusyFlags(const std::string& outbound, const FtnAddress& boss) {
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
      Say("the boss is busy: " + path + " belongs to the running process " + std::to_string(pid));
      free = false;
    } else if (unlink(path.c_str()) == 0) {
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
};

// Ends binkd's process group: SIGTERM, and SIGKILL once the grace is over.
constexpr long long kGraceMs = 5000;

// Runs binkd in a process group of its own (so that its session processes end
// with it), shows its console output, watches the keyboard for Esc and passes
// a stopping signal on. Returns when binkd has ended.
SessionResult RunBinkd(const std::string& binkd, const std::string& config) {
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
  KeyScan scan;
  long long lastKeyMs = 0, stopMs = -1, reapedMs = -1;
  bool pipeOpen = true, reaped = false, killed = false;
  std::vector<ConsoleItem> items;

  auto stop = [&](const std::string& why) {
    if (stopMs >= 0) return;
    stopMs = NowMs();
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
      if (it.Kind == ConsoleItem::kLog) changed = NoteLogMessage(progress, it.Text, now) || changed;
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
      stop(SignalName(res.stopSignal) + ": ending binkd");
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

// The signal that binkd logged as the reason of its end ("got signal #2."), 0 for none.
int LoggedSignal(std::string_view log) {
  const std::string_view key = "got signal #";
  std::size_t at = log.rfind(key);
  if (at == std::string_view::npos) return 0;
  int sig = 0;
  for (std::size_t i = at + key.size(); i < log.size() && log[i] >= '0' && log[i] <= '9' && sig < 1000; ++i)
    sig = sig * 10 + (log[i] - '0');
  return sig;
}

ExitCode Finish(ExitCode code) {
  Say(std::string(ExitCodeText(code)) + " (exit code " + std::to_string(static_cast<int>(code)) + ")");
  return code;
}

ExitCode ConfigError(const std::string& why) {
  Say(why);
  return Finish(kConfigError);
}

}  // namespace

int RunBtBinkd(int argc, char** argv) {
  InitProcess(argc, argv);
  std::string w1 = CommandWord(1).str(), w2 = CommandWord(2).str();
  for (char& c : w1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : w2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Str configArg = CommandWord(3);
  if (w1 != "MAIL" || w2 != "CONFIG" || configArg.empty()) {
    std::fprintf(stderr, "usage: bt-binkd mail config <file>\n");
    return kConfigError;
  }

  std::string configPath, text;
  if (ToHostPath(configArg, configPath) != 0 || !ReadWhole(configPath, text))
    return ConfigError("cannot read the mailer configuration " + configArg.str());
  MailerSettings s = ParseMailerConfig(text);
  CallPlan plan;
  if (std::string why = PlanCall(s, plan); !why.empty()) return ConfigError(why);

  // A path cut at a NUL, or split at a line break, would name another place.
  const std::pair<const char*, const std::string*> paths[] = {
      {"the outbound directory (Hold)", &s.Hold}, {"the inbound directory (NetFile)", &s.NetFile},
      {"the flags directory (Flags)", &s.Flags},  {"the status log (StatusLog)", &s.StatusLog},
      {"the settings file (Include)", &s.Include}};
  for (const auto& [what, value] : paths)
    if (HoldsControl(*value)) return ConfigError(std::string(what) + " holds a control character: " + Shown(*value));

  const PathProbe probe = HostProbe();
  if (s.Hold.empty() || !HostPath(probe, s.Hold, plan.Outbound) || !IsDir(plan.Outbound))
    return ConfigError("the outbound directory (Hold) does not exist: " + Shown(s.Hold));
  if (s.NetFile.empty() || !HostPath(probe, s.NetFile, plan.Inbound) || !IsDir(plan.Inbound))
    return ConfigError("the inbound directory (NetFile) does not exist: " + Shown(s.NetFile));
  std::string work = CurrentDir();
  if (!s.Flags.empty() && (!HostPath(probe, s.Flags, work) || !IsDir(work)))
    return ConfigError("the flags directory (Flags) does not exist: " + Shown(s.Flags));
  // binkd moves a finished file from its temporary directory into the inbound by
  // renaming it and refuses a temporary directory on another file system. So it
  // lies beside the configuration when that is on the inbound's file system,
  // else in a hidden directory of the inbound (the sorting never visits one).
  const std::string partial =
      SameFileSystem(work, plan.Inbound) ? work + "/bt-binkd.tmp" : plan.Inbound + "/.bt-binkd.tmp";
  bool freshPartial = false;
  plan.TempInbound = PartialFilesDir(partial, freshPartial);
  if (plan.TempInbound.empty()) return ConfigError("cannot create a private directory beside " + partial);
  if (s.StatusLog.empty() || !HostPath(probe, s.StatusLog, plan.LogFile)) plan.LogFile = work + "/BINKLEY.LOG";
  std::string include;
  if (!s.Include.empty() && HostPath(probe, s.Include, include) && IsFile(include)) plan.IncludeFile = include;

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

  std::string binkdConfig = WriteSecret(work + "/bt-binkd.cfg", BuildBinkdConfig(plan));
  if (binkdConfig.empty()) return ConfigError("cannot write " + work + "/bt-binkd.cfg");
  // A configuration under a name of its own, and a fresh directory for partial
  // files that stayed empty, are of no use after this call.
  struct Leftovers {
    std::string config, dir;
    ~Leftovers() {
      if (!config.empty()) unlink(config.c_str());
      if (!dir.empty()) rmdir(dir.c_str());
    }
  } leftovers{binkdConfig != work + "/bt-binkd.cfg" ? binkdConfig : "", freshPartial ? plan.TempInbound : ""};

  if (!ClearStaleBusyFlags(plan.Outbound, plan.Boss)) return Finish(kNodeBusy);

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
  Say("calling " + boss + " at " + HostPortText(plan.Host, plan.Port));
  SessionResult run = RunBinkd(binkd, binkdConfig);
  if (run.status == -1) {
    Say("cannot start " + binkd);
    return Finish(kBinkdNotRun);
  }

  std::string log;
  const bool haveLog = ReadWhole(plan.LogFile, log, logStart);
  const ExitCode judged = haveLog ? JudgeLog(log, boss) : kBinkdNotRun;
  for (const std::string& l : SummaryLines(SummarizeLog(log, requestName), requests, judged == kSessionOk,
                                           run.durationMs))
    Say(l);
  const char* session = judged == kSessionOk ? "the session had completed" : "the session had not completed";

  if (run.escape) {
    Say(std::string(session) + "; partly received files wait for the next call");
    return Finish(kCallBrokenOff);
  }
  int signal = run.stopSignal;
  if (signal == 0 && WIFSIGNALED(run.status)) signal = WTERMSIG(run.status);
  // binkd catches the usual signals itself, logs them and ends with a failure.
  if (signal == 0 && WIFEXITED(run.status) && WEXITSTATUS(run.status) != 0) signal = LoggedSignal(log);
  if (signal != 0) {
    Say("binkd was ended by " + SignalName(signal) + "; " + session);
    return Finish(kBinkdNotRun);
  }
  if (WEXITSTATUS(run.status) != 0) return ConfigError("binkd refused its configuration " + binkdConfig);
  if (!haveLog) {
    Say("binkd wrote no log to " + plan.LogFile);
    return Finish(kBinkdNotRun);
  }
  return Finish(judged);
}

}  // namespace btbinkd
