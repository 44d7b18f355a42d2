// Keys, fatal errors and the text conversion, seen from outside: the console
// probe run with standard input from a pipe, /dev/null, or no standard input.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace {

using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;

RunResult Probe(std::vector<std::string> args, const std::string& input = "",
                const std::string& locale = "C") {
  RunOptions o;
  o.args = std::move(args);
  o.input = input;
  o.env["LC_ALL"] = locale;
  o.timeoutSeconds = 20;
  return RunProgram(CONSOLE_PROBE, o);
}

// Runs the probe with standard input from the file `input`, or closed when
// `input` is empty. A file holds all its keys before the probe starts, where a
// pipe that the test fills may still be empty when the probe first looks.
RunResult ProbeWithInput(std::vector<std::string> args, const std::string& input) {
  std::vector<std::string> argStrings{CONSOLE_PROBE};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  testing_support::ExecArgs argv(std::move(argStrings));
  char lc[] = "LC_ALL=C";
  char* envp[] = {lc, nullptr};
  testing_support::ChildOptions options;
  options.captureOutput = true;
  options.seconds = 20;  // the alarm stays set across execve and bounds the probe
  testing_support::ChildResult c = testing_support::RunInChild(
      [&] {
        close(0);
        if (!input.empty()) {
          int fd = open(input.c_str(), O_RDONLY);
          if (fd > 0) {
            dup2(fd, 0);
            close(fd);
          }
        }
        execve(CONSOLE_PROBE, argv.argv(), envp);
        return 127;
      },
      options);
  RunResult r;
  r.out = c.out;
  r.exitCode = c.exitCode;
  r.timedOut = c.timedOut || c.signal == SIGALRM;
  return r;
}

TEST(PipedKeys, EveryByteIsAKeyAndTheEndGivesNoKeyAtOnce) {
  // No escape sequences without a terminal: ESC [ A is three keys.
  RunResult r = Probe({"keys", "8"}, "\x1b a\x1b[A");
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.out, "ready\n27\n32\n97\n27\n91\n65\n0\n0\n");
  EXPECT_EQ(r.exitCode, 0);
}

TEST(PipedKeys, BytesAboveTheAsciiRangeArriveUnchangedInEveryLocale) {
  for (const char* locale : {"C", "C.UTF-8"}) {
    RunResult r = Probe({"keys", "3"}, "\xc3\xa4\x84", locale);
    EXPECT_EQ(r.out, "ready\n195\n164\n132\n") << locale;
  }
}

TEST(PipedKeys, WaitingTellsKeysFromTheEnd) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "keys", "ab\x1b");
  RunResult r = ProbeWithInput({"poll", "4"}, dir / "keys");
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.out, "ready\n1 97\n1 98\n1 27\n0 0\n");
}

TEST(PipedKeys, NoKeyboardNeverHangs) {
  struct Case {
    const char* name;
    RunResult r;
  };
  Case cases[] = {
      {"empty pipe", Probe({"poll", "2"})},
      {"/dev/null", ProbeWithInput({"poll", "2"}, "/dev/null")},
      {"closed", ProbeWithInput({"poll", "2"}, "")},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.r.timedOut) << c.name;
    EXPECT_EQ(c.r.out, "ready\n0 0\n0 0\n") << c.name;
    EXPECT_EQ(c.r.exitCode, 0) << c.name;
  }
}

TEST(FatalError, WritesTheMessageTakesOneKeyAndEndsWithOne) {
  const std::string shown = "ready\n\nFataler Fehler: Datei X.BFG nicht gefunden. <Taste>\n";
  // A key already waiting ends the wait; so does the end of input.
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "keys", "xyz");
  RunResult waiting = ProbeWithInput({"fatal", "Datei X.BFG nicht gefunden."}, dir / "keys");
  EXPECT_EQ(waiting.out, shown);
  EXPECT_EQ(waiting.exitCode, 1);
  RunResult none = Probe({"fatal", "Datei X.BFG nicht gefunden."});
  EXPECT_FALSE(none.timedOut);
  EXPECT_EQ(none.out, shown);
  EXPECT_EQ(none.exitCode, 1);
  RunResult closed = ProbeWithInput({"fatal", "Datei X.BFG nicht gefunden."}, "");
  EXPECT_EQ(closed.out, shown);
  EXPECT_EQ(closed.exitCode, 1);
}

TEST(Codepage, OutputIsUtf8OnAUtf8LocaleAndBytesInC) {
  // The probe writes its argument: in C it is taken and written as it is; on a
  // UTF-8 locale the byte 0x84 (no UTF-8) stays 0x84 in CP850, which is "ä".
  RunResult c = Probe({"write", "Bin\x84rdateien \xE1"});
  EXPECT_EQ(c.out, "Bin\x84rdateien \xE1\n");
  RunResult utf8 = Probe({"write", "Bin\x84rdateien \xE1"}, "", "C.UTF-8");
  EXPECT_EQ(utf8.out, "Bin\xc3\xa4rdateien \xc3\x9f\n");
}

TEST(CommandWords, Utf8WordsBecomeCp850OnAUtf8Locale) {
  struct Case {
    const char* locale;
    const char* word;
    const char* shown;  // the word written back, then its length in CP850
  };
  const Case cases[] = {
      {"C.UTF-8", "M\xc3\xbcller", "M\xc3\xbcller\n6 whole\n"},
      {"C", "M\xc3\xbcller", "M\xc3\xbcller\n7 whole\n"},
      {"C", "C:\\XP\\", "C:\\XP\\\n6 whole\n"},
  };
  for (const auto& c : cases) {
    RunResult r = Probe({"word", "3", c.word}, "", c.locale);
    EXPECT_EQ(r.out, c.shown) << c.locale << " " << c.word;
  }
}

TEST(CommandWords, EachArgumentIsOneWordAndALongOneIsCut) {
  RunResult blank = Probe({"word", "3", "a b"});
  EXPECT_EQ(blank.out, "a b\n3 whole\n");
  RunResult absent = Probe({"word", "3"});
  EXPECT_EQ(absent.out, "\n0 whole\n");
  RunResult longWord = Probe({"word", "3", std::string(1000, 'x')});
  EXPECT_EQ(longWord.out, std::string(255, 'x') + "\n255 cut\n");
}

}  // namespace
