// Signals around a run, on a pseudo-terminal, with the program as a shell's job:
// no mailer outlives the program, and the terminal is the user's again whenever
// the program stops, ends or hands over to the mailer.

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "driver/pty_session.h"
#include "support/testsupport.h"

using namespace testing_support;

namespace {

// The mailer: records its process id, may switch the terminal to raw mode, may
// ignore the signals that ask it to end, and then sleeps (as the same process)
// or dies by SIGKILL.
const char kMailer[] =
    "#!/bin/sh\n"
    "echo $$ >\"$SIG_LOG/pid.tmp\" && mv \"$SIG_LOG/pid.tmp\" \"$SIG_LOG/pid\"\n"
    "[ -n \"$SIG_RAW\" ] && stty raw -echo\n"
    "[ -n \"$SIG_KILL\" ] && kill -KILL $$\n"
    "[ -n \"$SIG_STUBBORN\" ] && trap '' TERM HUP\n"
    "[ -n \"$SIG_SLEEP\" ] && exec sleep 120\n"
    "exit 0\n";

struct Scene {
  TempDir t;
  std::string xp = t / "xp", bt = t / "bt", home = t / "home", out = t / "out", in = t / "in",
              files = t / "files", log = t / "log";
  std::map<std::string, std::string> env;

  Scene(int redialMax, int redialWait) {
    for (const std::string& d : {xp, bt, home, out, in, files, log}) MakeDir(d);
    WriteFile(xp + "/XP.EXE", "");
    WriteFile(bt + "/BT32.EXE", kMailer, 0755);
    WriteFile(xp + "/02400001.BFG", "BOXNAME=2:240/1\r\nPOINTNAME=5\r\nSYSOPINFILE=" + in +
                                        "\r\nSYSOPOUTFILE=" + out + "\r\nREDIALMAX=" +
                                        std::to_string(redialMax) + "\r\nREDIALWAIT=" +
                                        std::to_string(redialWait) + "\r\n");
    WriteFile(xp + "/XPOINT.CFG", "FILEDIR=" + files + "\r\n");
    env = {{"RUVANE_HOME", home}, {"SIG_LOG", log}};
  }

  std::unique_ptr<driver_tests::JobSession> Open() const {
    return std::make_unique<driver_tests::JobSession>(std::vector<std::string>{"2:240/1", xp, bt}, env,
                                                      home);
  }

  // The mailer's process id, once it has written it (bounded).
  pid_t MailerPid() const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Exists(log + "/pid") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string p = ReadFile(log + "/pid");
    return p.empty() ? -1 : static_cast<pid_t>(std::stol(p));
  }
};

bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Line editing and echo on, output processing on: the user's mode.
bool UsersMode(const termios& t) {
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG) && (t.c_oflag & OPOST) &&
         (t.c_iflag & ICRNL);
}

// The program's key mode: no line editing, no echo, signal keys still on.
bool KeyMode(const termios& t) { return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO) && (t.c_lflag & ISIG); }

// What `stty -a` reports for the terminal: sane when it has line editing and
// echo on.
std::string SttyOf(int master) {
  const char* name = ptsname(master);
  if (name == nullptr) return "";
  RunOptions o;
  o.args = {"-a", "-F", name};
  RunResult r = RunProgram("/bin/stty", o);
  return r.out;
}

bool SttySane(const std::string& stty) {
  std::set<std::string> words;
  std::istringstream in(stty);
  for (std::string w; in >> w;) words.insert(w);
  for (const char* on : {"icanon", "echo", "isig", "opost", "onlcr", "icrnl"})
    if (words.count(on) == 0) return false;
  return true;
}

