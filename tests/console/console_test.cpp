// Console output inside the test process: standard output is turned into a
// file (or a pseudo-terminal of a chosen width) while a test writes.

#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/hostnames.h"
#include "support/testsupport.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

// Runs fn with fd 1 sent to a file and gives what reached the file. The console
// starts in column 1 (an end of line that is left out of the result). Test
// assertions go after the capture: gtest writes to fd 1 as well.
std::string Captured(const std::function<void()>& fn) {
  TempDir dir;
  std::string file = dir / "out";
  EndOutput();
  std::fflush(stdout);
  int saved = dup(1);
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, 1);
  close(fd);
  EndLine();
  EndOutput();
  fn();
  EndOutput();
  dup2(saved, 1);
  close(saved);
  return ReadFile(file).substr(1);
}

// Standard output on a fresh pseudo-terminal (of `columns` columns, or the
// terminal's own size for 0) from here to Restore() or the end, with the
// console told of the change of window each time. Test assertions go after
// Restore(): gtest writes to fd 1 as well.
struct OutputOnPty {
  explicit OutputOnPty(unsigned short columns = 0) {
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = columns;
    if (openpty(&master, &slave, nullptr, nullptr, columns != 0 ? &ws : nullptr) != 0) return;
    open = true;
    EndOutput();
    std::fflush(stdout);
    saved = dup(1);
    dup2(slave, 1);
    raise(SIGWINCH);  // the width is asked again only after a change of window
  }
  ~OutputOnPty() { Restore(); }
  OutputOnPty(const OutputOnPty&) = delete;
  OutputOnPty& operator=(const OutputOnPty&) = delete;
  void Restore() {
    if (!open) return;
    open = false;
    dup2(saved, 1);
    raise(SIGWINCH);
    close(saved);
    close(slave);
    close(master);
  }
  bool open = false;
  int master = -1, slave = -1, saved = -1;
};

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "C", 1);
    InitCodePage();
  }
};

struct FieldCase {
  const char* text;
  int width;
  const char* shown;
};

TEST_F(ConsoleTest, TextIsRightAlignedInItsField) {
  const FieldCase cases[] = {
      {"abc", 3, "abc"}, {"a", 3, "  a"}, {"abcd", 2, "abcd"},
      {"", 2, "  "},     {"x", 0, "x"},   {"x", -4, "x"},
  };
  for (const auto& c : cases) {
    int column = 0;
    std::string text = Captured([&] {
      WriteText(c.text, c.width);
      column = CursorColumn();
    });
    std::string shown = c.shown;
    EXPECT_EQ(text, shown) << c.text << " / " << c.width;
    EXPECT_EQ(column, 1 + static_cast<int>(shown.size())) << c.text;
  }
}

