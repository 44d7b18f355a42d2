// One run of binkd for the call, as a session.

#include "session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "adaptername.h"
#include "exitcodes.h"
#include "hostfiles.h"
#include "platform/procgroup.h"
#include "platform/spawn.h"
#include "progress.h"
#include "signals.h"

extern char** environ;

namespace btbinkd {
namespace {

// SIGTERM to binkd's group first; SIGKILL once this grace is over.
constexpr long long kGraceMs = 5000;
// How long a session process of binkd may hold the pipe after binkd ended.
constexpr long long kPipeAfterExitMs = 2000;
// binkd's output is read at most this often while it runs (a wake-up for each
// of its lines would cost more than binkd's own work on a small file), and the
// pipe is made large enough to hold what binkd writes meanwhile.
constexpr long long kReadEveryMs = 100;
constexpr int kPipeBytes = 1 << 20;
// Without a pidfd, binkd's end is asked after this often.
constexpr int kAskExitMs = 100;

// The guard's argv[0]; it is bt-binkd itself, found again through the kernel
// whatever name ruvane started it by.
constexpr const char* kSelf = "/proc/self/exe";

long long NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// What the signal handler noted: a new width, Ctrl-Z, a stopping signal.
void HandleSignals(ChildSession& s) {
  if (TakeResize()) s.line.Measure();
  if (TakeSuspend()) {
    // Ctrl-Z: the terminal back to the user, binkd and bt-binkd stopped
    // together; on fg the keyboard is watched again.
    s.line.Clear();
    s.keys.Stop();
    SuspendWithGroup(s.lost ? 0 : s.pid);
    s.keys.Start();
  }
  if (StopSignalNoted() != 0 && s.stopMs < 0) {
    s.result.stopSignal = StopSignalNoted();
    StopSession(s, SignalCause(s.result.stopSignal) + ": ending the call");
  }
}

// Reads what the mailer wrote, in chunks until the pipe is empty, and hands it
// to the reader; without one the output is dropped and the line still drawn.
void ReadConsole(ChildSession& s, long long now) {
  char buf[65536];
  bool end = false;
  for (;;) {
    const ssize_t got = read(s.output, buf, sizeof buf);
    if (got > 0) {
      if (s.reader.Feed) s.reader.Feed(std::string_view(buf, static_cast<std::size_t>(got)));
      if (static_cast<std::size_t>(got) < sizeof buf) break;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) break;
    end = true;
    s.pipeOpen = false;
    break;
  }
  if (s.reader.Show) s.reader.Show(s, end, now);
  else DrawProgress(s, now, false);
  s.nextReadMs = now + kReadEveryMs;
}

void ReadKeys(ChildSession& s, bool ready, long long now) {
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

// Signals binkd's group, but never a number that may no longer be its: the
// group is signalled only while binkd's manager, its leader, is unreaped (it
// is reaped in CloseSession), and not at all once someone else reaped it.
void SignalGroup(const ChildSession& s, int sig) {
  if (!s.lost) killpg(s.pid, sig);
}

// Notes binkd's end (`ended`: its pidfd said so; without one it is asked every
// step) without reaping it, and kills what outlives its grace.
void Reap(ChildSession& s, bool ended, long long now) {
  if (!s.ended) {
    const int seen = ended || s.exitFd < 0 ? ChildEnded(s.pid) : 0;
    if (seen != 0) {
      s.ended = true;
      s.endedMs = now;
      s.lost = seen < 0;
    } else if (s.stopMs >= 0 && !s.killed && now - s.stopMs >= kGraceMs) {
      SignalGroup(s, SIGKILL);
      s.killed = true;
    }
  } else if (s.pipeOpen && now - s.endedMs >= kPipeAfterExitMs) {
    // A session process of binkd still holds the pipe after binkd ended.
    SignalGroup(s, SIGKILL);
    s.pipeOpen = false;
  }
}

// How long the next wait may last: until the first thing that is due without
// a descriptor to wake it (-1: nothing is).
int WaitLimit(const ChildSession& s, bool pipeWatched, long long now) {
  long long until = -1;
  auto due = [&](long long at) {
    if (until < 0 || at < until) until = at;
  };
  if (s.exitFd < 0 && !s.ended) due(now + kAskExitMs);
  if (EscapeWaiting(s.scan)) due(now + kEscapeFollowMs);
  if (s.pipeOpen && !pipeWatched) due(s.nextReadMs);
  if (s.line.terminal && ProgressText(s.progress, s.line.width) != s.line.shown) due(s.line.drawnMs + kDrawEveryMs);
  if (s.stopMs >= 0 && !s.killed && !s.ended) due(s.stopMs + kGraceMs);
  if (s.ended && s.pipeOpen) due(s.endedMs + kPipeAfterExitMs);
  if (until < 0) return -1;
  return static_cast<int>(until > now ? until - now : 0);
}

// Starts the guard for binkd's group. Without one the call still goes on:
// only a bt-binkd killed with SIGKILL would then leave binkd behind.
void StartGuard(ChildSession& s) {
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  std::string a0 = kAdapterName, a1 = "--guard", a2 = std::to_string(s.pid);
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  // In binkd's group, so that the group's number stays the call's as long as
  // the guard lives (even once binkd's manager is gone), and the guard never
  // signals a stranger's group; a background group, so that Ctrl-C and Ctrl-Z
  // at the terminal do not reach it. What bt-binkd sends the group to end
  // binkd does not end the guard, but SIGKILL does.
  SpawnOptions options;
  options.inputFrom = in[0];
  options.joinProcessGroup = s.pid;
  options.blockEndSignals = true;
  pid_t pid = 0;
  const int rc = SpawnChild(kSelf, argv, environ, options, pid);
  close(in[0]);
  if (rc != 0) {
    close(in[1]);
    return;
  }
  s.guardPid = pid;
  s.guardFd = in[1];
}

// binkd has ended: the guard is told so and waited for (a guard that
// bt-binkd's SIGKILL to the group ended no longer reads: the write fails).
void DismissGuard(ChildSession& s) {
  if (s.guardFd < 0) return;
  const char done = 1;
  (void)!write(s.guardFd, &done, 1);
  close(s.guardFd);
  s.guardFd = -1;
  int status = 0;
  while (waitpid(s.guardPid, &status, 0) < 0 && errno == EINTR) {
  }
  s.guardPid = 0;
}

}  // namespace

int GuardChildGroup(long long group) {
  if (group < 2) return kConfigError;
  // The guard signals only the group it is in itself: while it lives, that
  // number can have gone to no other group. Any other group is refused.
  if (!InProcessGroup(static_cast<pid_t>(group))) return kConfigError;
  char b = 0;
  ssize_t got;
  do got = read(0, &b, 1);
  while (got < 0 && errno == EINTR);
  if (got == 1) return 0;  // binkd has ended: nothing to do
  // bt-binkd ended without a word: binkd's group is ended at once, the guard
  // with it. Not by SIGTERM: binkd's handler for it writes the last buffer of a
  // file it receives a second time, and nobody is left to cut the partial file
  // back before the next call resumes it; killed, binkd leaves the bytes it
  // wrote and its busy flags, which the next call finds stale.
  SignalOwnGroup(SIGKILL);
  return 0;
}

int TermSignal(const SessionResult& r) { return WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0; }

int ExitStatus(const SessionResult& r) { return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1; }

bool DrawsProgress() { return ErrorIsTerminal(); }

bool StartSession(ChildSession& s, const std::string& program, std::vector<std::string> args,
                  const NumberStyle& style) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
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
  const int rc = SpawnChild(program, argv.data(), environ, options, pid);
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
  StartGuard(s);
  // Through the system call itself: on a fresh minimal Debian 12 the call
  // through glibc's <sys/pidfd.h> did not link from C++ (the name came out
  // with C++ linkage). A kernel without pidfds answers -1, and the loop then
  // asks waitpid.
  s.exitFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  fcntl(s.output, F_SETFL, fcntl(s.output, F_GETFL) | O_NONBLOCK);
  s.line.terminal = DrawsProgress();
  fcntl(s.output, F_SETPIPE_SZ, kPipeBytes);
  s.line.Measure();
  s.progress.Style = style;
  return true;
}

bool StepSession(ChildSession& s) {
  long long now = NowMs();
  pollfd fds[4];
  nfds_t n = 0;
  int wakeAt = -1, pipeAt = -1, keyAt = -1, exitAt = -1;
  auto watch = [&](int fd) {
    fds[n] = {fd, POLLIN, 0};
    return static_cast<int>(n++);
  };
  if (SignalWakeFd() >= 0) wakeAt = watch(SignalWakeFd());
  // Once binkd has ended, the rest of its output is read at once.
  const bool pipeWatched = s.pipeOpen && (s.ended || now >= s.nextReadMs);
  if (pipeWatched) pipeAt = watch(s.output);
  if (s.keys.active) keyAt = watch(0);
  if (s.exitFd >= 0 && !s.ended) exitAt = watch(s.exitFd);
  if (poll(fds, n, WaitLimit(s, pipeWatched, now)) < 0)
    for (nfds_t i = 0; i < n; ++i) fds[i].revents = 0;  // a signal: its note says what
  now = NowMs();
  constexpr short kReady = POLLIN | POLLHUP | POLLERR;
  auto ready = [&](int at) { return at >= 0 && (fds[at].revents & kReady) != 0; };

  if (ready(wakeAt)) DrainSignalWake();
  HandleSignals(s);
  if (ready(pipeAt)) ReadConsole(s, now);
  else s.line.Draw(ProgressText(s.progress, s.line.width), now, false);
  ReadKeys(s, ready(keyAt), now);
  Reap(s, ready(exitAt), now);
  return !s.ended || s.pipeOpen;
}

void StopSession(ChildSession& s, const std::string& why) {
  if (s.stopMs >= 0) return;
  // What binkd wrote before comes before the line that says why it ends.
  if (s.pipeOpen) ReadConsole(s, NowMs());
  s.stopMs = NowMs();
  s.result.underWay.assign(s.progress.Active.begin(), s.progress.Active.end());
  s.line.Clear();
  Say(why);
  SignalGroup(s, SIGTERM);
}

void ShowAbove(ChildSession& s, const std::string& line) {
  s.line.Clear();
  const std::string text = Printable(line) + "\n";
  (void)!write(2, text.data(), text.size());
}

void DrawProgress(ChildSession& s, long long nowMs, bool changed) {
  s.line.Draw(ProgressText(s.progress, s.line.width), nowMs, changed);
}

SessionResult CloseSession(ChildSession& s) {
  s.result.durationMs = NowMs() - s.startedMs;
  s.line.Clear();
  s.keys.Stop();
  close(s.output);
  s.output = -1;
  if (s.exitFd >= 0) close(s.exitFd);
  s.exitFd = -1;
  DismissGuard(s);
  // Only now, with every signal to its group sent and the guard gone, is
  // binkd's manager reaped and its group's number given back.
  if (s.ended && !s.lost) {
    int status = 0;
    while (waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
    }
    s.result.status = status;
  } else if (s.ended) {
    s.result.status = 0;
  }
  ReleaseSignals();
  return s.result;
}

}  // namespace btbinkd
