#include "platform/spawn.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define RUVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RUVANE_ASAN 1
#endif
#endif
#ifdef RUVANE_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The signals this process has given a handler of its own (NoteCaughtSignal).
std::atomic<std::uint64_t> g_caught{0};

std::uint64_t Bit(int sig) { return std::uint64_t{1} << (sig - 1); }

// What the child needs, prepared by the caller before the child exists: the
// child shares the caller's memory until its exec and must not allocate.
struct ChildPlan {
  const char* path;
  char* const* argv;
  char* const* envp;
  const SpawnOptions* options;
  std::uint64_t toDefault;  // set to SIG_DFL whatever they are
  std::uint64_t caught;     // set to SIG_DFL where they have a handler
  int err;                  // the error number of what failed in the child
};

// Runs in the child, on a stack of the caller's, with every signal blocked:
// until the exec a signal must not run one of the caller's handlers in here.
int ChildMain(void* arg) {
  ChildPlan& plan = *static_cast<ChildPlan*>(arg);
  const SpawnOptions& o = *plan.options;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig <= 64; ++sig) {
    const std::uint64_t bit = Bit(sig);
    if ((plan.toDefault & bit) != 0) {
      sigaction(sig, &dfl, nullptr);
    } else if ((plan.caught & bit) != 0) {
      // Only a handler goes; a signal ignored stays ignored, as from a shell.
      struct sigaction now {};
      if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL)
        sigaction(sig, &dfl, nullptr);
    }
  }
  if (o.ownProcessGroup && setpgid(0, 0) != 0) {
    plan.err = errno;
    _exit(127);
  }
  // The descriptors in place, as posix_spawn's actions would put them: a
  // descriptor already in place keeps its number but must survive the exec.
  auto place = [&plan](int fd, int target) {
    const bool ok = fd == target ? fcntl(target, F_SETFD, 0) == 0 : dup2(fd, target) == target;
    if (!ok) {
      plan.err = errno;
      _exit(127);
    }
  };
  auto placeNull = [&plan, &place](int flags, int target) {
    const int fd = open("/dev/null", flags);
    if (fd < 0) {
      plan.err = errno;
      _exit(127);
    }
    if (fd != target) {
      place(fd, target);
      close(fd);
    }
  };
  if (o.stdinFromNull) placeNull(O_RDONLY, 0);
  if (o.inputFrom >= 0) place(o.inputFrom, 0);
  if (o.outputTo >= 0) {
    place(o.outputTo, 1);
    place(o.outputTo, 2);
  }
  if (o.stdoutTo >= 0) place(o.stdoutTo, 1);
  if (o.stderrToNull) placeNull(O_WRONLY, 2);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(plan.path, plan.argv, plan.envp);
  plan.err = errno;
  _exit(127);
}

}  // namespace

void NoteCaughtSignal(int sig) {
  if (sig >= 1 && sig <= 64) g_caught.fetch_or(Bit(sig), std::memory_order_relaxed);
}

int CatchSignal(int sig, void (*handler)(int), int flags, struct sigaction* old) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  NoteCaughtSignal(sig);
  return sigaction(sig, &sa, old);
}

int SpawnChild(const std::string& path, char* const argv[], char* const envp[], const SpawnOptions& options,
               pid_t& pid) {
  // As from a shell: SIGINT and SIGQUIT at their defaults (a caller that waits
  // for the child ignores them meanwhile), SIGXFSZ and SIGPIPE too (a caller
  // ignores them to see a failed write instead), and nothing blocked.
  std::uint64_t toDefault = Bit(SIGINT) | Bit(SIGQUIT) | Bit(SIGXFSZ) | Bit(SIGPIPE);
  if (options.defaultStopSignals) toDefault |= Bit(SIGTERM) | Bit(SIGHUP) | Bit(SIGTSTP);
  ChildPlan plan{path.c_str(), argv, envp, &options, toDefault, g_caught.load(std::memory_order_relaxed), 0};

  // The child runs on this stack until its exec (CLONE_VFORK holds the caller
  // meanwhile); it calls only the system's thin wrappers.
  alignas(16) char stack[32 * 1024];

  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t child = clone(ChildMain, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  const int cloneErr = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
#ifdef RUVANE_ASAN
  // The child's frames, which never returned, left their marks in the
  // sanitizer's shadow of this stack.
  __asan_unpoison_memory_region(stack, sizeof stack);
#endif
  if (child < 0) return cloneErr;
  if (plan.err != 0) {
    // The child ended before its exec: its error, and no child left behind.
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return plan.err;
  }
  pid = child;
  return 0;
}

bool ReadChildToEnd(int fd, pid_t pid, std::string& output, int& status) {
  char buf[8192];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    output.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  int s = 0;
  while (waitpid(pid, &s, 0) < 0) {
    if (errno != EINTR) return false;
  }
  status = s;
  return true;
}
