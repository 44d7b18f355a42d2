// One run of binkd for the call, as a session.

#include "session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "hostfiles.h"
#include "platform/spawn.h"
#include "signals.h"

extern char** environ;

namespace btbinkd {
namespace {

// SIGTERM to binkd's group first; SIGKILL once this grace is over.
constexpr long long kGraceMs = 5000;
// How long a session process of binkd may hold the pipe after binkd ended.
constexpr long long kPipeAfterExitMs = 2000;

long long NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The pieces of binkd's console: percent lines feed the progress line, the
// important log lines are shown above it.
void Show(BinkdSession& s, const std::vector<ConsoleItem>& list, long long now) {
  bool changed = false;
  for (const ConsoleItem& it : list) {
    if (it.Kind == ConsoleItem::kPercent) {
      NotePercent(s.progress, it.Name, it.Percent, now);
      continue;
    }
    if (it.Kind == ConsoleItem::kLog) changed = NoteLogMessage(s.progress, it.Text, now, it.Mark) || changed;
    if (it.Kind == ConsoleItem::kLog && !ShowLogLine(it.Mark, it.Text)) continue;
    // binkd's processes each log the signal that bt-binkd sent them.
    if (s.stopMs >= 0 && it.Kind == ConsoleItem::kLog && it.Text.rfind("got signal", 0) == 0) continue;
    s.line.Clear();
    std::string text = it.Kind == ConsoleItem::kLog ? std::string(1, it.Mark) + " " + it.Text : it.Text;
    text = Printable(text) + "\n";
    (void)!write(2, text.data(), text.size());
  }
  s.line.Draw(ProgressText(s.progress, s.line.width), now, changed);
}

// What the signal handler noted: a new width, Ctrl-Z, a stopping signal.
void HandleSignals(BinkdSession& s) {
  DrainSignalWake();
  if (TakeResize()) s.line.Measure();
  if (TakeSuspend()) {
    // Ctrl-Z: the terminal back to the user, binkd and bt-binkd stopped
    // together; on fg the keyboard is watched again.
    s.line.Clear();
    s.keys.Stop();
    SuspendWithGroup(s.pid);
    s.keys.Start();
  }
  if (StopSignalNoted() != 0 && s.stopMs < 0) {
    s.result.stopSignal = StopSignalNoted();
    StopSession(s, SignalCause(s.result.stopSignal) + ": ending the call");
  }
}

void ReadConsole(BinkdSession& s, long long now) {
  char buf[8192];
  std::vector<ConsoleItem> items;
  ssize_t got = read(s.output, buf, sizeof buf);
  if (got > 0) {
    FeedConsole(s.split, std::string_view(buf, static_cast<std::size_t>(got)), items);
  } else if (got == 0 || errno != EINTR) {
    FlushConsole(s.split, items);
    s.pipeOpen = false;
  }
  Show(s, items, now);
}

void ReadKeys(BinkdSession& s, bool ready, long long now) {
  if (ready) {
    char buf[8192];
    ssize_t got = read(0, buf, sizeof buf);
    if (got > 0) {
      s.lastKeyMs = now;
      if (FeedKeys(s.scan, std::string_view(buf, static_cast<std::size_t>(got)))) s.result.escape = true;
    } else if (got == 0 || errno != EINTR) {
      s.keys.Stop();  // the terminal is gone
    }
  } else if (s.scan.State != 0 && now - s.lastKeyMs >= kEscapeFollowMs) {
    if (KeysPaused(s.scan)) s.result.escape = true;
  }
  if (s.result.escape && s.stopMs < 0) StopSession(s, "Esc pressed: ending the call");
}

// Reaps binkd when it has ended, and kills what outlives its grace.
void Reap(BinkdSession& s, long long now) {
  if (!s.reaped) {
    int status = 0;
    pid_t w = waitpid(s.pid, &status, WNOHANG);
    if (w == s.pid || (w < 0 && errno == ECHILD)) {
      s.reaped = true;
      s.reapedMs = now;
      s.result.status = w == s.pid ? status : 0;
    } else if (s.stopMs >= 0 && !s.killed && now - s.stopMs >= kGraceMs) {
      killpg(s.pid, SIGKILL);
      s.killed = true;
    }
  } else if (s.pipeOpen && now - s.reapedMs >= kPipeAfterExitMs) {
    // A session process of binkd still holds the pipe after binkd ended.
    killpg(s.pid, SIGKILL);
    s.pipeOpen = false;
  }
}

}  // namespace

int TermSignal(const SessionResult& r) { return WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0; }

int ExitStatus(const SessionResult& r) { return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1; }

bool StartSession(BinkdSession& s, const std::string& binkd, const std::string& config, const NumberStyle& style) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  std::string a0 = "binkd", a1 = "-p", a2 = config;
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  // No keys for binkd (bt-binkd reads them), its console into the pipe, and
  // the signals that bt-binkd catches at their defaults for it.
  SpawnOptions options;
  options.stdinFromNull = true;
  options.outputTo = out[1];
  options.ownProcessGroup = true;
  options.defaultStopSignals = true;

  CatchSignals();
  s.keys.Start();
  s.startedMs = NowMs();
  pid_t pid = 0;
  const int rc = SpawnChild(binkd, argv, environ, options, pid);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    s.keys.Stop();
    ReleaseSignals();
    return false;
  }
  s.pid = pid;
  s.output = out[0];
  s.pipeOpen = true;
  s.line.terminal = ErrorIsTerminal();
  s.line.Measure();
  s.progress.Style = style;
  return true;
}

bool StepSession(BinkdSession& s) {
  const int timeout = EscapeWaiting(s.scan) ? kEscapeFollowMs : 100;
  pollfd fds[3];
  nfds_t n = 0;
  int pipeAt = -1, keyAt = -1;
  if (SignalWakeFd() >= 0) fds[n++] = {SignalWakeFd(), POLLIN, 0};
  if (s.pipeOpen) {
    pipeAt = static_cast<int>(n);
    fds[n++] = {s.output, POLLIN, 0};
  }
  if (s.keys.active) {
    keyAt = static_cast<int>(n);
    fds[n++] = {0, POLLIN, 0};
  }
  if (poll(fds, n, timeout) < 0)
    for (nfds_t i = 0; i < n; ++i) fds[i].revents = 0;  // a signal: its note says what
  const long long now = NowMs();
  constexpr short kReady = POLLIN | POLLHUP | POLLERR;

  HandleSignals(s);
  if (pipeAt >= 0 && (fds[pipeAt].revents & kReady)) ReadConsole(s, now);
  else s.line.Draw(ProgressText(s.progress, s.line.width), now, false);
  ReadKeys(s, keyAt >= 0 && (fds[keyAt].revents & kReady), now);
  Reap(s, now);
  return !s.reaped || s.pipeOpen;
}

void StopSession(BinkdSession& s, const std::string& why) {
  if (s.stopMs >= 0) return;
  s.stopMs = NowMs();
  s.result.underWay = s.progress.Active;
  s.line.Clear();
  Say(why);
  killpg(s.pid, SIGTERM);
}

SessionResult CloseSession(BinkdSession& s) {
  s.result.durationMs = NowMs() - s.startedMs;
  s.line.Clear();
  s.keys.Stop();
  close(s.output);
  s.output = -1;
  ReleaseSignals();
  return s.result;
}

}  // namespace btbinkd
