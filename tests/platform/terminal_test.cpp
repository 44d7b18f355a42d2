// The terminal layer in a child process of the test, so that every case starts
// with a fresh state (the layer remembers the end of input and the user's mode).

#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/codepage.h"
#include "support/platformsupport.h"
#include "support/testsupport.h"

namespace {

using testing_support::ChildResult;
using testing_support::TermWriteCp850;

// Runs fn in a child whose fd 0 is set up by `input` and whose fd 1 is a pipe
// read by the test; the child's exit code is fn's result. Bounded by alarm().
ChildResult InChild(const std::function<void()>& input, const std::function<int()>& fn) {
  testing_support::ChildOptions options;
  options.captureOutput = true;
  options.setup = input;
  return testing_support::RunInChild(fn, options);
}

// Standard input from a pipe that holds `bytes` and is then closed.
std::function<void()> PipeInput(const std::string& bytes) {
  return [bytes] {
    int p[2];
    if (pipe(p) != 0) _exit(90);
    if (write(p[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) _exit(91);
    close(p[1]);
    dup2(p[0], 0);
    close(p[0]);
  };
}

std::string ReadAllKeys(int count) {
  std::string keys;
  for (int i = 0; i < count; ++i) {
    bool waiting = TermKeyWaiting();
    int key = TermReadKey();
    keys += std::to_string(waiting ? 1 : 0) + ":" + std::to_string(key) + " ";
  }
  return keys;
}

TEST(TermKeys, FromAPipeEveryByteIsAKeyUntilTheEnd) {
  ChildResult r = InChild(PipeInput(std::string("\x1b[A \xff\0", 6)), [] {
    TermInit();
    std::string keys = ReadAllKeys(8);
    TermWriteCp850(keys.data(), keys.size());
    return 0;
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "1:27 1:91 1:65 1:32 1:255 1:0 0:0 0:0 ");
}

TEST(TermKeys, ReadingWithoutTestingFirstAlsoWorks) {
  ChildResult r = InChild(PipeInput("xy"), [] {
    std::string keys;
    for (int i = 0; i < 3; ++i) keys += std::to_string(TermReadKey()) + " ";
    keys += TermKeyWaiting() ? "waiting" : "none";
    TermWriteCp850(keys.data(), keys.size());
    return 0;
  });
  EXPECT_EQ(r.out, "120 121 0 none");
}

TEST(TermKeys, NoStandardInputIsTheEndAtOnce) {
  struct Case {
    const char* name;
    std::function<void()> input;
  };
  const Case cases[] = {
      {"closed", [] { close(0); }},
      {"/dev/null",
       [] {
         int fd = open("/dev/null", O_RDONLY);
         dup2(fd, 0);
         if (fd != 0) close(fd);
       }},
      {"write-only", [] {
         int fd = open("/dev/null", O_WRONLY);
         dup2(fd, 0);
         if (fd != 0) close(fd);
       }},
      {"empty pipe", PipeInput("")},
  };
  for (const auto& c : cases) {
    ChildResult r = InChild(c.input, [] {
      TermInit();
      std::string keys = ReadAllKeys(2);
      TermWriteCp850(keys.data(), keys.size());
      return 0;
    });
    EXPECT_EQ(r.out, "0:0 0:0 ") << c.name;
  }
}

// Taking the waiting keys takes what is there at that moment and never waits:
// from a pipe whose writer is still there, from /dev/zero (which never runs
// dry), and after the end.
TEST(TermKeys, TakingTheWaitingKeysIsBoundedAndNeverWaits) {
  ChildResult r = InChild(
      [] {
        int p[2];
        if (pipe(p) != 0) _exit(90);
        if (write(p[1], "0123456789", 10) != 10) _exit(91);
        dup2(p[0], 0);
        dup2(p[1], 10);  // the writer stays
        close(p[0]);
        close(p[1]);
      },
      [] {
        TermInit();
        std::string got;
        got += "[" + TermTakeKeys(4) + "]";
        // A byte that the waiting test read ahead comes first.
        got += TermKeyWaiting() ? "w" : "-";
        got += "[" + TermTakeKeys(100) + "]";
        got += "[" + TermTakeKeys(100) + "]";  // nothing there: at once
        if (write(10, "ab", 2) != 2) return 1;
        got += "[" + TermTakeKeys(100) + "]";
        close(10);
        got += "[" + TermTakeKeys(100) + "]";  // the end
        got += TermKeyWaiting() ? "w" : "-";
        TermWriteCp850(got.data(), got.size());
        return 0;
      });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "[0123]w[456789][][ab][]-");

  ChildResult z = InChild(
      [] {
        int fd = open("/dev/zero", O_RDONLY);
        dup2(fd, 0);
        close(fd);
      },
      [] {
        TermInit();
        std::string keys = TermTakeKeys(100000);
        return keys == std::string(100000, '\0') ? 0 : 1;
      });
  EXPECT_EQ(z.exitCode, 0);
}

TEST(TermOutput, WritesEveryByteInTheCLocale) {
  ChildResult r = InChild([] {}, [] {
    setenv("LC_ALL", "C", 1);
    InitCodePage();
    std::string big;
    for (int i = 0; i < 300000; ++i) big += static_cast<char>(i % 256);
    TermWriteCp850(big.data(), big.size());
    return 0;
  });
  ASSERT_EQ(r.out.size(), 300000u);
  for (std::size_t i = 0; i < r.out.size(); ++i)
    ASSERT_EQ(static_cast<unsigned char>(r.out[i]), i % 256) << i;
}

TEST(TermOutput, ConvertsToUtf8OnAUtf8Locale) {
  ChildResult r = InChild([] {}, [] {
    setenv("LC_ALL", "C.UTF-8", 1);
    InitCodePage();
    TermWriteCp850("Bin\x84r \xE1", 7);
    return 0;
  });
  EXPECT_EQ(r.out, "Bin\xc3\xa4r \xc3\x9f");
}

TEST(TermOutput, AClosedOutputLosesTheTextButDoesNotEndTheProgram) {
  ChildResult r = InChild([] {}, [] {
    signal(SIGPIPE, SIG_IGN);  // as the program's start-up does
    int p[2];
    if (pipe(p) != 0) return 90;
    close(p[0]);
    dup2(p[1], 1);
    close(p[1]);
    TermWriteCp850("text", 4);
    return 7;
  });
  EXPECT_EQ(r.exitCode, 7);
}

TEST(TermWidth, TheTerminalsColumnsOrEighty) {
  ChildResult r = InChild([] {}, [] {
    std::string widths = std::to_string(TermWidth());  // a pipe
    int master, slave;
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 37;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return 90;
    int saved = dup(1);
    dup2(slave, 1);
    raise(SIGWINCH);  // the width is asked again only after a change of window
    int w37 = TermWidth();
    ws.ws_col = 0;  // a terminal that does not know its size
    ioctl(slave, TIOCSWINSZ, &ws);
    raise(SIGWINCH);
    int w0 = TermWidth();
    dup2(saved, 1);
    widths += " " + std::to_string(w37) + " " + std::to_string(w0);
    TermWriteCp850(widths.data(), widths.size());
    return 0;
  });
  EXPECT_EQ(r.out, "80 37 80");
}

TEST(TermMode, KeyModeAndBackOnATerminal) {
  ChildResult r = InChild([] {}, [] {
    int master, slave;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 90;
    termios before;
    tcgetattr(slave, &before);
    dup2(slave, 0);
    TermInit();
    TermKeyMode();
    termios keys;
    tcgetattr(slave, &keys);
    if ((keys.c_lflag & (ICANON | ECHO)) != 0) return 1;
    if ((keys.c_lflag & ISIG) == 0) return 2;
    if (keys.c_cc[VMIN] != 1 || keys.c_cc[VTIME] != 0) return 3;
    // A key typed before the switch is still there afterwards.
    if (write(master, "k", 1) != 1) return 91;
    if (TermReadKey() != 'k') return 4;
    TermUserMode();
    termios after;
    tcgetattr(slave, &after);
    if (after.c_lflag != before.c_lflag || after.c_cc[VMIN] != before.c_cc[VMIN]) return 5;
    // Testing for a key switches to key mode again.
    TermKeyWaiting();
    tcgetattr(slave, &keys);
    if ((keys.c_lflag & ECHO) != 0) return 6;
    // A mode that someone else left behind (a killed child) is undone too.
    TermUserMode();
    termios other = before;
    other.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(slave, TCSANOW, &other);
    TermUserMode();
    tcgetattr(slave, &after);
    if (after.c_lflag != before.c_lflag) return 7;
    return 0;
  });
  EXPECT_EQ(r.exitCode, 0);
}

TEST(TermMode, NothingHappensWithoutATerminal) {
  ChildResult r = InChild(PipeInput("a"), [] {
    TermInit();
    TermKeyMode();
    TermUserMode();
    return TermReadKey() == 'a' ? 0 : 1;
  });
  EXPECT_EQ(r.exitCode, 0);
}

TEST(TermSignals, AnIgnoredHangupStaysIgnored) {
  ChildResult r = InChild([] {}, [] {
    signal(SIGHUP, SIG_IGN);
    TermInit();
    raise(SIGHUP);
    struct sigaction sa;
    sigaction(SIGTERM, nullptr, &sa);
    // SIGTERM, not ignored at the start, has the restoring handler.
    return sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN ? 0 : 1;
  });
  EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
