/*
 * Checks the line layer over file handles: reading, writing, appending, opening under sharing
 * rules and finding free names. ReadAll is the shared loop over EndOfFile and ReadLine, and
 * ReadFileLines puts OpenRead and CloseFile around it. ModelLines works out the same lines from
 * the bytes in memory; a table written by hand ties it to known answers, and the random file and
 * the ^Z positions then rely on it. Reading and writing use one line position per handle, so some
 * tests mix both on one handle. Written lines are compared on disk only after CloseFile or
 * SyncFile.
 */
#include "fileio/handlefile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/handles.h"
#include "support/testsupport.h"

namespace {

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// One line as a reader delivers it: at most 255 characters, and whether more were dropped behind
// them. Comparing both members keeps a cut line apart from one of exactly 255.
struct Line {
  std::string text;
  bool cut;
  bool operator==(const Line& o) const { return text == o.text && cut == o.cut; }
};

// Lets gtest print a failed comparison readably, with control bytes and bytes above 126 as hex.
// The loop variable is unsigned because a negative char would print as a long ffffff.. number, and
// std::dec undoes std::hex, which otherwise stays set on the stream.
std::ostream& operator<<(std::ostream& os, const Line& l) {
  os << '"';
  for (unsigned char c : l.text) {
    if (c < 32 || c > 126) {
      os << "\\x" << std::hex << static_cast<int>(c) << std::dec;
    } else {
      os << c;
    }
  }
  return os << '"' << (l.cut ? " (cut)" : "");
}

// The usual reading loop of the callers.
std::vector<Line> ReadAll(FileHandle h, std::size_t maxLines = 1000000) {
  std::vector<Line> lines;
  // A failed ReadLine is only noted, not fatal, so maxLines is what ends the loop if EndOfFile
  // never turns true.
  while (!EndOfFile(h) && lines.size() < maxLines) {
    Str s;
    EXPECT_EQ(ReadLine(h, s), 0u);
    lines.push_back({s.str(), s.cut()});
  }
  return lines;
}

// Opens, reads and closes in one go, so a failed close shows up as well. The handle starts at 0
// and is used even if the open failed, since EXPECT_EQ does not return.
std::vector<Line> ReadFileLines(const std::string& path) {
  FileHandle h = 0;
  EXPECT_EQ(OpenRead(h, Str(path)), 0u);
  std::vector<Line> lines = ReadAll(h);
  EXPECT_EQ(CloseFile(h), 0u);
  return lines;
}

// The reading rules written out directly on the whole file, without any
// buffering: what every reader must deliver.
std::vector<Line> ModelLines(const std::string& f) {
  // Each round of the loop takes one line starting at s and sets next behind its end. Every branch
  // moves next forward or to the end of the file, so the loop comes to an end.
  std::vector<Line> out;
  std::size_t s = 0;
  while (s < f.size()) {
    // The window is the 255 characters a line can hold plus two bytes for CR LF. With 255
    // characters the CR is at offset 255 and the LF at 256, both still inside the 257 bytes.
    std::size_t n = std::min<std::size_t>(257, f.size() - s);
    std::size_t limit = std::min<std::size_t>(n, 255);
    std::size_t len = 0;
    while (len < limit && f[s + len] != '\r' && f[s + len] != '\n' && f[s + len] != '\x1a') ++len;
    Line line{f.substr(s, len), false};
    std::size_t next;
    // A CR takes a directly following LF with it, but no second one: "a\r\r\n" gives "a" and an
    // empty line.
    if (len < n && f[s + len] == '\r') {
      next = s + len + 1;
      if (len + 1 < n && f[s + len + 1] == '\n') ++next;
    } else if (len < n && f[s + len] == '\n') {
      next = s + len + 1;
    } else if (len < n && f[s + len] == '\x1a') {
      // Nothing behind a ^Z is read, but the text before it still counts as a line, even when
      // empty. So "two\r\n\x1a" gives "two" and then "".
      next = f.size();
    } else if (len == n) {
      // The file ended inside the window without a line end, so this is a whole last line. Exactly
      // 255 remaining bytes give n = 255 and len = 255, which lands here and not in the cut
      // branch.
      next = s + n;
    } else {
      // The 256th byte is no line end, so the line is cut and its rest skipped up to the next end.
      // With 300 y, CR LF and "short": len is 255, q stops at 300, next becomes 302, and "short"
      // is the following line.
      line.cut = true;
      std::size_t q = s + len;
      while (q < f.size() && f[q] != '\r' && f[q] != '\n' && f[q] != '\x1a') ++q;
      // A rest that runs into the end of the file or a ^Z leaves no further line, unlike a line
      // end, behind which reading goes on.
      if (q == f.size() || f[q] == '\x1a') {
        next = f.size();
      } else if (f[q] == '\n') {
        next = q + 1;
      } else {
        next = q + 1;
        if (next < f.size() && f[next] == '\n') ++next;
      }
    }
    out.push_back(line);
    s = next;
  }
  return out;
}

struct ReadCase {
  const char* what;
  std::string content;
  std::vector<Line> lines;
};

TEST(ReadLineTest, LineEndForms) {
  const std::string x255(255, 'x');
  const std::string y300(300, 'y');
  // Expected lines are written by hand, and each case goes through both the real reader and
  // ModelLines. Keep it so when adding a rule: a model that shared a mistake with the reader would
  // make the larger tests below pass wrongly.
  const ReadCase cases[] = {
      {"empty file", "", {}},
      {"CR LF", "one\r\ntwo\r\n", {{"one", false}, {"two", false}}},
      {"CR alone", "one\rtwo\r", {{"one", false}, {"two", false}}},
      // A lone LF ends a line: CR LF LF is a line end and an empty line.
      {"CR LF LF", "one\r\n\ntwo\r\n", {{"one", false}, {"", false}, {"two", false}}},
      {"LF only", "one\ntwo\n", {{"one", false}, {"two", false}}},
      {"LF CR is two line ends", "one\n\rtwo", {{"one", false}, {"", false}, {"two", false}}},
      {"LF lines and a last line without end", "a\n\nb", {{"a", false}, {"", false}, {"b", false}}},
      {"LF then ^Z", "a\n\x1a", {{"a", false}, {"", false}}},
      {"255 and LF", x255 + "\nnext", {{x255, false}, {"next", false}}},
      {"300 with LF", y300 + "\nshort\n", {{std::string(255, 'y'), true}, {"short", false}}},
      {"no final line end", "one\r\ntwo", {{"one", false}, {"two", false}}},
      {"CR LF ^Z", "one\r\ntwo\r\n\x1a", {{"one", false}, {"two", false}, {"", false}}},
      {"^Z in the middle", "one\r\ntw\x1ao\r\nthree\r\n", {{"one", false}, {"tw", false}}},
      {"empty lines", "\r\n\r\n", {{"", false}, {"", false}}},
      {"CR then CR LF", "a\r\r\n", {{"a", false}, {"", false}}},
      {"NUL belongs to the line", std::string("a\0b\r\n", 5), {{std::string("a\0b", 3), false}}},
      {"exactly 255", x255 + "\r\nnext\r\n", {{x255, false}, {"next", false}}},
      {"exactly 255 at the end", x255, {{x255, false}}},
      {"255 and CR alone", x255 + "\rnext", {{x255, false}, {"next", false}}},
      {"255 and ^Z", x255 + "\x1amore", {{x255, false}}},
      {"256", x255 + "z\r\nnext\r\n", {{x255, true}, {"next", false}}},
      {"300 then a short line", y300 + "\r\nshort\r\n", {{std::string(255, 'y'), true}, {"short", false}}},
      {"300 with CR alone", y300 + "\rshort", {{std::string(255, 'y'), true}, {"short", false}}},
      {"300 without line end", y300, {{std::string(255, 'y'), true}}},
      {"300 with ^Z inside the rest", y300 + "\x1a" "after\r\n", {{std::string(255, 'y'), true}}},
      {"100000 without line end", std::string(100000, 'L') + "\r\nlast", {{std::string(255, 'L'), true}, {"last", false}}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    WriteFile(t / "F.TXT", c.content);
    EXPECT_EQ(ReadFileLines(t / "F.TXT"), c.lines);
    EXPECT_EQ(ModelLines(c.content), c.lines) << "the model agrees";
  }
}

// Lines of every length and ending, across many read-ahead boundaries.
TEST(ReadLineTest, LargeMixedFileMatchesTheRules) {
  // The fixed seed gives the same file on each run, so a failing line number can be found again.
  std::mt19937 rng(12345);
  // The empty ending joins a piece to the one after it, which makes extra long lines; "\r\n\n"
  // adds an empty line.
  const char* ends[] = {"\r\n", "\r", "\r\n\n", "\n", ""};
  std::string content;
  while (content.size() < 1500000) {
    // About one piece in eight has 200 to 599 characters, so that lengths fall on both sides of
    // the 255 limit; the others have 0 to 89.
    std::size_t len = rng() % 8 == 0 ? 200 + rng() % 400 : rng() % 90;
    for (std::size_t i = 0; i < len; ++i) {
      char c = static_cast<char>('a' + rng() % 26);
      if (rng() % 50 == 0) c = '\0';
      content += c;
    }
    content += ends[rng() % 5];
  }
  TempDir t;
  WriteFile(t / "BIG", content);
  std::vector<Line> expected = ModelLines(content);
  std::vector<Line> got = ReadFileLines(t / "BIG");
  // The sizes must agree before the loop indexes both vectors. Comparing line by line then stops
  // at the first difference instead of printing the whole file.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "line " << i;
}

// A ^Z ends the file wherever it lies: in the first read-ahead, in the part
// that a refill keeps, just behind a refill's start, and far behind it.
TEST(ReadLineTest, CtrlZAcrossReadAheadBoundariesEndsTheFile) {
  std::string base;
  for (int i = 0; base.size() < 300000; ++i) base += "line " + std::to_string(i) + "\r\n";
  // The positions lie around multiples of 65536: a little before, just before and just after the
  // first, before the second, and one far behind. If the size of the read-ahead changes, these
  // numbers must follow it or the cases no longer hit its edges.
  for (std::size_t at : {std::size_t{10}, std::size_t{65535 - 100}, std::size_t{65536 - 3}, std::size_t{65536 + 5},
                         std::size_t{131072 - 200}, std::size_t{250000}}) {
    SCOPED_TRACE(at);
    std::string content = base;
    // Overwriting one byte, not inserting one, keeps the length and every other offset. The ^Z may
    // fall on a character or on part of a line end, so the expected lines come from the model.
    content[at] = '\x1a';
    TempDir t;
    WriteFile(t / "Z.TXT", content);
    EXPECT_EQ(ReadFileLines(t / "Z.TXT"), ModelLines(content));
  }
}

// A file of `content` read through to its end: what the handle tells of it
// (`told`) is false before the first line and `want` after the last.
void ExpectAfterReading(const std::string& content, bool (*told)(FileHandle), bool want) {
  TempDir t;
  WriteFile(t / "F", content);
  FileHandle h = 0;
  ASSERT_EQ(OpenRead(h, Str(t / "F")), 0u);
  // Asked before any line is read, so even a file that holds such bytes must answer false: the
  // answer is about what reading has come across, not about the file as a whole.
  EXPECT_FALSE(told(h));
  ReadAll(h);
  EXPECT_EQ(told(h), want);
  CloseFile(h);
}

TEST(ReadLineTest, TellsOfBytesBehindACtrlZ) {
  struct Case {
    const char* what;
    std::string content;
    bool behind;
  };
  // Literals are split behind \x1a where a b follows, as \x1ab would be read as a single escape.
  // In the long cases the ^Z is met while the 45 characters beyond the limit are skipped, and it
  // must be noticed there too.
  const Case cases[] = {
      {"no ^Z", "a\r\nb\r\n", false},
      {"^Z as the last byte", "a\r\n\x1a", false},
      {"^Z with a record behind it", "a\r\n\x1a" "b\r\n", true},
      {"^Z inside a line", "a\x1a" "b", true},
      {"^Z in the rest of a long line", std::string(300, 'x') + "\x1a" "b", true},
      {"^Z ending a long line", std::string(300, 'x') + "\x1a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectAfterReading(c.content, BytesBehindCtrlZ, c.behind);
  }
}

// What --check tells a user whose file a Linux editor saved: Crosspoint on OS/2
// needs CR LF.
TEST(ReadLineTest, TellsOfLoneLineFeeds) {
  struct Case {
    const char* what;
    std::string content;
    bool lone;
  };
  // A LF counts as lone when no CR stands directly before it, so the second LF of CR LF LF does.
  // The case with 300 characters finds its LF while the cut rest is being skipped.
  const Case cases[] = {
      {"CR LF", "a\r\nb\r\n", false},
      {"CR alone", "a\rb\r", false},
      {"LF only", "a\nb\n", true},
      {"one LF among CR LF", "a\r\nb\nc\r\n", true},
      {"CR LF LF", "a\r\n\nb\r\n", true},
      {"LF ending a long line", std::string(300, 'x') + "\nb\r\n", true},
      {"LF behind a ^Z is never read", "a\r\n\x1a\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectAfterReading(c.content, LoneLineFeedsRead, c.lone);
  }
}

TEST(ReadLineTest, EndOfFileAndThePositionAfterEachLine) {
  TempDir t;
  // Seven bytes, 2 + 2 + 2 + 1, and the last line ends with a CR alone. The reader has to look for
  // a LF behind that CR, find the end of the file and still return "cd" without an error.
  WriteFile(t / "F", "ab\r\ncd\r");
  FileHandle h = 0;
  ASSERT_EQ(OpenRead(h, Str(t / "F")), 0u);
  Str s;
  EXPECT_FALSE(EndOfFile(h));
  EXPECT_FALSE(EndOfFile(h)) << "asking again changes nothing";
  ASSERT_EQ(ReadLine(h, s), 0u);
  EXPECT_EQ(s, "ab");
  // Asking for the size in the middle of reading gives the whole file's 7 bytes, not the part read
  // so far, and the next line must still be "cd".
  ULONG size = 0;
  ASSERT_EQ(FileSize(h, size), 0u);
  EXPECT_EQ(size, 7u);
  EXPECT_FALSE(EndOfFile(h));
  ASSERT_EQ(ReadLine(h, s), 0u);
  EXPECT_EQ(s, "cd");
  EXPECT_TRUE(EndOfFile(h));
  // At the end one more line is empty.
  ASSERT_EQ(ReadLine(h, s), 0u);
  EXPECT_EQ(s, "");
  EXPECT_TRUE(EndOfFile(h));
  EXPECT_EQ(CloseFile(h), 0u);
}

TEST(ReadLineTest, StartsWhereTheHandleWasPutBeforeTheFirstLine) {
  TempDir t;
  WriteFile(t / "F", "0123\r\nrest\r\n");
  FileHandle h = 0;
  ASSERT_EQ(OpenRead(h, Str(t / "F")), 0u);
  ULONG pos = 0;
  char c = 0;
  ULONG got = 0;
  // The file has 12 bytes, so offset 11 is its final LF. This raw read leaves the pointer at the
  // end; the second DosSetFilePtr puts it to 2, and the first line must then be "23", not "0123".
  ASSERT_EQ(DosSetFilePtr(h, 11, FILE_BEGIN, &pos), 0u);
  ASSERT_EQ(DosRead(h, &c, 1, &got), 0u);
  EXPECT_EQ(c, '\n');
  ASSERT_EQ(DosSetFilePtr(h, 2, FILE_BEGIN, &pos), 0u);
  EXPECT_EQ(ReadAll(h), (std::vector<Line>{{"23", false}, {"rest", false}}));
  CloseFile(h);
}

// A handle that was never opened gives errors, and the caller's string stays as it was. EndOfFile
// must answer true here: a false would keep a reading loop such as ReadAll going.
TEST(ReadLineTest, BrokenHandle) {
  const FileHandle bad = 0x7FFF0000u;
  Str line("unchanged");
  EXPECT_NE(ReadLine(bad, line), 0u);
  EXPECT_EQ(line, "unchanged");
  EXPECT_TRUE(EndOfFile(bad));
  EXPECT_NE(WriteLine(bad, "x"), 0u);
  EXPECT_NE(CloseFile(bad), 0u);
}

TEST(ReadLineTest, SeveralHandlesAtOnce) {
  TempDir t;
  std::string a, b;
  // Each input comes to 228890 bytes, well over 65536, so both handles have to refill while the
  // other one is in use and a third is being written. Buffers mixed up between handles would show
  // as a line with the wrong letter or number.
  for (int i = 0; i < 30000; ++i) {
    a += "a" + std::to_string(i) + "\r\n";
    b += "b" + std::to_string(i) + "\r\n";
  }
  WriteFile(t / "A", a);
  WriteFile(t / "B", b);
  FileHandle ha = 0, hb = 0, hw = 0;
  ASSERT_EQ(OpenRead(ha, Str(t / "A")), 0u);
  ASSERT_EQ(OpenRead(hb, Str(t / "B")), 0u);
  ASSERT_EQ(CreateWrite(hw, Str(t / "OUT")), 0u);
  std::string expected;
  for (int i = 0; i < 30000; ++i) {
    Str la, lb;
    ASSERT_EQ(ReadLine(ha, la), 0u);
    ASSERT_EQ(ReadLine(hb, lb), 0u);
    ASSERT_EQ(la.str(), "a" + std::to_string(i));
    ASSERT_EQ(lb.str(), "b" + std::to_string(i));
    WriteLine(hw, la + lb);
    expected += la.str() + lb.str() + "\r\n";
  }
  EXPECT_TRUE(EndOfFile(ha));
  EXPECT_TRUE(EndOfFile(hb));
  EXPECT_EQ(CloseFile(ha), 0u);
  EXPECT_EQ(CloseFile(hb), 0u);
  EXPECT_EQ(CloseFile(hw), 0u);
  EXPECT_EQ(ReadFile(t / "OUT"), expected);
}

// A handle number that comes back from the system for another file carries
// nothing of the file it named before, even when it was closed behind this
// layer's back.
TEST(ReadLineTest, ReusedHandleNumberStartsAfresh) {
  TempDir t;
  WriteFile(t / "A", "first of A\r\nsecond of A\r\n");
  WriteFile(t / "B", "first of B\r\n");
  FileHandle h1 = 0, h2 = 0;
  ASSERT_EQ(OpenRead(h1, Str(t / "A")), 0u);
  Str s;
  ASSERT_EQ(ReadLine(h1, s), 0u);
  // DosClose goes around CloseFile, so this layer is not told that the handle is gone. Read-ahead
  // kept from A would make the next ReadLine return "second of A".
  ASSERT_EQ(DosClose(h1), 0u);
  ASSERT_EQ(OpenRead(h2, Str(t / "B")), 0u);
  // Without the same number coming back the rest of the test would prove nothing, so this is an
  // ASSERT.
  ASSERT_EQ(h2, h1) << "the system hands out the lowest free number";
  ASSERT_EQ(ReadLine(h2, s), 0u);
  EXPECT_EQ(s, "first of B");
  EXPECT_TRUE(EndOfFile(h2));
  CloseFile(h2);
}

TEST(WriteLineTest, LinesEndWithCrLf) {
  TempDir t;
  FileHandle h = 0;
  ASSERT_EQ(CreateWrite(h, Str(t / "OUT")), 0u);
  EXPECT_EQ(WriteLine(h, "first"), 0u);
  EXPECT_EQ(WriteLine(h, ""), 0u);
  // The longest line a Str holds: CR LF comes on top of its 255 characters and must not push any
  // of them out. The NUL in the next line must not end that line early.
  EXPECT_EQ(WriteLine(h, Str(std::string(255, 'w'))), 0u);
  EXPECT_EQ(WriteLine(h, Str(std::string("n\0l", 3))), 0u);
  EXPECT_EQ(CloseFile(h), 0u);
  EXPECT_EQ(ReadFile(t / "OUT"), "first\r\n\r\n" + std::string(255, 'w') + "\r\n" + std::string("n\0l\r\n", 5));
}

TEST(WriteLineTest, ManyLinesAndTheSizeOnTheWay) {
  TempDir t;
  FileHandle h = 0;
  ASSERT_EQ(CreateWrite(h, Str(t / "OUT")), 0u);
  std::string expected;
  for (int i = 0; i < 50000; ++i) {
    std::string line = "line " + std::to_string(i);
    ASSERT_EQ(WriteLine(h, Str(line)), 0u);
    expected += line + "\r\n";
    // Asked while lines may still be waiting in memory; FileSize has to count them together with
    // those already in the file.
    if (i == 777) {
      ULONG size = 0;
      ASSERT_EQ(FileSize(h, size), 0u);
      EXPECT_EQ(size, expected.size()) << "the size counts every line written";
    }
  }
  EXPECT_EQ(SyncFile(h), 0u);
  EXPECT_EQ(ReadFile(t / "OUT"), expected) << "a sync puts everything into the file";
  EXPECT_EQ(SetFileLength(h, 7), 0u);
  ULONG size = 0;
  ASSERT_EQ(FileSize(h, size), 0u);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(CloseFile(h), 0u);
  EXPECT_EQ(ReadFile(t / "OUT"), expected.substr(0, 7));
}

TEST(WriteLineTest, CreateWriteCutsAnExistingFile) {
  TempDir t;
  WriteFile(t / "OUT", std::string(5000, 'o'));
  FileHandle h = 0;
  ASSERT_EQ(CreateWrite(h, Str(t / "OUT")), 0u);
  EXPECT_TRUE(EndOfFile(h));
  // The old 5000 bytes are gone from the moment of opening, not only once the first line or the
  // close has been written.
  EXPECT_EQ(ReadFile(t / "OUT"), "");
  WriteLine(h, "new");
  EXPECT_EQ(CloseFile(h), 0u);
  EXPECT_EQ(ReadFile(t / "OUT"), "new\r\n");
}

// A failed write shows at the latest when the file is closed.
TEST(WriteLineTest, CloseReportsAWriteThatDidNotFit) {
  TempDir t;
  testing_support::ChildOptions options;
  // The line needs 12 bytes with its CR LF, and only 5 fit. The limit applies to a whole process,
  // hence the child.
  options.fileSizeLimit = 5;
  testing_support::ChildResult r = testing_support::RunInChild(
      [&] {
        FileHandle h = 0;
        if (CreateWrite(h, Str(t / "OUT")) != 0) return 200;
        APIRET w = WriteLine(h, "0123456789");
        APIRET c = CloseFile(h);
        // Either call may carry the error, so the first one that is not 0 is returned. The 200
        // above marks a failed create and cannot be mistaken for a full disk.
        return w != 0 ? static_cast<int>(w) : static_cast<int>(c);
      },
      options);
  // A write beyond the limit raises SIGXFSZ, which kills a process that does not ignore or handle
  // it. The exit status means something only if the child ended by itself.
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), static_cast<int>(ERROR_DISK_FULL));
}

// The request list's case: read to the end, then append on the same handle.
TEST(ReadWriteTest, AppendBehindTheLastLineRead) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  // Text is appended exactly at the end of the file. A last line without a line end therefore
  // grows, "b" becoming "bnew", and an old ^Z stays in place before the new line. The "-" stands
  // for no file at all.
  const Case cases[] = {
      {"CR LF", "a\r\nb\r\n", "a\r\nb\r\nnew\r\n"},
      {"no line end", "a\r\nb", "a\r\nbnew\r\n"},
      {"empty", "", "new\r\n"},
      {"missing", "-", "new\r\n"},
      {"^Z at the end", "a\r\n\x1a", "a\r\n\x1anew\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    if (std::string(c.before) != "-") WriteFile(t / "LIST", c.before);
    FileHandle h = 0;
    ULONG action = 0;
    ASSERT_EQ(OpenFile(h, Str(t / "LIST"), OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                       OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, action),
              0u);
    // There is no seek before the write: reading to the end is what puts the line position there.
    // After a ^Z that position is also the end of the file, not the place of the ^Z.
    ReadAll(h);
    EXPECT_EQ(WriteLine(h, "new"), 0u);
    EXPECT_TRUE(EndOfFile(h));
    EXPECT_EQ(CloseFile(h), 0u);
    EXPECT_EQ(ReadFile(t / "LIST"), c.after);
  }
}

TEST(ReadWriteTest, WriteInTheMiddleThenReadOn) {
  TempDir t;
  std::string big;
  // These records take 188890 bytes, so much of the file still lies beyond the first 65536 bytes
  // when the write happens, and the lines behind it have to stay intact.
  for (int i = 0; i < 20000; ++i) big += "rec" + std::to_string(i) + "\r\n";
  WriteFile(t / "F", "aaa\r\nbbb\r\n" + big);
  FileHandle h = 0;
  ULONG action = 0;
  ASSERT_EQ(OpenFile(h, Str(t / "F"), OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE,
                     action),
            0u);
  Str s;
  ASSERT_EQ(ReadLine(h, s), 0u);
  EXPECT_EQ(s, "aaa");
  // The line goes to offset 5, right behind "aaa\r\n", and not to where reading ahead may have
  // left the system's pointer. Its four bytes cover offsets 5 to 8, and the LF at offset 9
  // survives.
  ASSERT_EQ(WriteLine(h, "XY"), 0u);  // over "bbb\r"
  EXPECT_FALSE(EndOfFile(h));
  ASSERT_EQ(ReadLine(h, s), 0u);  // the LF left of "bbb\r\n" ends an empty line
  EXPECT_EQ(s, "");
  ASSERT_EQ(ReadLine(h, s), 0u);
  EXPECT_EQ(s, "rec0");
  ASSERT_EQ(ReadLine(h, s), 0u);
  EXPECT_EQ(s, "rec1");
  EXPECT_EQ(CloseFile(h), 0u);
  EXPECT_EQ(ReadFile(t / "F"), "aaa\r\nXY\r\n\n" + big);
}

// The last byte tells whether a file ends with a line end, before the first
// line, in the middle of reading and behind lines not yet written out; the
// line position stays where it was.
TEST(ReadWriteTest, LastByteLeavesTheLinePositionAlone) {
  TempDir t;
  WriteFile(t / "F", "one\r\ntwo\r\nlast");
  FileHandle h = 0;
  ULONG action = 0;
  ASSERT_EQ(OpenFile(h, Str(t / "F"), OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE,
                     action),
            0u);
  char c = 0;
  // Looking at the end of the file must not move the reader: the line read next is still "one".
  ASSERT_EQ(LastByte(h, c), 0u);
  EXPECT_EQ(c, 't');
  Str s;
  ASSERT_EQ(ReadLine(h, s), 0u);
  EXPECT_EQ(s, "one");
  ASSERT_EQ(LastByte(h, c), 0u);
  EXPECT_EQ(c, 't');
  ASSERT_EQ(ReadLine(h, s), 0u);
  EXPECT_EQ(s, "two");
  ASSERT_EQ(ReadLine(h, s), 0u);
  EXPECT_EQ(s, "last");
  EXPECT_TRUE(EndOfFile(h));
  // The position is at the end of the file, so an empty line adds just CR LF. LastByte must then
  // report this LF even if it is still waiting to be written.
  ASSERT_EQ(WriteLine(h, ""), 0u);  // the line end that "last" lacked
  ASSERT_EQ(LastByte(h, c), 0u);
  EXPECT_EQ(c, '\n');
  ASSERT_EQ(WriteLine(h, "more"), 0u);
  EXPECT_EQ(CloseFile(h), 0u);
  EXPECT_EQ(ReadFile(t / "F"), "one\r\ntwo\r\nlast\r\nmore\r\n");

  WriteFile(t / "EMPTY", "");
  ASSERT_EQ(OpenRead(h, Str(t / "EMPTY")), 0u);
  // An empty file has no last byte. The caller gets an error of its own for that and must not look
  // at c.
  EXPECT_EQ(LastByte(h, c), ERROR_HANDLE_EOF);
  EXPECT_TRUE(EndOfFile(h));
  EXPECT_EQ(CloseFile(h), 0u);
}

TEST(OpenTest, MissingFileGivesNoHandle) {
  TempDir t;
  // An arbitrary number that shows whether a failed open touches the caller's variable. It must
  // stay, and a missing file must be told apart from a missing directory.
  FileHandle h = 4711;
  EXPECT_EQ(OpenRead(h, Str(t / "NONE")), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(h, 4711u);
  EXPECT_EQ(OpenRead(h, Str(t / "nodir/NONE")), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(CreateWrite(h, Str(t / "nodir/NEW")), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(h, 4711u);
}

TEST(OpenTest, SharingConflictBetweenTwoOpens) {
  TempDir t;
  WriteFile(t / "F", "line\r\n");
  FileHandle r1 = 0, r2 = 0, w = 0;
  ASSERT_EQ(OpenRead(r1, Str(t / "F")), 0u);
  EXPECT_EQ(OpenRead(r2, Str(t / "F")), 0u) << "readers share";
  // The refusal has to come before the file is emptied, which the check of its content on the next
  // line proves. Once both readers are closed the same call succeeds, and the writer in turn keeps
  // readers out.
  EXPECT_EQ(CreateWrite(w, Str(t / "F")), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadFile(t / "F"), "line\r\n");
  CloseFile(r1);
  CloseFile(r2);
  ASSERT_EQ(CreateWrite(w, Str(t / "F")), 0u);
  EXPECT_EQ(OpenRead(r1, Str(t / "F")), ERROR_SHARING_VIOLATION);
  CloseFile(w);
}

TEST(OpenTest, OpenFilePrivateIsOwnerOnly) {
  TempDir t;
  // Starts readable for everyone, because truncating an existing file leaves its permissions as
  // they are. OpenFilePrivate has to narrow them to 0600 itself, not only pass a mode for files it
  // creates.
  WriteFile(t / "OLD.TMP", "secret", 0644);
  FileHandle h = 0;
  ULONG action = 0;
  // Created or replaced, write only, no sharing.
  const ULONG flags = OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW;
  const ULONG mode = OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE;
  ASSERT_EQ(OpenFilePrivate(h, Str(t / "OLD.TMP"), flags, mode, action), 0u);
  WriteLine(h, "pw");
  ASSERT_EQ(CloseFile(h), 0u);
  ASSERT_EQ(OpenFilePrivate(h, Str(t / "NEW.TMP"), flags, mode, action), 0u);
  ASSERT_EQ(CloseFile(h), 0u);
  struct stat st;
  ASSERT_EQ(stat((t / "OLD.TMP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((t / "NEW.TMP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(t / "OLD.TMP"), "pw\r\n");
}

TEST(CreateUniqueTest, CountsTheExtensionUp) {
  TempDir t;
  WriteFile(t / "REQUEST.TMP", "0");
  WriteFile(t / "REQUEST.TM1", "1");
  FileHandle h = 0;
  // The name goes in as the wish and comes out as the name really created. The last character of
  // the extension becomes a digit: TMP and TM1 are taken, so TM2 is made and the other two files
  // keep their content.
  Str name(t / "REQUEST.TMP");
  ASSERT_EQ(CreateUnique(h, name), 0u);
  EXPECT_EQ(name, Str(t / "REQUEST.TM2"));
  WriteLine(h, "x");
  EXPECT_EQ(CloseFile(h), 0u);
  EXPECT_EQ(ReadFile(t / "REQUEST.TM2"), "x\r\n");
  EXPECT_EQ(ReadFile(t / "REQUEST.TMP"), "0");
}

TEST(CreateUniqueTest, LowerCaseNameCreatesTheUpperCaseName) {
  TempDir t;
  FileHandle h = 0;
  Str name(t / "request.tmp");
  ASSERT_EQ(CreateUnique(h, name), 0u);
  CloseFile(h);
  // The caller's string must change to capitals too, so that it names the file on a system where
  // letter case matters.
  EXPECT_EQ(name, Str(t / "REQUEST.TMP"));
  EXPECT_EQ(ListDir(t.path), std::vector<std::string>{"REQUEST.TMP"});
}

TEST(CreateUniqueTest, MissingDirectoryFailsAtTheFirstTry) {
  TempDir t;
  FileHandle h = 0;
  Str name(t / "nodir/REQUEST.TMP");
  // Only a taken name is a reason to count on. Any other error ends the search with the name
  // unchanged, as no number would help against a missing directory.
  EXPECT_EQ(CreateUnique(h, name), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(name, Str(t / "nodir/REQUEST.TMP"));
}

TEST(CreateUniqueTest, EndsWhenNoNameIsLeft) {
  TempDir t;
  // X.9, X10 ... X99 are all there; the count would run off the left end.
  WriteFile(t / "X.9", "");
  for (int i = 10; i <= 99; ++i) WriteFile(t / ("X" + std::to_string(i)), "");
  FileHandle h = 0;
  Str name(t / "X.9");
  EXPECT_EQ(CreateUnique(h, name), ERROR_OPEN_FAILED);
  // Counting up from X.9 carries over the dot to X10. After the failure the name stays at the last
  // one tried, and the 91 files, X.9 and the 90 numbered ones, show that nothing was created.
  EXPECT_EQ(name, Str(t / "X99"));
  EXPECT_EQ(ListDir(t.path).size(), 91u);

  // Without an extension there is nothing to count.
  WriteFile(t / "NOEXT", "");
  name = Str(t / "NOEXT");
  EXPECT_EQ(CreateUnique(h, name), ERROR_OPEN_FAILED);
  EXPECT_EQ(name, Str(t / "NOEXT"));
  // A name without an extension is fine as long as it is free: it is created at the first try and
  // no counting is needed.
  name = Str(t / "FRESH");
  ASSERT_EQ(CreateUnique(h, name), 0u);
  CloseFile(h);
  EXPECT_TRUE(Exists(t / "FRESH"));
}

}  // namespace
