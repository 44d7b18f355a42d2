// The adapter core, run as a process in an adapter that links the core alone:
// it carries the mark, answers --help, --version and --check as bt-binkd does,
// and runs its mailer as the core's child session.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ruvane_version.h"
#include "support/testsupport.h"

namespace {

using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;

RunResult Sample(std::vector<std::string> args) {
  RunOptions o;
  o.args = std::move(args);
  o.env = {{"LC_ALL", "C"}, {"PATH", "/usr/bin:/bin"}};
  return RunProgram(SAMPLE_ADAPTER_PATH, o);
}

TEST(AdapterFrame, AnAdapterOnTheCoreCarriesTheMark) {
  const std::string file = testing_support::ReadFile(SAMPLE_ADAPTER_PATH);
  EXPECT_NE(file.find(RUVANE_MAILER_ADAPTER_MARK), std::string::npos);
  RunResult help = Sample({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out,
            "usage: sample-adapter mail config <file>\n"
            "       sample-adapter --check mail config <file>\n"
            "\n"
            "It carries the mark " RUVANE_MAILER_ADAPTER_MARK
            ", by which ruvane --check\n"
            "knows that it may start it.\n"
            "\n"
            "See sample-adapter(1).\n");
  RunResult version = Sample({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "sample-adapter v" RUVANE_VERSION "\n");
}

TEST(AdapterFrame, CheckReadsTheSettingsAndSaysEachCheck) {
  TempDir dir;
  const std::string tmp = dir / "RUVANE.TMP";
  struct Case {
    std::string text;
    int exitCode;
    std::string out;
  } cases[] = {
      {"Address 2:240/5.1\r\n", 0, "ok: the mailer configuration " + tmp + "\nok: the settings name 2:240/5.1\n"},
      {"BossPhone host\r\n", 1, "ok: the mailer configuration " + tmp + "\nnot ok: the settings name no Address\n"},
  };
  for (const Case& c : cases) {
    testing_support::WriteFile(tmp, c.text);
    RunResult r = Sample({"--check", "mail", "config", tmp});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.text;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  RunResult missing = Sample({"--check", "MAIL", "CONFIG", dir / "NONE.TMP"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "not ok: cannot read the mailer configuration " + dir.path + "/NONE.TMP\n");
  // A call says the failed check and the exit code's line on standard error.
  RunResult call = Sample({"mail", "config", tmp});
  EXPECT_EQ(call.exitCode, 1);
  EXPECT_EQ(call.out, "");
  EXPECT_EQ(call.err,
            "sample-adapter: the settings name no Address\n"
            "sample-adapter: configuration error, no call made (exit code 1)\n");
  RunResult wrong = Sample({"poll"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(wrong.err.rfind("usage: sample-adapter mail config <file>\n", 0), 0u) << wrong.err;
}

// The sample's call runs its mailer (/bin/echo) as the core's child session,
// with the guard beside it: the reader shows the mailer's line; without a
// reader the line is dropped and the call ends as well.
TEST(AdapterFrame, TheChildSessionRunsTheMailerWithOrWithoutAReader) {
  TempDir dir;
  const std::string tmp = dir / "RUVANE.TMP";
  struct Case {
    std::string text;
    std::string err;
  } cases[] = {
      {"Address 2:240/5.1\r\n",
       "hello from 2:240/5.1\nsample-adapter: session with the boss completed (exit code 0)\n"},
      {"Address 2:240/5.1\r\nSystem quiet\r\n", "sample-adapter: session with the boss completed (exit code 0)\n"},
  };
  for (const Case& c : cases) {
    testing_support::WriteFile(tmp, c.text);
    RunResult r = Sample({"mail", "config", tmp});
    EXPECT_EQ(r.exitCode, 0) << c.text;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
