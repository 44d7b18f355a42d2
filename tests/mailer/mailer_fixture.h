#pragma once
// Shared pieces of the mailer preparation tests: a temporary program directory,
// console capture and a bounded child process.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "fileio/paths.h"
#include "platform/drives.h"
#include "support/testsupport.h"

namespace mailer_test {

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::MakeDir;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Reads everything from fd until its end.
inline std::string Drain(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Runs fn with standard output going to a file and returns what it wrote.
inline std::string CaptureOutput(const std::function<void()>& fn) {
  EndOutput();
  std::fflush(stdout);
  char name[] = "/tmp/ruvane-mailer-out-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return "<no capture>";
  unlink(name);
  int saved = dup(1);
  dup2(fd, 1);
  fn();
  EndOutput();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  lseek(fd, 0, SEEK_SET);
  std::string out = Drain(fd);
  close(fd);
  return out;
}

// Standard input from /dev/null, so that a fatal error's wait for a key ends at
// once in a death test.
inline void NoKeyboard() {
  int fd = open("/dev/null", O_RDONLY);
  dup2(fd, 0);
  close(fd);
}

// Sends standard output of a death test's child to a file, to be read by the
// parent afterwards.
inline void OutputTo(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, 1);
  close(fd);
}

using testing_support::ChildResult;

// Runs fn in a forked child whose files may grow to at most fsizeLimit bytes
// (SIGXFSZ ignored, so the limit shows as a failed write); -1 = no limit. The
// child ends itself after 20 seconds at the latest.
inline ChildResult RunInChild(long fsizeLimit, const std::function<void()>& fn) {
  EndOutput();
  testing_support::ChildOptions options;
  options.captureOutput = true;
  options.fileSizeLimit = fsizeLimit;
  options.setup = NoKeyboard;
  return testing_support::RunInChild(
      [&] {
        fn();
        EndOutput();
        return 0;
      },
      options);
}

inline int FileMode(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// A temporary directory that is also the program directory (RUVANE_HOME).
struct HomeFixture : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    setenv("RUVANE_HOME", dir.path.c_str(), 1);
    InitProgramDir();
  }
  void TearDown() override { unsetenv("RUVANE_HOME"); }
};

}  // namespace mailer_test
