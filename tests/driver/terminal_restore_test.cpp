// The whole program on a pseudo-terminal: whichever way it ends, the terminal is
// left in the user's own mode (line editing and echo on), also when the mailer
// was killed after switching the terminal to raw mode.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "driver/pty_session.h"
#include "support/testsupport.h"

using namespace testing_support;

namespace {

// Ends the program in a different way for each table row and then reads the terminal mode through
// the master side of the pseudo-terminal. A Scene builds the installation with this script as the
// mailer, and the row picks the redial limit, the script's switches and the key or signal to send.
// The switches travel as TR_ variables, so they work only if the program hands its environment on
// to the mailer.
const char kMailer[] =
    "#!/bin/sh\n"
    "# Leaves the terminal raw when asked, removes the flow file when asked, and\n"
    "# may die by SIGKILL instead of ending.\n"
    "[ -n \"$TR_RAW\" ] && stty raw -echo\n"
    "[ -n \"$TR_REMOVE\" ] && rm -f \"$TR_OUT/00F00001.CLO\"\n"
    "[ -n \"$TR_KILL\" ] && kill -KILL $$\n"
    "exit 0\n";

struct Scene {
  // Must stay first, as the paths below are built from it.
  TempDir t;
  std::string xp = t / "xp", bt = t / "bt", home = t / "home", out = t / "out", in = t / "in",
              files = t / "files";
  explicit Scene(int redialMax) {
    for (const std::string& d : {xp, bt, home, out, in, files}) MakeDir(d);
    WriteFile(xp + "/XP.EXE", "");
    WriteFile(bt + "/BT32.EXE", kMailer, 0755);
    WriteFile(home + "/RUVANE.INI", "");
    // The wait of 30 leaves ample time for a key or signal to arrive during the countdown.
    WriteFile(xp + "/02400001.BFG", "BOXNAME=2:240/1\r\nPOINTNAME=5\r\nSYSOPINFILE=" + in +
                                        "\r\nSYSOPOUTFILE=" + out + "\r\nREDIALMAX=" +
                                        std::to_string(redialMax) + "\r\nREDIALWAIT=30\r\n");
    WriteFile(xp + "/XPOINT.CFG", "FILEDIR=" + files + "\r\n");
  }
};

// The user's mode as a fresh terminal has it: line editing, echo, signal keys,
// CR to NL on input, output processing.
bool UsersMode(int master) {
  termios t{};
  // An unreadable mode counts as a failure, so the test can't pass by accident.
  if (tcgetattr(master, &t) != 0) return false;
  // The script's "stty raw -echo" clears all five of these flags, so a terminal left raw fails
  // here.
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG) && (t.c_iflag & ICRNL) &&
         (t.c_oflag & OPOST);
}

enum class Action { None, Escape, FatalKey, Signal };

struct Case {
  const char* name;
  // The countdown comes between two attempts, so rows that act during it need at least 2.
  int redialMax;
  const char* mailerEnv;  // "RAW", "REMOVE", "RAWKILL" or ""
  Action action;
  int signal;
  bool noXp;
};

TEST(TerminalRestore, EveryWayOfEndingGivesTheUsersModeBack) {
  const Case cases[] = {
      {"normal end", 1, "REMOVE", Action::None, 0, false},
      {"Esc during the countdown", 2, "", Action::Escape, 0, false},
      {"fatal error", 1, "", Action::FatalKey, 0, true},
      {"SIGINT during the countdown", 2, "", Action::Signal, SIGINT, false},
      {"SIGTERM during the countdown", 2, "", Action::Signal, SIGTERM, false},
      {"SIGHUP during the countdown", 2, "", Action::Signal, SIGHUP, false},
      {"mailer killed after switching to raw mode", 1, "RAWKILL", Action::None, 0, false},
      {"mailer left raw mode, then Esc", 2, "RAW", Action::Escape, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Scene for each row, since a run may remove the flow file and one row deletes XP.EXE.
    Scene s(c.redialMax);
    if (c.noXp) unlink((s.xp + "/XP.EXE").c_str());
    std::map<std::string, std::string> env{{"RUVANE_HOME", s.home}, {"TR_OUT", s.out}};
    std::string m = c.mailerEnv;
    // The script only tests whether a variable is non-empty, so a switch that is off is simply not
    // set.
    if (m == "REMOVE") env["TR_REMOVE"] = "1";
    if (m == "RAW" || m == "RAWKILL") env["TR_RAW"] = "1";
    if (m == "RAWKILL") env["TR_KILL"] = "1";
    driver_tests::PtySession pty({"2:240/1", s.xp, s.bt}, env, s.home);
    ASSERT_GE(pty.master, 0);
    switch (c.action) {
      case Action::None:
        break;
      case Action::Escape:
        // Once the countdown shows, the mailer has ended and any raw mode it left is already in
        // place.
        ASSERT_TRUE(pty.WaitFor("Warte ")) << pty.seen;
        pty.Type("\x1b");
        break;
      case Action::FatalKey:
        // The fatal message holds the program until a key comes; without one it would not end.
        ASSERT_TRUE(pty.WaitFor("<Taste>")) << pty.seen;
        pty.Type("x");
        break;
      case Action::Signal:
        ASSERT_TRUE(pty.WaitFor("Warte ")) << pty.seen;
        kill(pty.pid, c.signal);
        break;
    }
    int code = pty.Finish(30);
    ASSERT_TRUE(pty.exited) << "no end\n" << pty.seen;
    if (c.action == Action::Signal) {
      // Dying by the signal and exiting with an error code are both accepted, but a clean 0 is
      // not.
      EXPECT_TRUE(WIFSIGNALED(pty.status) || (WIFEXITED(pty.status) && WEXITSTATUS(pty.status) != 0));
    } else {
      // A mailer killed by SIGKILL is no fatal error: that row expects 0 as well.
      EXPECT_EQ(code, c.action == Action::FatalKey ? 1 : 0) << pty.seen;
    }
    // Checked inside the loop while pty still exists, because the mode is read through its master
    // descriptor.
    EXPECT_TRUE(UsersMode(pty.master)) << pty.seen;
  }
}

}  // namespace
