#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The attributes and the descriptor steps of one start, given back whatever
// happens.
struct SpawnPlan {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnPlan() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnPlan() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;
};

// Fills the plan from the options; 0 or the error number of the step that
// could not be added (ENOMEM).
int Prepare(SpawnPlan& plan, const SpawnOptions& o) {
  // As from a shell: SIGINT and SIGQUIT at their defaults (a caller that waits
  // for the child ignores them meanwhile), SIGXFSZ and SIGPIPE too (a caller
  // ignores them to see a failed write instead), and nothing blocked. glibc's
  // child sets every signal with a handler of this process to its default.
  sigset_t toDefault, blocked;
  sigemptyset(&toDefault);
  for (int sig : {SIGINT, SIGQUIT, SIGXFSZ, SIGPIPE}) sigaddset(&toDefault, sig);
  if (o.defaultStopSignals) {
    for (int sig : {SIGTERM, SIGHUP, SIGTSTP}) sigaddset(&toDefault, sig);
  }
  sigemptyset(&blocked);
  if (o.blockEndSignals) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&blocked, sig);
  }
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (o.ownProcessGroup || o.joinProcessGroup > 0) flags |= POSIX_SPAWN_SETPGROUP;
  int rc = posix_spawnattr_setflags(&plan.attr, flags);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&plan.attr, &toDefault);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&plan.attr, &blocked);
  if (rc == 0 && (o.ownProcessGroup || o.joinProcessGroup > 0))
    rc = posix_spawnattr_setpgroup(&plan.attr, o.joinProcessGroup > 0 ? o.joinProcessGroup : 0);
  // The descriptors in place; dup2 of a descriptor onto its own number keeps
  // it open across the exec (glibc clears its close-on-exec mark).
  posix_spawn_file_actions_t* fa = &plan.actions;
  if (rc == 0 && o.stdinFromNull) rc = posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0 && o.inputFrom >= 0) rc = posix_spawn_file_actions_adddup2(fa, o.inputFrom, 0);
  if (rc == 0 && o.outputTo >= 0) rc = posix_spawn_file_actions_adddup2(fa, o.outputTo, 1);
  if (rc == 0 && o.outputTo >= 0) rc = posix_spawn_file_actions_adddup2(fa, o.outputTo, 2);
  if (rc == 0 && o.stdoutTo >= 0) rc = posix_spawn_file_actions_adddup2(fa, o.stdoutTo, 1);
  if (rc == 0 && o.stderrToNull) rc = posix_spawn_file_actions_addopen(fa, 2, "/dev/null", O_WRONLY, 0);
  return rc;
}

}  // namespace

int CatchSignal(int sig, void (*handler)(int), int flags, struct sigaction* old) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  return sigaction(sig, &sa, old);
}

int SpawnChild(const std::string& path, char* const argv[], char* const envp[], const SpawnOptions& options,
               pid_t& pid) {
  SpawnPlan plan;
  const int prepared = Prepare(plan, options);
  if (prepared != 0) return prepared;
  // A failed exec or descriptor step comes back as its error number, and the
  // child that failed is already reaped.
  pid_t child = 0;
  const int rc = posix_spawn(&child, path.c_str(), &plan.actions, &plan.attr, argv, envp);
  if (rc != 0) return rc;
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