// SIGTERM or SIGHUP while the mailer runs: passed on to it, waited for, the
// terminal restored, and the program ends with 128 plus the signal. A mailer
// that ignores the signal is killed after ten seconds.
TEST(Signals, EndingWhileTheMailerRunsTakesTheMailerAlong) {
  struct Case {
    const char* name;
    int signal;
    bool stubborn;
  };
  for (const Case& c : {Case{"SIGTERM", SIGTERM, false}, Case{"SIGHUP", SIGHUP, false},
                        Case{"SIGTERM, mailer ignores it", SIGTERM, true}}) {
    SCOPED_TRACE(c.name);
    Scene s(3, 30);
    s.env["SIG_SLEEP"] = "1";
    s.env["SIG_RAW"] = "1";
    if (c.stubborn) s.env["SIG_STUBBORN"] = "1";
    WriteFile(s.in + "/NEWS.ZIP", "news");
    auto job = s.Open();
    ASSERT_GT(job->pid, 0);
    pid_t mailer = s.MailerPid();
    ASSERT_GT(mailer, 0) << job->seen;
    // The mailer has switched the terminal to raw mode and sleeps.
    ASSERT_TRUE(job->WaitForMode([](const termios& t) { return !UsersMode(t); }));

    kill(job->pid, c.signal);
    ASSERT_TRUE(job->Finish(40)) << "no end\n" << job->seen;
    ASSERT_TRUE(WIFEXITED(job->status)) << job->status;
    EXPECT_EQ(WEXITSTATUS(job->status), 128 + c.signal);
    EXPECT_TRUE(Gone(mailer)) << "the mailer outlived the program";
    EXPECT_TRUE(UsersMode(job->Mode()));
    EXPECT_TRUE(SttySane(SttyOf(job->master))) << SttyOf(job->master);
    // Nothing more happened: no further attempt, nothing sorted.
    EXPECT_EQ(job->seen.find("BinkleyTerm beendet"), std::string::npos) << job->seen;
    EXPECT_EQ(ReadFile(s.in + "/NEWS.ZIP"), "news");
  }
}

// A mailer that leaves the terminal in raw mode: the result line is written in
// the user's mode again (its line ends arrive as CR LF, it does not staircase).
TEST(Signals, ResultLineAfterARawMailerIsWrittenInTheUsersMode) {
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "mailer killed" : "mailer ended");
    Scene s(1, 0);
    s.env["SIG_RAW"] = "1";
    if (killed) s.env["SIG_KILL"] = "1";
    auto job = s.Open();
    ASSERT_TRUE(job->Finish(30)) << job->seen;
    EXPECT_TRUE(WIFEXITED(job->status) && WEXITSTATUS(job->status) == 0) << job->seen;
    const std::string codes = killed ? "3/9" : "0/0";
    EXPECT_NE(job->seen.find("\r\nBinkleyTerm beendet (Fehlercode = " + codes + ").\r\n\r\nErgebnis"),
              std::string::npos)
        << job->seen;
    EXPECT_TRUE(UsersMode(job->Mode()));
  }
}

// Ctrl-\ during the countdown ends the program like Ctrl-C: the terminal is the
// user's again, and no core file is written (the memory holds the password).
TEST(Signals, CtrlBackslashRestoresTheTerminalAndDumpsNoCore) {
  Scene s(2, 30);
  auto job = s.Open();
  ASSERT_TRUE(job->WaitFor("Warte ")) << job->seen;
  ASSERT_TRUE(KeyMode(job->Mode()));
  job->Type("\x1c");
  ASSERT_TRUE(job->Finish(20)) << job->seen;
  ASSERT_TRUE(WIFSIGNALED(job->status)) << job->status;
  EXPECT_EQ(WTERMSIG(job->status), SIGQUIT);
  EXPECT_FALSE(WCOREDUMP(job->status));
  EXPECT_TRUE(UsersMode(job->Mode()));
  for (const std::string& n : ListDir(s.home)) EXPECT_NE(n.rfind("core", 0), 0u) << n;
}

// Ctrl-Z during the countdown: the terminal is the user's while the program is
// stopped; continued (fg), it is back in key mode, so that Esc is seen at once,
// without Enter.
TEST(Signals, CtrlZGivesTheTerminalBackAndFgTakesItAgain) {
  Scene s(2, 60);
  auto job = s.Open();
  ASSERT_TRUE(job->WaitFor("Warte ")) << job->seen;
  ASSERT_TRUE(KeyMode(job->Mode()));
  job->Type("\x1a");
  ASSERT_TRUE(job->WaitForState('T')) << "not stopped: " << job->State();
  EXPECT_TRUE(UsersMode(job->Mode()));

  kill(-job->pid, SIGCONT);
  EXPECT_TRUE(job->WaitForMode(KeyMode));
  job->Type("\x1b");
  ASSERT_TRUE(job->Finish(20)) << "Esc was not seen\n" << job->seen;
  EXPECT_TRUE(WIFEXITED(job->status) && WEXITSTATUS(job->status) == 0) << job->seen;
  EXPECT_NE(job->seen.find("Bewege Bin\x84rdateien"), std::string::npos) << job->seen;
  EXPECT_TRUE(UsersMode(job->Mode()));
}

}  // namespace
