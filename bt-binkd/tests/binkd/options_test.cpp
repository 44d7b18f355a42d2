// bt-binkd's command line, run as a process: --help, --version, a wrong
// command line, and --check's lines for settings that need no call.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ruvane_version.h"
#include "support/testsupport.h"

namespace {

using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;

// Runs the program in the C locale unless the caller passes another environment, so that the
// expected texts do not depend on the tester's language.
RunResult BtBinkd(std::vector<std::string> args, const std::string& cwd = "",
                  std::map<std::string, std::string> env = {{"LC_ALL", "C"}}) {
  RunOptions o;
  o.args = std::move(args);
  o.cwd = cwd;
  o.env = std::move(env);
  // Set after the caller's environment is taken over, so this PATH holds even when a test passes
  // its own map.
  o.env["PATH"] = "/usr/bin:/bin";
  return RunProgram(BT_BINKD_PATH, o);
}

TEST(BtBinkdOptions, HelpAndVersionOnStandardOutput) {
  RunResult help = BtBinkd({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // rfind with position 0 can match at the start alone, so this means "begins with" and leaves the
  // rest of the help free to change.
  EXPECT_EQ(help.out.rfind("usage: bt-binkd mail config <file>\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--check"), std::string::npos);
  EXPECT_EQ(help.err, "");
  RunResult version = BtBinkd({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "bt-binkd v" RUVANE_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

TEST(BtBinkdOptions, AWrongCommandLineGetsTheUsageOnStandardError) {
  // The cases run from no words at all through missing words to an option that merely begins like
  // --help and a wrong first word before an otherwise complete line.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"mail"}, {"--check"}, {"--check", "mail", "config"}, {"--helpme"}, {"poll", "config", "x"}}) {
    RunResult r = BtBinkd(args);
    EXPECT_EQ(r.exitCode, 1) << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("usage: bt-binkd mail config <file>\n", 0), 0u) << r.err;
  }
}

TEST(BtBinkdOptions, CheckNamesWhatToMend) {
  TempDir dir;
  testing_support::MakeDir(dir / "in");
  const std::string tmp = dir / "RUVANE.TMP";
  // The escape bytes in the address and the host name stand for hostile or damaged settings; the
  // report below must show each as a question mark.
  testing_support::WriteFile(tmp,
                             "Address 2:240/5.1\r\nAddress 2:240/5.2\x1b\r\nBossPhone \x1b[2Jhost\r\nBossPwd geheim\r\nNetFile " + dir.path +
                                 "/in\r\nHold Q:\\OUT\r\nFlags " + dir.path + "\r\n");
  RunResult r = BtBinkd({"--check", "mail", "config", tmp}, dir.path);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "");
  // The findings come in a fixed order, each on its own line with ok or not ok. Matching the
  // beginning alone allows further lines after the inbound directory.
  EXPECT_EQ(r.out.rfind("ok: the mailer configuration " + tmp + "\n"
                        "not ok: BossPhone is no internet address (host, host:port, [IPv6]:port): ?[2Jhost\n"
                        "not ok: the Address 2:240/5.2? is no FidoNet address; the call leaves it out\n"
                        "not ok: the outbound directory (Hold) does not exist: Q:\\OUT; drive Q: is not mapped to a "
                        "directory; set RUVANE_DRIVE_Q=<directory>\n"
                        "ok: the inbound directory (NetFile) " + dir.path + "/in\n",
                        0),
            0u)
      << r.out;
  EXPECT_EQ(r.out.find("geheim"), std::string::npos);
  // A check must leave nothing behind: the directory holds just what the test put there.
  EXPECT_EQ(testing_support::ListDir(dir.path), (std::vector<std::string>{"RUVANE.TMP", "in"}));
  RunResult missing = BtBinkd({"--check", "mail", "config", dir / "NONE.TMP"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "not ok: cannot read the mailer configuration " + dir.path + "/NONE.TMP\n");
}

// The words of the command line compare in ASCII case whatever the locale:
// in a Turkish one the C library's capital of "i" is another letter than "I".
TEST(BtBinkdOptions, TheCommandWordsInATurkishLocale) {
  // The locale is built in the temporary directory and found through LOCPATH, so the system need
  // not have it installed.
  TempDir dir;
  const std::string name = "tr_TR.ISO-8859-9";
  RunOptions make;
  make.args = {"-c", "-i", "tr_TR", "-f", "ISO-8859-9", dir / name};
  RunProgram("/usr/bin/localedef", make);
  // The exit status of localedef is not looked at; whether the locale's directory exists decides
  // if the test can run.
  if (!testing_support::Exists(dir / name)) GTEST_SKIP() << "localedef cannot make " << name << " (package locales)";
  const std::string tmp = dir / "RUVANE.TMP";
  testing_support::WriteFile(tmp, "Address 2:240/5.1\r\n");
  for (const char* mail : {"mail", "MAIL", "Mail"}) {
    RunResult r = BtBinkd({"--check", mail, "config", tmp}, dir.path, {{"LOCPATH", dir.path}, {"LC_ALL", name}});
    // This first line shows that the words were accepted, as a refused command line prints the
    // usage instead. The exit code is not tested, since the file holds nothing but an address.
    EXPECT_EQ(r.out.rfind("ok: the mailer configuration " + tmp + "\n", 0), 0u) << mail << ": " << r.out << r.err;
  }
}

}  // namespace
