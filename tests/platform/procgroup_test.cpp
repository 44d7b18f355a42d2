#include "platform/procgroup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/spawn.h"

extern char** environ;

namespace {

pid_t StartShell(const std::string& script, const SpawnOptions& options) {
  std::string sh = "/bin/sh", c = "-c", body = script;
  char* argv[] = {sh.data(), c.data(), body.data(), nullptr};
  pid_t pid = -1;
  return SpawnChild(sh, argv, environ, options, pid) == 0 ? pid : -1;
}

// A child's end is seen without reaping it: its process id and the number of
// the group it leads stay taken until the caller reaps it.
TEST(ProcGroup, AnEndedChildKeepsItsGroupUntilReaped) {
  SpawnOptions o;
  o.ownProcessGroup = true;
  const pid_t pid = StartShell("exit 7", o);
  ASSERT_GT(pid, 0);
  int seen = 0;
  for (int i = 0; i < 1000 && (seen = ChildEnded(pid)) == 0; ++i) {
    timespec ts{0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  ASSERT_EQ(seen, 1);
  EXPECT_EQ(ChildEnded(pid), 1);  // asking again reaps nothing
  EXPECT_EQ(kill(pid, 0), 0);
  EXPECT_EQ(killpg(pid, 0), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WNOHANG), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
  EXPECT_EQ(ChildEnded(pid), -1);
}

// A child in another's group, with the end signals blocked from its start.
TEST(ProcGroup, ChildJoinsAGroupWithItsEndSignalsBlocked) {
  SpawnOptions lead;
  lead.ownProcessGroup = true;
  const pid_t leader = StartShell("exec sleep 1000", lead);
  ASSERT_GT(leader, 0);
  SpawnOptions o;
  o.joinProcessGroup = leader;
  o.blockEndSignals = true;
  // SigBlk as hex: SIGHUP 1, SIGINT 2, SIGQUIT 3, SIGTERM 15.
  const pid_t member = StartShell("[ \"$(cut -d' ' -f5 /proc/$$/stat)\" = " + std::to_string(leader) +
                                      " ] || exit 1; m=$(sed -n 's/^SigBlk:\\t//p' /proc/$$/status); [ $((0x$m & "
                                      "0x4007)) = $((0x4007)) ] || exit 2",
                                  o);
  ASSERT_GT(member, 0);
  int status = 0;
  ASSERT_EQ(waitpid(member, &status, 0), member);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  kill(leader, SIGKILL);
  waitpid(leader, &status, 0);
}

}  // namespace
