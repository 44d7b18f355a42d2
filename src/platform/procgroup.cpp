#include "platform/procgroup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

namespace {

// The state and process group in /proc/<pid>/stat, after the name in
// parentheses (which may hold anything, a ')' too); false when unreadable.
bool ReadStat(const char* pid, char& state, long& group) {
  char path[64], buf[512];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n;
  do n = read(fd, buf, sizeof buf - 1);
  while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  const char* paren = std::strrchr(buf, ')');
  if (paren == nullptr || paren[1] != ' ' || paren[2] == '\0') return false;
  state = paren[2];
  // ") S ppid pgrp ..."
  char* end = nullptr;
  std::strtol(paren + 3, &end, 10);
  if (end == paren + 3) return false;
  const char* at = end;
  group = std::strtol(at, &end, 10);
  return end != at;
}

}  // namespace

bool OthersInOwnGroup() {
  const long own = getpgrp(), self = getpid();
  DIR* d = opendir("/proc");
  if (d == nullptr) return true;  // unknown: as if someone were left
  bool found = false;
  while (!found) {
    const dirent* e = readdir(d);
    if (e == nullptr) break;
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    char state = 0;
    long group = 0;
    if (std::strtol(e->d_name, nullptr, 10) == self || !ReadStat(e->d_name, state, group)) continue;
    found = group == own && state != 'Z' && state != 'X';
  }
  closedir(d);
  return found;
}

int SignalOwnGroup(int sig) { return kill(0, sig); }
