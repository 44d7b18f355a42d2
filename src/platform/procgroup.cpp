#include "platform/procgroup.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

int ChildEnded(pid_t pid) {
  for (;;) {
    siginfo_t info{};
    // WNOWAIT: the zombie stays, so its process id and group stay taken.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
      return info.si_pid == pid ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}

bool InProcessGroup(pid_t group) { return group > 0 && getpgrp() == group; }

int SignalOwnGroup(int sig) { return kill(0, sig); }
