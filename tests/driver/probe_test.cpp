#include "driver/probe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "support/testsupport.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

class ProbeTest : public testing_support::WorkDirTest {};

TEST_F(ProbeTest, ProgramAnswersWithItsFirstLine) {
  WriteFile(t_ / "prog", "#!/bin/sh\nprintf 'bt-binkd v0.93\\r\\nmore\\n'\n", 0755);
  WriteFile(t_ / "quiet", "#!/bin/sh\nexit 3\n", 0755);
  WriteFile(t_ / "controls", "#!/bin/sh\nprintf 'a\\033[2Jb\\n'\n", 0755);
  WriteFile(t_ / "args", "#!/bin/sh\necho \"$# $1\" >&2\n", 0755);
  struct Case {
    const char* program;
    const char* answer;
  } cases[] = {{"prog", "bt-binkd v0.93"}, {"PROG", "bt-binkd v0.93"}, {"quiet", ""}, {"controls", "a?[2Jb"},
               {"args", "1 --version"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    Str answer("left over");
    EXPECT_EQ(QueryProgramAnswer(c.program, "--version", answer), NO_ERROR);
    EXPECT_EQ(answer.str(), c.answer);
  }
}

TEST_F(ProbeTest, ProgramThatCannotStart) {
  WriteFile(t_ / "noexec", "#!/bin/sh\necho x\n", 0644);
  Str answer;
  EXPECT_EQ(QueryProgramAnswer("missing", "--version", answer), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(QueryProgramAnswer("noexec", "--version", answer), ERROR_ACCESS_DENIED);
}

// A program that answers and goes on (with a child of its own) is ended with
// what it started, so the check cannot hang on it.
TEST_F(ProbeTest, ProgramThatStaysIsEndedWithItsChildren) {
  WriteFile(t_ / "stays", "#!/bin/sh\nsleep 300 &\necho $! >child\necho here\nwait\n", 0755);
  Str answer;
  EXPECT_EQ(QueryProgramAnswer("stays", "--version", answer), NO_ERROR);
  EXPECT_EQ(answer.str(), "here");
  const std::string child = ReadFile(t_ / "child");
  ASSERT_FALSE(child.empty());
  const pid_t pid = static_cast<pid_t>(std::stol(child));
  // Killed with its group; it may still be a zombie of init for a moment.
  for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i) usleep(20000);
  const bool gone = kill(pid, 0) != 0 || ReadFile("/proc/" + child + "/stat").find(" Z ") != std::string::npos;
  EXPECT_TRUE(gone);
}

}  // namespace