TEST_F(ConsoleTest, NumbersAreDecimalAndRightAligned) {
  struct NumberCase {
    void (*write)();
    const char* shown;
  };
  const NumberCase cases[] = {
      {[] { WriteWord(5, 3); }, "  5"},
      {[] { WriteWord(65535); }, "65535"},
      {[] { WriteWord(0, 1); }, "0"},
      {[] { WriteInt(-5, 3); }, " -5"},
      {[] { WriteInt(-32768); }, "-32768"},
      {[] { WriteInt(32767, 3); }, "32767"},
      {[] { WriteInt(1000, 3); }, "1000"},
      {[] { WriteDWord(4294967295u); }, "4294967295"},
      {[] { WriteDWord(7, 2); }, " 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(Captured(c.write), c.shown);
}

TEST_F(ConsoleTest, EndLineIsALineFeedAndBytesPassAsTheyAreInC) {
  std::string text = Captured([] {
    WriteText("Bin\x84r");
    WriteChar('\xE1');
    EndLine();
    EndLine();
    WriteChar('\0');
  });
  EXPECT_EQ(text, std::string("Bin\x84r\xE1\n\n\0", 9));
}

TEST_F(ConsoleTest, OnAUtf8LocaleTheTextIsWrittenAsUtf8) {
  setenv("LC_ALL", "C.UTF-8", 1);
  InitCodePage();
  int column = 0;
  std::string text = Captured([&] {
    WriteText("Bewege Bin\x84" "rdateien nach ");
    column = CursorColumn();
  });
  setenv("LC_ALL", "C", 1);
  InitCodePage();
  EXPECT_EQ(text, "Bewege Bin\xc3\xa4rdateien nach ");
  EXPECT_EQ(column, 26);  // columns count CP850 characters, not UTF-8 bytes
}

TEST_F(ConsoleTest, TheColumnCountsWhatWasWritten) {
  std::vector<int> columns;
  Captured([&] {
    columns.push_back(CursorColumn());
    WriteText("Crosspoint-Pfad ........ ");
    columns.push_back(CursorColumn());
    WriteChar('x');
    columns.push_back(CursorColumn());
    WriteChar('\r');
    columns.push_back(CursorColumn());
    WriteText("abc");
    EndLine();
    columns.push_back(CursorColumn());
  });
  EXPECT_EQ(columns, (std::vector<int>{1, 26, 27, 1, 1}));
}

TEST_F(ConsoleTest, TheCursorUpSequenceTakesNoColumn) {
  std::vector<int> columns;
  std::string text = Captured([&] {
    WriteText("Warte   3");
    EndLine();
    WriteChar('\x1b');
    WriteText("[A");
    columns.push_back(CursorColumn());
    WriteText("abcde");
    WriteText("\x1b[A");
    columns.push_back(CursorColumn());
    // The sequence ends with its final byte: what follows counts again.
    WriteText("\x1b[2Kxy");
    columns.push_back(CursorColumn());
  });
  EXPECT_EQ(columns, (std::vector<int>{1, 6, 8}));
  EXPECT_EQ(text, "Warte   3\n\x1b[Aabcde\x1b[A\x1b[2Kxy");
}

TEST_F(ConsoleTest, WrapsAfterTheLastColumnOfAnEightyColumnWindow) {
  // A file has no window size: the console takes 80 columns.
  std::vector<int> columns;
  Captured([&] {
    WriteText(std::string(79, 'a'));
    columns.push_back(CursorColumn());
    WriteChar('b');  // the last column: the next character starts the next line
    columns.push_back(CursorColumn());
    WriteChar('c');
    columns.push_back(CursorColumn());
    WriteText(std::string(200, 'd'));
    columns.push_back(CursorColumn());
  });
  EXPECT_EQ(columns, (std::vector<int>{80, 1, 2, 42}));
}

TEST_F(ConsoleTest, WrapsAtTheWidthOfTheTerminal) {
  OutputOnPty pty(10);
  ASSERT_TRUE(pty.open);
  EndLine();
  WriteText("123456789");
  int at9 = CursorColumn();
  WriteChar('0');
  int at10 = CursorColumn();
  WriteText("abc");
  int after = CursorColumn();
  EndLine();
  EndOutput();
  pty.Restore();
  EXPECT_EQ(at9, 10);
  EXPECT_EQ(at10, 1);
  EXPECT_EQ(after, 4);
}

TEST_F(ConsoleTest, OutputIsBufferedUntilEndOutput) {
  std::string big;
  for (int i = 0; i < 100; ++i) big += std::string(99, static_cast<char>('A' + i % 26)) + "\n";
  std::string beforeFlush, afterFlush, large;
  // fd 1 is a file here: what reached it so far can be read through /proc.
  auto reached = [] { return ReadFile("/proc/self/fd/1").substr(1); };
  std::string text = Captured([&] {
    WriteText("Warte ");
    WriteWord(3, 3);
    beforeFlush = reached();
    EndOutput();
    afterFlush = reached();
    // Much output goes out on its own, whole and in order.
    for (int i = 0; i < 100; ++i) WriteText(big.substr(static_cast<std::size_t>(i) * 100, 100));
    large = reached();
  });
  EXPECT_EQ(beforeFlush, "");
  EXPECT_EQ(afterFlush, "Warte   3");
  EXPECT_GE(large.size(), 4096u);
  EXPECT_EQ(large, ("Warte   3" + big).substr(0, large.size()));
  EXPECT_EQ(text, "Warte   3" + big);
}

// Progress that only needs to be seen goes out at once on a terminal; into a
// file it is held, at most a tenth of a second, and comes with a flush.
TEST_F(ConsoleTest, ProgressIsShownAtOnceOnATerminalAndHeldForAFile) {
  using Clock = std::chrono::steady_clock;
  auto reached = [] { return ReadFile("/proc/self/fd/1").substr(1); };
  std::string fresh, old, flushed;
  bool freshInTime = false;
  Captured([&] {
    raise(SIGWINCH);  // standard output is asked again: a file now
    const Clock::time_point start = Clock::now();
    WriteText("Verschiebe A.ZIP...");
    ShowOutput();
    fresh = reached();
    freshInTime = Clock::now() - start < std::chrono::milliseconds(90);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    WriteText(" Ok.");
    ShowOutput();
    old = reached();
    WriteText("x");
    EndOutput();
    flushed = reached();
  });
  // Held while it is young (the check means something only when this test
  // was not held up itself).
  if (freshInTime) {
    EXPECT_EQ(fresh, "");
  }
  EXPECT_EQ(old, "Verschiebe A.ZIP... Ok.");
  EXPECT_EQ(flushed, "Verschiebe A.ZIP... Ok.x");

  OutputOnPty pty;
  ASSERT_TRUE(pty.open);
  WriteText("Verschiebe B.ZIP...");
  ShowOutput();
  char buf[64] = {};
  pollfd p{pty.master, POLLIN, 0};
  const bool shown = poll(&p, 1, 10000) == 1;
  ssize_t n = shown ? read(pty.master, buf, sizeof buf) : 0;
  EndLine();
  EndOutput();
  pty.Restore();
  ASSERT_TRUE(shown);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "Verschiebe B.ZIP...");
}

// A name shows its control characters as "?"; the program's own escape
// sequence still goes out as it is.
TEST_F(ConsoleTest, NamesShowControlCharactersAsQuestionMarks) {
  int column = 0;
  std::string text = Captured([&] {
    WriteName(Str(std::string_view("a\x1b]0;x\x07" "b\r\n\x7f\x00" "c\x84", 14)));
    column = CursorColumn();
    WriteChar(kKeyEscape);
    WriteText("[A");
  });
  EXPECT_EQ(text, "a?]0;x?b????c\x84\x1b[A");
  EXPECT_EQ(column, 15);
}

// A name read from the host with bytes that CP850 lacks shows those bytes as
// characters, one column each; other names are written like any text.
TEST_F(ConsoleTest, RememberedNamesShowTheirHostCharacters) {
  setenv("LC_ALL", "C.UTF-8", 1);
  InitCodePage();
  ForgetHostNames();
  const std::string euro = NameFromHost("euro\xE2\x82\xAC.zip");  // remembered
  const std::string raw = NameFromHost("raw\x81\x1b.zip");         // remembered, no UTF-8
  std::vector<int> columns;
  std::string text = Captured([&] {
    WriteText("> ");
    WriteName(Str("/files/") + Str(euro));
    columns.push_back(CursorColumn());
    WriteName(Str(raw));
    columns.push_back(CursorColumn());
    WriteName("M\x81ller");
    columns.push_back(CursorColumn());
  });
  ForgetHostNames();
  setenv("LC_ALL", "C", 1);
  InitCodePage();
  EXPECT_EQ(text, "> /files/euro\xE2\x82\xAC.ziprawü?.zipM\xC3\xBCller");
  EXPECT_EQ(columns, (std::vector<int>{19, 28, 34}));
}

// On the journal's stream (standard output whose device and inode are those of
// JOURNAL_STREAM) a line goes out only when it is complete, behind the prefix
// of its priority; a line not ended at the exit is ended then. In a child, so
// that the console is set up for this standard output alone.
TEST_F(ConsoleTest, JournalGetsWholeLinesWithTheirPriority) {
  TempDir dir;
  const std::string out = dir / "out", mid = dir / "mid";
  testing_support::ChildResult c = testing_support::RunInChild([&] {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0) return 90;
    struct stat st {};
    if (fstat(1, &st) != 0) return 91;
    const std::string stream = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    setenv("JOURNAL_STREAM", stream.c_str(), 1);
    InitConsole();
    WriteText("Bewege");
    EndLine();
    WriteText("Verschiebe A.ZIP...");
    ShowOutput();
    EndOutput();
    // What reached the stream while the line was being written.
    testing_support::WriteFile(mid, ReadFile("/proc/self/fd/1"));
    WriteText(" Fehler 3!");
    MarkLine(LinePriority::kError);
    MarkLine(LinePriority::kWarning);  // the most severe mark counts
    EndLine();
    WriteText("Ergebnis");
    MarkLine(LinePriority::kWarning);
    EndLine();
    EndLine();
    WriteText("no line end");
    ExitProgram(0);
  });
  EXPECT_EQ(c.code(), 0);
  EXPECT_EQ(ReadFile(mid), "<6>Bewege\n");
  EXPECT_EQ(ReadFile(out), "<6>Bewege\n<3>Verschiebe A.ZIP... Fehler 3!\n<4>Ergebnis\n<6>\n<6>no line end\n");
}

}  // namespace
