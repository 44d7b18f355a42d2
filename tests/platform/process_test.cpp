// Command-line words, the executable's path, the environment and the end of
// the process.

#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace {

// Runs fn in a child (bounded by alarm) and gives its exit code, -1 when it
// did not exit by itself; what it writes to fd 1 goes to `out`.
int InChild(const std::function<void()>& fn, std::string* out = nullptr) {
  testing_support::ChildOptions options;
  options.captureOutput = true;
  testing_support::ChildResult r = testing_support::RunInChild(
      [&] {
        fn();
        // Reached only when fn returns instead of ending the process; 99 is no code that a test
        // here expects.
        return 99;
      },
      options);
  if (out) *out += r.out;
  return r.exitCode;
}

using Argv = testing_support::ExecArgs;

TEST(CommandWord, EachArgumentIsAWordAndAMissingOneIsEmpty) {
  // Static: the process layer keeps the pointers.
  static Argv a({"ruvane", "2:240/5", "", "C:\\BT\\", "\"quoted word\"", std::string(300, 'L')});
  InitProcess(a.argc(), a.argv());
  struct Case {
    int n;
    std::string word;
    bool cut;
  };
  const Case cases[] = {
      {0, "ruvane", false},   {1, "2:240/5", false},
      {2, "", false},         {3, "C:\\BT\\", false},
      {4, "\"quoted word\"", false},  // quotation marks are nothing special
      {5, std::string(255, 'L'), true},
      {6, "", false},         {100, "", false},
      {-1, "", false},
  };
  // Six arguments, so 6 is the first missing index; it, 100 and -1 all give an empty word that is
  // not cut. The 300 L's come back as their first 255, and cut() tells that some were lost.
  for (const auto& c : cases) {
    Str w = CommandWord(c.n);
    EXPECT_EQ(w.str(), c.word) << c.n;
    EXPECT_EQ(w.cut(), c.cut) << c.n;
  }
}

TEST(EnvVar, TellsUnsetFromEmpty) {
  setenv("RUVANE_TEST_SET", "/srv/os2/d", 1);
  setenv("RUVANE_TEST_EMPTY", "", 1);
  unsetenv("RUVANE_TEST_UNSET");
  bool set = false;
  EXPECT_EQ(EnvVar("RUVANE_TEST_SET", &set).str(), "/srv/os2/d");
  EXPECT_TRUE(set);
  EXPECT_EQ(EnvVar("RUVANE_TEST_EMPTY", &set).str(), "");
  EXPECT_TRUE(set);
  // set is still true from the call before, so the check below passes only if EnvVar writes false
  // itself.
  EXPECT_EQ(EnvVar("RUVANE_TEST_UNSET", &set).str(), "");
  EXPECT_FALSE(set);
  EXPECT_EQ(EnvVar("RUVANE_TEST_SET").str(), "/srv/os2/d");
  unsetenv("RUVANE_TEST_SET");
  unsetenv("RUVANE_TEST_EMPTY");
}

TEST(ExecutablePath, IsTheRunningProgram) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  ASSERT_GT(n, 0);
  Str path = ExecutablePath();
  // readlink adds no ending zero, so the string is built from the length it returned.
  EXPECT_EQ(path.str(), std::string(buf, static_cast<std::size_t>(n)));
  EXPECT_EQ(path[0], '/');
}

// The hooks write straight to the descriptor, with no stdio buffer that could be lost or reordered
// when the process ends.
void HookA() { (void)!write(1, "A", 1); }
void HookB() { (void)!write(1, "B", 1); }
void HookThatExits() {
  (void)!write(1, "X", 1);
  ExitProcess(5);
}

TEST(ExitProcess, RunsTheHooksLastFirstOnceEachAndExitsWithTheCode) {
  std::string out;
  int code = InChild(
      [] {
        AtProcessExit(HookA);
        AtProcessExit(HookB);
        AtProcessExit(HookA);  // registered once only
        ExitProcess(3);
      },
      &out);
  EXPECT_EQ(code, 3);
  // The second registration of HookA neither adds a run nor moves it behind HookB: A, B, A leaves
  // A, B, which runs backwards as BA.
  EXPECT_EQ(out, "BA");
}

TEST(ExitProcess, AHookThatEndsTheProgramDoesNotLoop) {
  std::string out;
  int code = InChild(
      [] {
        AtProcessExit(HookA);
        AtProcessExit(HookThatExits);
        ExitProcess(0);
      },
      &out);
  // HookThatExits runs first, being registered last. Its own ExitProcess(5) replaces the code 0
  // and ends the process without running it again or going on to HookA.
  EXPECT_EQ(code, 5);
  EXPECT_EQ(out, "X");
}

TEST(InitProcess, AFullFileOrAClosedPipeIsAWriteErrorNotTheEnd) {
  std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                     "/ruvane-process-test-" + std::to_string(getpid());
  int code = InChild([path] {
    Argv a({"ruvane"});
    // By default SIGPIPE and SIGXFSZ would kill the child at the writes below, and InChild would
    // give -1; after this call the writes must fail with errno instead.
    InitProcess(a.argc(), a.argv());
    // A pipe whose reader is gone.
    int p[2];
    if (pipe(p) != 0) _exit(90);
    close(p[0]);
    if (write(p[1], "x", 1) != -1 || errno != EPIPE) _exit(1);
    // A file-size limit of 10 bytes.
    rlimit lim{10, 10};
    // Set in the child, so the limit goes with it and does not bind the test program.
    setrlimit(RLIMIT_FSIZE, &lim);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) _exit(91);
    char bytes[20] = {};
    ssize_t first = write(fd, bytes, sizeof bytes);  // a short write: 10
    ssize_t second = write(fd, bytes, sizeof bytes);  // nothing more: EFBIG
    // Kept before close and unlink, which may change errno.
    int err = errno;
    close(fd);
    unlink(path.c_str());
    if (first != 10 || second != -1 || err != EFBIG) _exit(2);
    _exit(0);
  });
  EXPECT_EQ(code, 0);
}

int g_stopReport = -1;

void NoteStop(int) {
  (void)!write(g_stopReport, "T", 1);
  _exit(0);
}

// A process that asked to stop with its parent gets SIGTERM when that parent
// ends, even by SIGKILL, which leaves it no chance to pass anything on.
TEST(StopWithParent, TheParentsDeathBringsSigterm) {
  int report[2];  // from the grandchild: ready, then what came
  ASSERT_EQ(pipe(report), 0);
  const pid_t parent = fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    close(report[0]);
    if (fork() == 0) {
      g_stopReport = report[1];
      signal(SIGTERM, NoteStop);
      StopWithParent();
      if (write(report[1], "r", 1) != 1) _exit(1);
      for (int i = 0; i < 100; ++i) usleep(100000);  // ten seconds at most
      (void)!write(report[1], "L", 1);               // lived on
      _exit(0);
    }
    for (;;) pause();
  }
  close(report[1]);
  char c = 0;
  ASSERT_EQ(read(report[0], &c, 1), 1);
  EXPECT_EQ(c, 'r');
  kill(parent, SIGKILL);
  waitpid(parent, nullptr, 0);
  ASSERT_EQ(read(report[0], &c, 1), 1);
  EXPECT_EQ(c, 'T') << "the process lived on after its parent was killed";
  close(report[0]);
}

}  // namespace
