// Keys and terminal modes on a real pseudo-terminal: the console probe runs as
// the session leader of a pty that the test holds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ptyrun.h"

namespace {

using pty_run::PtyRun;
using pty_run::SameMode;
using pty_run::SleepMs;

// Starts the probe and waits until it is in key mode.
void StartProbe(PtyRun& run, const std::vector<std::string>& args,
                const std::vector<std::string>& env = {}) {
  ASSERT_TRUE(run.Start(CONSOLE_PROBE, args, env));
  ASSERT_TRUE(run.ReadUntil("ready\r\n")) << run.out;
}

// Sends bytes and waits for the key the probe reports ("<n>\r\n").
void SendAndExpect(PtyRun& run, const std::string& bytes, const std::string& report) {
  std::size_t from = run.out.size();
  run.Send(bytes);
  EXPECT_TRUE(run.ReadUntil("\r\n", 5000, from)) << "no key for a sequence of " << bytes.size();
  EXPECT_EQ(run.out.substr(from), report + "\r\n");
}

TEST(PtyKeys, EscapeBlankAndCharacters) {
  PtyRun run;
  StartProbe(run, {"keys", "3"});
  SendAndExpect(run, "\x1b", "27");
  SendAndExpect(run, " ", "32");
  SendAndExpect(run, "q", "113");
  EXPECT_TRUE(run.Wait());
  // Nothing was echoed: the output holds only what the probe wrote.
  EXPECT_EQ(run.out, "ready\r\n27\r\n32\r\n113\r\n");
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
}

TEST(PtyKeys, CursorAndFunctionKeysAreOneKeyThatIsNoCharacter) {
  const char* sequences[] = {
      "\x1b[A",     // cursor up
      "\x1b[1;5C",  // Ctrl + cursor right
      "\x1bOB",     // cursor down in application mode
      "\x1b[15~",   // F5
      "\x1b[[A",    // F1 on the Linux console
      "\x1bOP",     // F1 on an xterm
  };
  PtyRun run;
  StartProbe(run, {"keys", "12"});
  for (const char* s : sequences) {
    // Each sequence is one key 0; the letter behind it is a key of its own.
    SendAndExpect(run, s, "0");
    SendAndExpect(run, "k", "107");
  }
  EXPECT_TRUE(run.Wait());
}

TEST(PtyKeys, EscapeThenAnotherKeyAreTwoKeys) {
  PtyRun run;
  StartProbe(run, {"keys", "6"});
  // With a pause longer than the Escape timeout.
  SendAndExpect(run, "\x1b", "27");
  SleepMs(200);
  SendAndExpect(run, "x", "120");
  // Escape and the blank typed before the program looks: Escape comes first,
  // and the blank is not lost.
  std::size_t from = run.out.size();
  run.Send("\x1b ");
  ASSERT_TRUE(run.ReadUntil("\r\n32\r\n", 5000, from));
  EXPECT_EQ(run.out.substr(from), "27\r\n32\r\n");
  // Escape twice is Escape twice.
  from = run.out.size();
  run.Send("\x1b\x1b");
  ASSERT_TRUE(run.ReadUntil("\r\n27\r\n", 5000, from));
  EXPECT_EQ(run.out.substr(from), "27\r\n27\r\n");
  EXPECT_TRUE(run.Wait());
}

TEST(PtyKeys, AUtf8KeyBecomesItsCp850Byte) {
  PtyRun run;
  StartProbe(run, {"keys", "2"}, {"LC_ALL=C.UTF-8"});
  SendAndExpect(run, "\xc3\xa4", "132");     // ä
  SendAndExpect(run, "\xe2\x82\xac", "0");   // € is not in code page 850
  EXPECT_TRUE(run.Wait());
}

TEST(PtyKeys, AKeyTypedAheadIsWaitingAndRead) {
  PtyRun run;
  StartProbe(run, {"spin", "1"});
  SendAndExpect(run, "z", "122");
  EXPECT_TRUE(run.Wait());
}

TEST(PtyMode, KeyModeWhileRunningAndTheUsersModeAfterANormalEnd) {
  PtyRun run;
  StartProbe(run, {"keys", "1"});
  termios during = run.Mode();
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(during.c_lflag & ISIG, 0u);  // Ctrl-C still works
  EXPECT_EQ(during.c_cc[VMIN], 1);
  EXPECT_EQ(during.c_cc[VTIME], 0);
  run.Send("a");
  EXPECT_TRUE(run.Wait());
  EXPECT_TRUE(SameMode(run.Mode(), run.before));
}

TEST(PtyMode, TheUsersModeAfterAFatalError) {
  PtyRun run;
  StartProbe(run, {"fatal", "Datei RUVANE.TMP nicht schreibbar."});
  ASSERT_TRUE(run.ReadUntil("<Taste>\r\n"));
  EXPECT_FALSE(SameMode(run.Mode(), run.before));
  run.Send("\x1b[B");  // even a cursor key is a key here
  EXPECT_TRUE(run.Wait());
  EXPECT_EQ(run.out,
            "ready\r\n\r\nFataler Fehler: Datei RUVANE.TMP nicht schreibbar. <Taste>\r\n");
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1);
  EXPECT_TRUE(SameMode(run.Mode(), run.before));
}

TEST(PtyMode, TheUsersModeAfterASignalThatEndsTheProgram) {
  struct Case {
    const char* name;
    int signal;
    bool typed;  // Ctrl-C typed on the terminal rather than sent with kill
  };
  const Case cases[] = {
      {"Ctrl-C", SIGINT, true},
      {"SIGINT", SIGINT, false},
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
  };
  for (const auto& c : cases) {
    PtyRun run;
    StartProbe(run, {"block"});
    ASSERT_FALSE(SameMode(run.Mode(), run.before)) << c.name;
    if (c.typed) {
      run.Send("\x03");
    } else {
      kill(run.pid, c.signal);
    }
    EXPECT_TRUE(run.Wait()) << c.name;
    EXPECT_TRUE(WIFSIGNALED(run.status)) << c.name;
    if (WIFSIGNALED(run.status)) {
      EXPECT_EQ(WTERMSIG(run.status), c.signal) << c.name;
    }
    EXPECT_TRUE(SameMode(run.Mode(), run.before)) << c.name;
  }
}

}  // namespace
