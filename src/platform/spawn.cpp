#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

int SpawnChild(const std::string& path, char* const argv[], char* const envp[], const SpawnOptions& options,
               pid_t& pid) {
  posix_spawnattr_t attr;
  int err = posix_spawnattr_init(&attr);
  if (err != 0) return err;
  // As from a shell: SIGINT and SIGQUIT at their defaults (a caller that waits
  // for the child ignores them meanwhile), SIGXFSZ and SIGPIPE too (a caller
  // ignores them to see a failed write instead), and nothing blocked.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGQUIT, SIGXFSZ, SIGPIPE}) sigaddset(&defaults, sig);
  if (options.defaultStopSignals) {
    for (int sig : {SIGTERM, SIGHUP, SIGTSTP}) sigaddset(&defaults, sig);
  }
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.ownProcessGroup) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  posix_spawn_file_actions_t actions;
  const bool redirect = options.stdinFromNull || options.outputTo >= 0;
  if (redirect) {
    posix_spawn_file_actions_init(&actions);
    if (options.stdinFromNull) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.outputTo >= 0) {
      posix_spawn_file_actions_adddup2(&actions, options.outputTo, 1);
      posix_spawn_file_actions_adddup2(&actions, options.outputTo, 2);
    }
  }
  err = posix_spawn(&pid, path.c_str(), redirect ? &actions : nullptr, &attr, argv, envp);
  if (redirect) posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return err;
}
