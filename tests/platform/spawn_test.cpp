#include "platform/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/platformsupport.h"
#include "support/testsupport.h"

extern char** environ;

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

void OnUsr(int) {}

// The signal masks of a child from its /proc/self/status, as one number each.
unsigned long long Mask(const std::string& status, const char* key) {
  const std::size_t at = status.find(key);
  if (at == std::string::npos) return ~0ull;
  return std::stoull(status.substr(at + std::char_traits<char>::length(key), 16), nullptr, 16);
}

unsigned long long Bit(int sig) { return 1ull << (sig - 1); }

class SpawnTest : public testing_support::WorkDirTest {
 protected:
  // Runs `sh -c script` and waits for it; its exit status, or -1.
  int RunShell(const std::string& script, const SpawnOptions& options, int* err = nullptr) {
    std::string sh = "/bin/sh", c = "-c", body = script;
    char* argv[] = {sh.data(), c.data(), body.data(), nullptr};
    pid_t pid = -1;
    const int rc = SpawnChild(sh, argv, environ, options, pid);
    if (err != nullptr) *err = rc;
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// The child starts as from a shell: nothing blocked; SIGINT, SIGQUIT, SIGPIPE
// and SIGXFSZ at their defaults although the caller ignores them; a signal the
// caller catches at its default; another signal the caller ignores stays
// ignored.
TEST_F(SpawnTest, SignalsAsFromAShell) {
  struct sigaction ignore {}, old[6];
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  const int ignored[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGUSR2};
  for (int i = 0; i < 5; ++i) sigaction(ignored[i], &ignore, &old[i]);
  CatchSignal(SIGUSR1, OnUsr, 0, &old[5]);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  sigaddset(&block, SIGTERM);
  sigprocmask(SIG_BLOCK, &block, &oldMask);

  const int rc = RunShell("grep -E '^Sig(Blk|Ign|Cgt)' /proc/self/status > SIGNALS", SpawnOptions{});

  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  for (int i = 0; i < 5; ++i) sigaction(ignored[i], &old[i], nullptr);
  sigaction(SIGUSR1, &old[5], nullptr);
  ASSERT_EQ(rc, 0);
  const std::string status = ReadFile(t_ / "SIGNALS");
  EXPECT_EQ(Mask(status, "SigBlk:\t"), 0ull) << status;
  const unsigned long long ign = Mask(status, "SigIgn:\t");
  EXPECT_EQ(ign & (Bit(SIGINT) | Bit(SIGQUIT) | Bit(SIGPIPE) | Bit(SIGXFSZ) | Bit(SIGUSR1)), 0ull) << status;
  EXPECT_NE(ign & Bit(SIGUSR2), 0ull) << status;
}

// With defaultStopSignals the stop and end signals come back too.
TEST_F(SpawnTest, StopSignalsAtTheirDefaultsWhenAsked) {
  struct sigaction ignore {}, old[3];
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  const int sigs[] = {SIGTERM, SIGHUP, SIGTSTP};
  for (int i = 0; i < 3; ++i) sigaction(sigs[i], &ignore, &old[i]);
  SpawnOptions o;
  o.defaultStopSignals = true;
  const int asked = RunShell("grep '^SigIgn' /proc/self/status > ASKED", o);
  const int plain = RunShell("grep '^SigIgn' /proc/self/status > PLAIN", SpawnOptions{});
  for (int i = 0; i < 3; ++i) sigaction(sigs[i], &old[i], nullptr);
  ASSERT_EQ(asked, 0);
  ASSERT_EQ(plain, 0);
  const unsigned long long stops = Bit(SIGTERM) | Bit(SIGHUP) | Bit(SIGTSTP);
  EXPECT_EQ(Mask(ReadFile(t_ / "ASKED"), "SigIgn:\t") & stops, 0ull);
  EXPECT_EQ(Mask(ReadFile(t_ / "PLAIN"), "SigIgn:\t") & stops, stops);
}

// Standard input from /dev/null, both outputs into one descriptor (also one
// that the caller holds close-on-exec, and one that is already 1), and a
// process group of its own.
TEST_F(SpawnTest, DescriptorsAndProcessGroup) {
  const std::string out = t_ / "OUT";
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  SpawnOptions o;
  o.stdinFromNull = true;
  o.outputTo = fd;
  o.ownProcessGroup = true;
  const int rc = RunShell(
      "wc -c; echo err >&2; [ \"$$\" = \"$(cut -d' ' -f5 /proc/$$/stat)\" ] && echo own group",
      o);
  close(fd);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(ReadFile(t_ / "OUT"), "0\nerr\nown group\n");

  // The descriptor that already is 1, close-on-exec: it must reach the child.
  const int saved = dup(1);
  const int again = open(out.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(again, 0);
  ASSERT_EQ(dup3(again, 1, O_CLOEXEC), 1);
  close(again);
  SpawnOptions one;
  one.outputTo = 1;
  const int rc1 = RunShell("echo through one", one);
  dup2(saved, 1);
  close(saved);
  ASSERT_EQ(rc1, 0);
  EXPECT_EQ(ReadFile(t_ / "OUT"), "through one\n");
}

// A program that cannot start: the error number of its exec, and no child left.
TEST_F(SpawnTest, ExecErrorsComeBack) {
  WriteFile(t_ / "noexec", "#!/bin/sh\n", 0644);
  WriteFile(t_ / "garbage", std::string("\x7f" "ELF garbage", 12), 0755);
  struct Case {
    std::string path;
    int err;
  } cases[] = {{(t_ / "missing"), ENOENT}, {(t_ / "noexec"), EACCES},
               {(t_ / "garbage"), ENOEXEC}};
  for (Case& c : cases) {
    char* argv[] = {c.path.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(SpawnChild(c.path, argv, environ, SpawnOptions{}, pid), c.err) << c.path;
    int status;
    errno = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << c.path;
    EXPECT_EQ(errno, ECHILD) << c.path;
  }
}

}  // namespace
