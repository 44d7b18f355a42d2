// bt-binkd's guard, run as a process in the process group it oversees, as a
// call starts it: it ends the group when its input ends without the byte that
// dismisses it, the process that outlives the group's leader too, and signals
// no group it is not in.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/spawn.h"

extern char** environ;

namespace {

pid_t Start(const std::string& path, std::vector<std::string> args, const SpawnOptions& options) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  return SpawnChild(path, argv.data(), environ, options, pid) == 0 ? pid : -1;
}

// A leader of its own group that waits for its input to end.
pid_t StartLeader(const std::string& script, int input) {
  SpawnOptions o;
  o.ownProcessGroup = true;
  o.inputFrom = input;
  return Start("/bin/sh", {"sh", "-c", script}, o);
}

// The guard for `group`, in the group `in` as a call starts it; its input is
// the pipe whose writing end comes back in `feed`.
pid_t StartGuard(pid_t group, pid_t in, int& feed) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return -1;
  SpawnOptions o;
  o.inputFrom = p[0];
  if (in > 0) o.joinProcessGroup = in;
  else o.ownProcessGroup = true;
  o.blockEndSignals = true;
  const pid_t pid = Start(BT_BINKD_PATH, {"bt-binkd", "--guard", std::to_string(group)}, o);
  close(p[0]);
  feed = p[1];
  return pid;
}

int ExitOf(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -100;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The signal that ended the leader: SIGKILL from the test itself comes after
// whatever the guard sent, and a SIGTERM sent first decides the process's end.
int EndOfLeader(pid_t leader) {
  kill(leader, SIGKILL);
  return ExitOf(leader);
}

// Dismissed, the guard leaves the group alone; with its input ended without
// the byte it kills the group, itself with it; named a group it is not in, it
// refuses.
TEST(BtBinkdGuard, EndsItsOwnGroupOnlyAndOnlyWhenNotDismissed) {
  struct Case {
    const char* what;
    bool inGroup, dismiss;
    int guardExit;
    bool killsLeader;
  };
  const Case cases[] = {
      {"dismissed", true, true, 0, false},
      {"bt-binkd gone", true, false, -SIGKILL, true},
      {"not its group", false, false, 1, false},
  };
  for (const Case& c : cases) {
    const pid_t leader = StartLeader("exec sleep 1000", -1);
    ASSERT_GT(leader, 0) << c.what;
    int feed = -1;
    const pid_t guard = StartGuard(leader, c.inGroup ? leader : 0, feed);
    ASSERT_GT(guard, 0) << c.what;
    if (c.dismiss) {
      ASSERT_EQ(write(feed, "\1", 1), 1);
    }
    close(feed);
    EXPECT_EQ(ExitOf(guard), c.guardExit) << c.what;
    if (c.killsLeader) {
      EXPECT_EQ(ExitOf(leader), -SIGKILL) << c.what;
    } else {
      EXPECT_EQ(waitpid(leader, nullptr, WNOHANG), 0) << c.what << ": the leader no longer runs";
      EXPECT_EQ(EndOfLeader(leader), -SIGKILL) << c.what;
    }
  }
}

// binkd's session process stays in the group after its manager, the group's
// leader, has ended and been reaped: the guard's membership keeps the group's
// number the call's, and the guard still ends that process.
TEST(BtBinkdGuard, EndsTheProcessThatOutlivesTheLeader) {
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  SpawnOptions o;
  o.ownProcessGroup = true;
  o.inputFrom = in[0];
  o.stdoutTo = out[1];
  const pid_t leader =
      Start("/bin/sh", {"sh", "-c", "sleep 1000 </dev/null >/dev/null 2>&1 & echo $!; read x; exit 0"}, o);
  close(in[0]);
  close(out[1]);
  ASSERT_GT(leader, 0);
  char buf[32] = {};
  ssize_t got = 0;
  for (ssize_t n; got < 31 && (n = read(out[0], buf + got, 1)) == 1 && buf[got] != '\n';) ++got;
  close(out[0]);
  const pid_t session = static_cast<pid_t>(std::stol(std::string(buf, static_cast<std::size_t>(got))));
  const int watch = static_cast<int>(syscall(SYS_pidfd_open, session, 0));
  if (watch < 0) {
    close(in[1]);
    kill(session, SIGKILL);
    ExitOf(leader);
    GTEST_SKIP() << "no pidfd on this kernel";
  }
  int feed = -1;
  const pid_t guard = StartGuard(leader, leader, feed);
  ASSERT_GT(guard, 0);
  close(in[1]);  // the leader ends and is reaped; its child stays in the group
  EXPECT_EQ(ExitOf(leader), 0);
  EXPECT_EQ(killpg(leader, 0), 0);
  close(feed);
  EXPECT_EQ(ExitOf(guard), -SIGKILL);
  pollfd p{watch, POLLIN, 0};
  const int ended = poll(&p, 1, 10000);
  EXPECT_EQ(ended, 1) << "the leader's child outlived the guard";
  if (ended != 1) kill(session, SIGKILL);
  close(watch);
}

}  // namespace
