// The signals that bt-binkd catches while binkd runs, and their names.

#include "signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/spawn.h"

namespace btbinkd {
namespace {

// Written by the handler, read by the session's loop.
int g_wakePipe[2] = {-1, -1};
volatile sig_atomic_t g_stopSignal = 0;  // SIGINT, SIGQUIT, SIGTERM or SIGHUP
volatile sig_atomic_t g_suspend = 0;     // SIGTSTP
volatile sig_atomic_t g_resized = 0;     // SIGWINCH

constexpr int kCaught[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGWINCH};
constexpr std::size_t kCaughtCount = sizeof kCaught / sizeof kCaught[0];
struct sigaction g_old[kCaughtCount];
bool g_caught = false;

void OnSignal(int sig) {
  // write may change errno, and the handler can interrupt code that is about to read it.
  int saved = errno;
  // The note is set before the byte goes out, so a loop woken by the pipe finds it.
  if (sig == SIGTSTP) g_suspend = 1;
  else if (sig == SIGWINCH) g_resized = 1;
  else if (g_stopSignal == 0) g_stopSignal = sig;
  char b = 1;
  // The pipe does not block: when it is full the byte is dropped, which costs nothing, as the
  // unread bytes already wake the loop.
  if (g_wakePipe[1] >= 0) (void)!write(g_wakePipe[1], &b, 1);
  errno = saved;
}

void ClearNotes() {
  g_stopSignal = 0;
  g_suspend = 0;
  g_resized = 0;
}

}  // namespace

bool CatchSignals() {
  if (pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wakePipe[0] = g_wakePipe[1] = -1;
    ClearNotes();
    return false;
  }
  for (std::size_t i = 0; i < kCaughtCount; ++i) CatchSignal(kCaught[i], OnSignal, SA_RESTART, &g_old[i]);
  g_caught = true;
  ClearNotes();
  return true;
}

void ReleaseSignals() {
  if (!g_caught) return;
  // The dispositions go back before the pipe closes, so that OnSignal does not write to a closed
  // or reused descriptor.
  for (std::size_t i = 0; i < kCaughtCount; ++i) sigaction(kCaught[i], &g_old[i], nullptr);
  close(g_wakePipe[0]);
  close(g_wakePipe[1]);
  g_wakePipe[0] = g_wakePipe[1] = -1;
  g_caught = false;
}

int SignalWakeFd() { return g_wakePipe[0]; }

void DrainSignalWake() {
  char buf[64];
  if (g_wakePipe[0] >= 0)
    while (read(g_wakePipe[0], buf, sizeof buf) > 0) {
    }
}

int StopSignalNoted() { return g_stopSignal; }

bool TakeSuspend() {
  if (!g_suspend) return false;
  // Cleared before the caller acts, so a Ctrl-Z that arrives during that work is noted anew.
  g_suspend = 0;
  return true;
}

bool TakeResize() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

void SuspendWithGroup(int group) {
  // killpg takes 0 as the caller's own group, so an unknown group must not reach it.
  if (group >= 2) killpg(group, SIGSTOP);
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  // No place for the old action is passed: g_old must keep the one from before CatchSignals for
  // ReleaseSignals.
  CatchSignal(SIGTSTP, OnSignal, SA_RESTART);
  if (group >= 2) killpg(group, SIGCONT);
}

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

std::string SignalCause(int sig) {
  if (sig == SIGINT) return "Ctrl-C";
  if (sig == SIGQUIT) return "Ctrl-\\";
  if (sig == SIGHUP) return "SIGHUP (the terminal was closed)";
  const std::string name = SignalName(sig);  // "signal 15 (SIGTERM)"
  const std::size_t open = name.find(" (");
  if (open == std::string::npos) return name;
  // For "signal 15 (SIGTERM)" open is 9 and the size 19: 7 characters from position 11 give
  // "SIGTERM", the first 9 give "signal 15".
  return name.substr(open + 2, name.size() - open - 3) + " (" + name.substr(0, open) + ")";
}

}  // namespace btbinkd
