// Every value that bt-binkd writes into binkd's configuration reads back as it
// is: through the model of binkd's reading, and through binkd itself.

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "binkdconfig.h"
#include "binkdwords.h"
#include "mailerconfig.h"
#include "support/testsupport.h"

namespace btbinkd {
namespace {

using testing_support::TempDir;

// The rows are C++ literals, so the third one is the line x "a\\b\"c\%d", whose second word must
// come back as a\b"c%d: each backslash is dropped and the character after it kept. The rows with
// false are lines the model must refuse because it cannot vouch for them; binkd itself may take
// them, as it would expand x a%HOME%b. A '#' is a comment only where a word begins, so a#b stays
// whole.
TEST(ReadBinkdWords, KnowsWhatBinkdDoes) {
  struct Case {
    const char* line;
    bool ok;
    std::vector<std::string> words;
  } cases[] = {
      {"sysop \"a b\"", true, {"sysop", "a b"}},
      {"  a\"b c\"d\t e", true, {"ab cd", "e"}},
      {"x \"a\\\\b\\\"c\\%d\"", true, {"x", "a\\b\"c%d"}},
      {"x 100%%", true, {"x", "100%"}},
      {"x a%HOME%b", false, {}},
      {"x a%", false, {}},
      {"x \"a\\tb\"", false, {}},
      {"x \"open", false, {}},
      {"x \"\"", false, {}},
      {"x #comment", false, {}},
      {"x a#b", true, {"x", "a#b"}},
      {"x \"a\rb\"", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    EXPECT_EQ(ReadBinkdWords(c.line, words), c.ok) << c.line;
    // After a refusal the list may still hold the words read before it, so only an accepted line
    // is compared.
    if (c.ok) {
      EXPECT_EQ(words, c.words) << c.line;
    }
  }
}

// A plan whose every value holds what binkd would change, were it written as
// it is: percent signs (an environment variable among them), backslashes,
// quotes and blanks.
CallPlan TrickyPlan(const std::string& dir) {
  // PlanCall derives the addresses, host, password and names from the settings; the paths and
  // translations are set on the plan afterwards. Its answer is checked with EXPECT because gtest's
  // ASSERT macros return without a value and cannot stand in a function that returns a CallPlan.
  CallPlan plan;
  MailerSettings s;
  s.Addresses = {"2:240/5.1"};
  s.BossPhone = "h%HOME%st:24555";
  s.BossPwd = "abc%def %HOME% \"q\\";
  s.Sysop = "100%HOME%";
  s.System = "50% \"off\" \\o/";
  EXPECT_EQ(PlanCall(s, plan), "");
  plan.Outbound = dir + "/out%PATH%";
  plan.Inbound = dir + "/in %HOME%";
  plan.TempInbound = dir + "/tmp\\%";
  plan.LogFile = dir + "/l%og";
  plan.IncludeFile = dir + "/RUVANE%HOME%.INI";
  plan.Translations = {{"D:\\OUT%X%", dir + "/out%PATH%"}};
  return plan;
}

TEST(BuildBinkdConfig, EveryWordReadsBackThroughTheModel) {
  const CallPlan plan = TrickyPlan("/p");
  ASSERT_EQ(UnwritableValue(plan), "");
  std::vector<std::vector<std::string>> lines;
  const std::string text = BuildBinkdConfig(plan);
  std::size_t pos = 0;
  std::string_view line;
  // Blank lines and '#' lines are skipped because ReadBinkdWords answers false for a comment,
  // which would fail the test. Each remaining line has to be readable, not only the ones looked up
  // below.
  while (NextTextLine(text, pos, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> words;
    ASSERT_TRUE(ReadBinkdWords(line, words)) << line;
    lines.push_back(words);
  }
  // Compares whole lines of words, so a missing, extra or reordered word makes the lookup fail.
  auto has = [&lines](const std::vector<std::string>& want) {
    for (const auto& l : lines)
      if (l == want) return true;
    return false;
  };
  EXPECT_TRUE(has({"sysname", "50% \"off\" \\o/"}));
  EXPECT_TRUE(has({"sysop", "100%HOME%"}));
  EXPECT_TRUE(has({"domain", "fidonet", "/p/out%PATH%", "2"}));
  EXPECT_TRUE(has({"inbound", "/p/in %HOME%"}));
  EXPECT_TRUE(has({"temp-inbound", "/p/tmp\\%"}));
  EXPECT_TRUE(has({"log", "/p/l%og"}));
  // The password holds blanks, percents, a quote and a backslash and must still arrive as one
  // word, the fifth.
  EXPECT_TRUE(has({"node", "2:240/5@fidonet", "-md", "h%HOME%st:24555", "abc%def %HOME% \"q\\"}));
  EXPECT_TRUE(has({"ftrans", "D:\\OUT%X%", "/p/out%PATH%"}));
  EXPECT_TRUE(has({"include", "/p/RUVANE%HOME%.INI"}));
}

TEST(UnwritableValue, ControlsAndEmptyValues) {
  CallPlan plan = TrickyPlan("/p");
  EXPECT_EQ(UnwritableValue(plan), "");
  // Written into the file, the newline would end the inbound line and make exec /bin/sh a line of
  // its own, so the value has to be refused.
  plan.Inbound = "/p/in\nexec /bin/sh";
  EXPECT_EQ(UnwritableValue(plan), "the inbound directory holds a control character");
  // The plan is built anew so that the previous bad value cannot be the one reported.
  plan = TrickyPlan("/p");
  plan.Translations[0].second = "";
  EXPECT_EQ(UnwritableValue(plan), "a drive's directory is empty");
  plan = TrickyPlan("/p");
  plan.Password = "";  // no password: written as "-"
  EXPECT_EQ(UnwritableValue(plan), "");
}

// RUVANE_BINKD wins when it is set and not empty, and is returned without a check that it can be
// run. Otherwise the fixed paths are tried in order and the first executable one is taken. An
// empty answer makes the tests that need binkd skip themselves.
std::string Binkd() {
  if (const char* own = std::getenv("RUVANE_BINKD"); own != nullptr && *own != '\0') return own;
  for (const char* p : {"/usr/sbin/binkd", "/usr/bin/binkd", "/usr/local/sbin/binkd"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

// binkd's own reading, by its dump of the parsed configuration (binkd -d),
// with HOME and PATH set so that an expansion would show.
TEST(BuildBinkdConfig, BinkdReadsEveryValueAsWritten) {
  const std::string binkd = Binkd();
  if (binkd.empty()) GTEST_SKIP() << "binkd is not installed";
  TempDir dir;
  CallPlan plan = TrickyPlan(dir.path);
  for (const std::string* d : {&plan.Outbound, &plan.Inbound, &plan.TempInbound}) testing_support::MakeDir(*d);
  testing_support::WriteFile(plan.IncludeFile, "# the user's settings\n");
  // The file holds the session password, hence the mode that lets only its owner read it.
  testing_support::WriteFile(dir / "binkd.cfg", BuildBinkdConfig(plan), 0600);
  testing_support::RunOptions o;
  o.args = {"-d", dir / "binkd.cfg"};
  o.env = {{"HOME", "/EXPANDED"}, {"PATH", "/EXPANDED"}};
  testing_support::RunResult r = testing_support::RunProgram(binkd, o);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The added newline ties the wanted text to the end of a dumped line, so a value with anything
  // after it does not match. The start of the line is not tied.
  auto dumped = [&r](const std::string& want) {
    return r.out.find(want + "\n") != std::string::npos;
  };
  EXPECT_TRUE(dumped("sysname                  \"50% \"off\" \\o/\"")) << r.out;
  EXPECT_TRUE(dumped("sysop                    \"100%HOME%\"")) << r.out;
  EXPECT_TRUE(dumped("    fidonet " + plan.Outbound + " 2")) << r.out;
  EXPECT_TRUE(dumped("inbound                  \"" + plan.Inbound + "\"")) << r.out;
  EXPECT_TRUE(dumped("temp-inbound             \"" + plan.TempInbound + "\"")) << r.out;
  EXPECT_TRUE(dumped("log                      \"" + plan.LogFile + "\"")) << r.out;
  EXPECT_TRUE(dumped("    " + plan.IncludeFile)) << r.out;
  EXPECT_TRUE(dumped("    \"D:\\OUT%X%\" => \"" + plan.Outbound + "\"")) << r.out;
  // The node line goes on after the password, so this is a plain search without the line end; the
  // blank after the backslash shows where the password stops. The dump prints values unescaped,
  // which is why the percents doubled in the file appear singly here.
  EXPECT_NE(r.out.find("h%HOME%st:24555 abc%def %HOME% \"q\\ "), std::string::npos) << r.out;
  // Catches an expansion anywhere in the dump, also in values that are not looked up above.
  EXPECT_EQ(r.out.find("EXPANDED"), std::string::npos) << r.out;
}

// binkd accepts the configuration of one call (binkd -d parses it and dumps
// what it read): the call to the boss with CRAM-MD5 required, the point's
// addresses, where files go, the log and its levels, the timeouts, the
// progress lines bt-binkd reads and the drive translations, the catch-all one
// last.
TEST(BuildBinkdConfig, BinkdAcceptsTheCallAndItsFields) {
  const std::string binkd = Binkd();
  if (binkd.empty()) GTEST_SKIP() << "binkd is not installed";
  TempDir dir;
  MailerSettings s;
  s.Addresses = {"2:240/5.1", "2:240/5.2"};
  s.BossPhone = "127.0.0.1:24555";
  s.Sysop = "Peter Punkt";
  s.System = "Ruvane v0.93";
  CallPlan plan;
  ASSERT_EQ(PlanCall(s, plan), "");
  // The settings gave no password. This one is set on the plan before the configuration is built,
  // and its quote must come through in the node line as ge"heim.
  plan.Password = "ge\"heim";
  plan.Outbound = dir / "out";
  plan.Inbound = dir / "in";
  plan.TempInbound = dir / "bt-binkd.tmp";
  plan.LogFile = dir / "BINKLEY.LOG";
  plan.IncludeFile = dir / "RUVANE.INI";
  plan.Translations = {{"D:\\OUT", plan.Outbound}, {"C:\\", "/"}};
  for (const std::string* d : {&plan.Outbound, &plan.Inbound, &plan.TempInbound}) testing_support::MakeDir(*d);
  testing_support::WriteFile(plan.IncludeFile, "# the user's settings\n");
  testing_support::WriteFile(dir / "binkd.cfg", BuildBinkdConfig(plan), 0600);
  testing_support::RunOptions o;
  o.args = {"-d", dir / "binkd.cfg"};
  testing_support::RunResult r = testing_support::RunProgram(binkd, o);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  auto dumped = [&r](const std::string& want) { return r.out.find(want + "\n") != std::string::npos; };
  EXPECT_TRUE(dumped("sysname                  \"Ruvane v0.93\"")) << r.out;
  EXPECT_TRUE(dumped("sysop                    \"Peter Punkt\"")) << r.out;
  EXPECT_TRUE(dumped("    fidonet " + plan.Outbound + " 2")) << r.out;
  // The addresses are matched as one block with their heading, so their order counts and nothing
  // may stand between them.
  EXPECT_TRUE(dumped("address                  \n    2:240/5.1@fidonet\n    2:240/5.2@fidonet")) << r.out;
  EXPECT_TRUE(dumped("inbound                  \"" + plan.Inbound + "\"")) << r.out;
  EXPECT_TRUE(dumped("inbound-nonsecure        \"" + plan.Inbound + "\"")) << r.out;
  EXPECT_TRUE(dumped("temp-inbound             \"" + plan.TempInbound + "\"")) << r.out;
  EXPECT_TRUE(dumped("log                      \"" + plan.LogFile + "\"")) << r.out;
  EXPECT_TRUE(dumped("location                 \"Ruvane point\"")) << r.out;
  EXPECT_TRUE(dumped("nodeinfo                 \"115200,TCP,BINKP\"")) << r.out;
  EXPECT_TRUE(dumped("loglevel                 4")) << r.out;
  EXPECT_TRUE(dumped("conlog                   4")) << r.out;
  // binkd shows times in its own units: the 60 seconds written into the configuration come back as
  // 1m.
  EXPECT_TRUE(dumped("connect-timeout          1m")) << r.out;
  EXPECT_TRUE(dumped("timeout                  5m")) << r.out;
  EXPECT_TRUE(dumped("kill-old-bsy             10m")) << r.out;
  EXPECT_TRUE(dumped("percents                 [yes]")) << r.out;
  EXPECT_TRUE(dumped("kill-dup-partial-files   [yes]")) << r.out;
  EXPECT_TRUE(dumped("    2:240/5@fidonet      127.0.0.1:24555 ge\"heim f - - -md")) << r.out;
  EXPECT_TRUE(dumped("ftrans                   \n    \"D:\\OUT\" => \"" + plan.Outbound +
                     "\"\n    \"C:\\\" => \"/\"\n    \"\\\" => \"/\""))
      << r.out;
  EXPECT_TRUE(dumped("    " + plan.IncludeFile)) << r.out;
}

}  // namespace
}  // namespace btbinkd
