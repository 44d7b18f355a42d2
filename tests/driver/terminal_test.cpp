// The dialling loop in a real terminal: keys typed during the countdown, and the
// raw bytes that make the countdown lines overwrite each other.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <thread>

#include "driver/netcall_site.h"
#include "driver/pty_session.h"

namespace driver_tests {
namespace {

// On the terminal every line end arrives as CR LF.
std::string Crlf(const std::string& text) {
  std::string r;
  for (char c : text) {
    if (c == '\n') r += '\r';
    r += c;
  }
  return r;
}

// On a terminal the cursor goes back onto each countdown line (ESC "[A"), and
// after the last one down past it again.
std::string PtyWait(const char* seconds3) { return Crlf(WaitLine(seconds3)) + "\x1b[A"; }
const std::string kPtyWaitEnd = "\r\n" + Crlf(kWaitEnd);
std::string PtyResult() { return Crlf(ResultLine("0/0")); }

struct TermSite : Site {
  std::map<std::string, std::string> Env() const {
    std::map<std::string, std::string> e = env;
    e["RUVANE_HOME"] = home;
    e["STANDIN_LOG"] = log;
    return e;
  }
  PtySession* Open() {
    Install();
    return new PtySession(args, Env(), tmp.path);
  }
};

TEST(Terminal, BlankCutsTheCountdownShort) {
  TermSite s;
  s.box["REDIALMAX"] = "2";
  s.box["REDIALWAIT"] = "3";
  std::unique_ptr<PtySession> p(s.Open());
  ASSERT_TRUE(p->WaitFor(PtyWait("  3"))) << p->seen;
  p->Type(" ");
  ASSERT_EQ(p->Finish(), 0) << p->seen;
  std::string tail = PtyWait("  3") + kPtyWaitEnd + PtyResult() + Crlf(NotSent(2) + SortingLine(s.files));
  ASSERT_GE(p->seen.size(), tail.size());
  EXPECT_EQ(p->seen.substr(p->seen.size() - tail.size()), tail);
  EXPECT_EQ(s.Attempts(), 2);
  EXPECT_TRUE(p->Canonical());
}

TEST(Terminal, EscEndsTheCalling) {
  TermSite s;
  s.box["REDIALMAX"] = "5";
  s.box["REDIALWAIT"] = "3";
  WriteFile(s.in + "/GOT.ZIP", "z");
  std::unique_ptr<PtySession> p(s.Open());
  ASSERT_TRUE(p->WaitFor(PtyWait("  3"))) << p->seen;
  p->Type("\x1b");
  ASSERT_EQ(p->Finish(), 0) << p->seen;
  std::string tail = PtyResult() + PtyWait("  3") + kPtyWaitEnd + Crlf(kAborted + SortingLine(s.files)) +
                     "Verschiebe GOT.ZIP... Ok.\r\n";
  ASSERT_GE(p->seen.size(), tail.size());
  EXPECT_EQ(p->seen.substr(p->seen.size() - tail.size()), tail);
  EXPECT_EQ(s.Attempts(), 1);
  EXPECT_TRUE(p->Canonical());
}

// A key acts when it is pressed, not when the second of the countdown is over:
// typed a tenth of a second into a second, Esc ends the calling and the blank
// starts the next attempt well before the second ends (the bound is generous
// for a loaded machine; the old wait for the second's end took 0.9 s).
TEST(Terminal, KeysActAtOnce) {
  struct Case {
    const char* name;
    const char* key;
    int attempts;
  } cases[] = {{"Esc", "\x1b", 1}, {"blank", " ", 2}, {"Esc and blank in one read", " \x1b", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TermSite s;
    s.box["REDIALMAX"] = "2";
    s.box["REDIALWAIT"] = "30";
    std::unique_ptr<PtySession> p(s.Open());
    ASSERT_TRUE(p->WaitFor(PtyWait(" 30"))) << p->seen;
    const auto lineSeen = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::size_t from = p->seen.size();
    p->Type(c.key);
    const std::string effect = c.attempts == 1 ? Crlf(kAborted) : PtyResult();
    ASSERT_TRUE(p->WaitFor(effect, 20, from)) << p->seen;
    const auto took = std::chrono::steady_clock::now() - lineSeen;
    EXPECT_LT(took, std::chrono::milliseconds(700));
    // No second went by: the countdown line was not written again.
    EXPECT_EQ(p->seen.find("Warte  29"), std::string::npos) << p->seen;
    ASSERT_EQ(p->Finish(), 0) << p->seen;
    EXPECT_EQ(s.Attempts(), c.attempts);
    EXPECT_TRUE(p->Canonical());
  }
}

// A cursor key starts with the escape character but is no Esc: the countdown
// runs on, and its lines overwrite each other through ESC "[A".
TEST(Terminal, CursorKeyIsIgnoredAndTheCountdownStaysOnOneLine) {
  TermSite s;
  s.box["REDIALMAX"] = "2";
  s.box["REDIALWAIT"] = "3";
  std::unique_ptr<PtySession> p(s.Open());
  ASSERT_TRUE(p->WaitFor(PtyWait("  3"))) << p->seen;
  p->Type("\x1b[A");
  ASSERT_TRUE(p->WaitFor(PtyWait("  2"))) << p->seen;
  p->Type("\x1bOB");
  ASSERT_EQ(p->Finish(), 0) << p->seen;
  // Each countdown line ends with CR LF and ESC [A, which puts the cursor back
  // onto it: one screen line for the whole wait.
  std::string waits = PtyWait("  3") + PtyWait("  2") + PtyWait("  1") + kPtyWaitEnd;
  EXPECT_NE(p->seen.find(PtyResult() + waits + PtyResult()), std::string::npos) << p->seen;
  EXPECT_EQ(s.Attempts(), 2);
  EXPECT_TRUE(p->Canonical());
}

// A mailer that cannot be started: the fatal message waits for a key while the
// program is still in the BinkleyTerm directory.
TEST(Terminal, FatalErrorLeavesTheDirectoryAndWaitsForAKey) {
  TermSite s;
  s.box["REDIALMAX"] = "2";
  WriteFile(s.bt + "/BT32.EXE", "", 0644);
  std::unique_ptr<PtySession> p(s.Open());
  ASSERT_TRUE(p->WaitFor("<Taste>\r\n")) << p->seen;
  char buf[PATH_MAX] = {};
  std::string link = "/proc/" + std::to_string(p->pid) + "/cwd";
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), Canonical(s.bt));
  p->Type("x");
  EXPECT_EQ(p->Finish(), 1) << p->seen;
  EXPECT_NE(p->seen.find("Fataler Fehler: BinkleyTerm konnte nicht ausgef\x81hrt werden. <Taste>"),
            std::string::npos);
  EXPECT_TRUE(p->Canonical());
}

}  // namespace
}  // namespace driver_tests
