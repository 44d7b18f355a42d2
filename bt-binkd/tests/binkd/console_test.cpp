// binkd's console output as bt-binkd reads it, and the progress line it draws
// from it.

#include <gtest/gtest.h>

#include "console.h"
#include "progress.h"

namespace btbinkd {
namespace {

// What binkd really writes: a log line after blanks and a carriage return that
// wipe its percent line, the percent lines themselves, and a status word.
const char kConsole[] =
    "                              \r  23:52 [30374] BEGIN, binkd/1.1a-115/Linux -p p/b.cfg\n"
    "                              \r  23:52 [30374] idle\r"
    "                              \r+ 23:52 [30375] call to 2:240/5@fidonet\n"
    "                              \r- 23:52 [30375] receiving BIG.DAT (3000000 byte(s), off 0)\n"
    "BIG.DAT                0%\rBIG.DAT               27%\r"
    "a-name-longer-than-twenty.zip  100%\r"
    "b.cfg: line 3: unknown keyword `foo'\n";

// Both \r and \n end a piece, and the blanks wiped by a carriage return yield none, so the text
// gives eight items: four log lines, three percents and one line of neither kind. A log line loses
// its time and bracketed number, and its first column becomes Mark.
TEST(FeedConsole, SplitsLogLinesPercentsAndTheRest) {
  std::vector<ConsoleItem> items;
  ConsoleSplitter split;
  FeedConsole(split, kConsole, items);
  // Ends the test on a wrong count, because the lines below index up to items[7].
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[0].Kind, ConsoleItem::kLog);
  EXPECT_EQ(items[0].Mark, ' ');
  EXPECT_EQ(items[0].Text, "BEGIN, binkd/1.1a-115/Linux -p p/b.cfg");
  EXPECT_EQ(items[1].Text, "idle");
  EXPECT_EQ(items[2].Mark, '+');
  EXPECT_EQ(items[2].Text, "call to 2:240/5@fidonet");
  EXPECT_EQ(items[3].Mark, '-');
  EXPECT_EQ(items[4].Kind, ConsoleItem::kPercent);
  EXPECT_EQ(items[4].Name, "BIG.DAT");
  EXPECT_EQ(items[4].Percent, 0);
  EXPECT_EQ(items[5].Percent, 27);
  // A name that overruns the padded column still comes whole, with the percent taken from behind
  // it.
  EXPECT_EQ(items[6].Name, "a-name-longer-than-twenty.zip");
  EXPECT_EQ(items[6].Percent, 100);
  EXPECT_EQ(items[7].Kind, ConsoleItem::kOther);
  EXPECT_EQ(items[7].Text, "b.cfg: line 3: unknown keyword `foo'");
}

// The text may be cut at any byte, so the splitter has to carry an unfinished piece from one call
// to the next. One byte a call is the hardest case: even the digits of a percent arrive apart.
TEST(FeedConsole, PiecesCutAnywhereComeOutTheSame) {
  std::vector<ConsoleItem> whole, bytewise;
  ConsoleSplitter a, b;
  FeedConsole(a, kConsole, whole);
  for (const char* c = kConsole; *c != '\0'; ++c) FeedConsole(b, std::string_view(c, 1), bytewise);
  ASSERT_EQ(whole.size(), bytewise.size());
  for (std::size_t i = 0; i < whole.size(); ++i) {
    EXPECT_EQ(whole[i].Kind, bytewise[i].Kind) << i;
    EXPECT_EQ(whole[i].Text, bytewise[i].Text) << i;
    EXPECT_EQ(whole[i].Percent, bytewise[i].Percent) << i;
  }
}

// A piece without its line end stays in the splitter and gives no item until FlushConsole says
// that nothing more will come.
TEST(FeedConsole, TheLastPieceComesAtTheEndAndAnEndlessOneIsBounded) {
  std::vector<ConsoleItem> items;
  ConsoleSplitter split;
  FeedConsole(split, "? 23:52 [1] connection failed", items);
  EXPECT_TRUE(items.empty());
  FlushConsole(split, items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Mark, '?');
  items.clear();
  // With no line end in sight, part of the text must still come out as items, so that at most 4096
  // bytes stay pending and endless output cannot fill the memory.
  FeedConsole(split, std::string(10000, 'x'), items);
  EXPECT_FALSE(items.empty());
  EXPECT_LE(split.Pending.size(), 4096u);
}

// Each piece ends in \r like a real percent line but breaks one condition: a name before the
// number, a value up to 100, a blank between the two, or nothing after the sign.
TEST(FeedConsole, PercentLookalikesAreNoPercents) {
  for (const char* piece : {"100%", "x 101%", "x 1234%", "x5%", "disk 50% full now"}) {
    std::vector<ConsoleItem> items;
    ConsoleSplitter split;
    FeedConsole(split, std::string(piece) + "\r", items);
    ASSERT_EQ(items.size(), 1u) << piece;
    EXPECT_EQ(items[0].Kind, ConsoleItem::kOther) << piece;
  }
}

// The marks ! and ? are enough to show a line. A + line is judged by its text as well, so the
// call, its session and its end pass while a received file does not.
TEST(ShowLogLine, ErrorsAndTheMilestonesOfTheCall) {
  EXPECT_TRUE(ShowLogLine('!', "got signal #2."));
  EXPECT_TRUE(ShowLogLine('?', "rerror: Bad password"));
  EXPECT_TRUE(ShowLogLine('+', "call to 2:240/5@fidonet"));
  EXPECT_TRUE(ShowLogLine('+', "outgoing session with 127.0.0.1:24554"));
  EXPECT_TRUE(ShowLogLine('+', "done (to 2:240/5@fidonet, OK, S/R: 0/0 (0/0 bytes))"));
  EXPECT_FALSE(ShowLogLine('+', "rcvd: BIG.DAT (3000000, 375000.00 CPS, 2:240/5@fidonet)"));
  EXPECT_FALSE(ShowLogLine('-', "receiving BIG.DAT (3000000 byte(s), off 0)"));
  EXPECT_FALSE(ShowLogLine(' ', "idle"));
}

// The last argument is a time in milliseconds supplied by the test, so the rates are exact without
// a clock. The result tells whether the message or percent touched a transfer.
TEST(Progress, FollowsTransfersFromStartToEnd) {
  ProgressState st;
  EXPECT_EQ(ProgressText(st, 80), "");
  EXPECT_TRUE(NoteLogMessage(st, "sending /p/out/ATTACH.TXT as ATTACH.TXT (17)", 0));
  EXPECT_TRUE(NoteLogMessage(st, "receiving BIG.DAT (3000000 byte(s), off 0)", 0));
  EXPECT_FALSE(NoteLogMessage(st, "pwd protected session (MD5)", 0));
  EXPECT_TRUE(NotePercent(st, "BIG.DAT", 50, 4000));
  EXPECT_FALSE(NotePercent(st, "OTHER.ZIP", 50, 4000));
  // 50% of 3000000 is 1500000 bytes, which is 1.4 MB in units of 1048576. Over 4000 ms that makes
  // 375000 bytes a second, or 366 KB/s in units of 1024.
  EXPECT_EQ(ProgressText(st, 80), "bt-binkd: receiving BIG.DAT  1.4 MB of 2.9 MB  50%  366 KB/s");
  EXPECT_TRUE(NotePercent(st, "ATTACH.TXT", 100, 4100));
  // The line moves to the transfer whose percent came last. Its 17 bytes in 4.1 seconds round to 4
  // bytes/s.
  EXPECT_EQ(ProgressText(st, 80), "bt-binkd: sending ATTACH.TXT  17 bytes of 17 bytes  100%  4 bytes/s");
  // The sent file is named by its path, the received one by its name.
  EXPECT_TRUE(NoteLogMessage(st, "sent: /p/out/ATTACH.TXT (17, 17.00 CPS, 2:240/5@fidonet)", 4200));
  // The ended transfer gives the line back to the one still active. The 28 characters reach just
  // past the name, so amount and rate play no part here.
  EXPECT_EQ(ProgressText(st, 80).substr(0, 28), "bt-binkd: receiving BIG.DAT ");
  EXPECT_TRUE(NoteLogMessage(st, "rcvd: BIG.DAT (3000000, 375000.00 CPS, 2:240/5@fidonet)", 8000));
  EXPECT_EQ(ProgressText(st, 80), "");
}

TEST(Progress, AResumedFileCountsFromItsOffsetAndTheSessionEndClearsAll) {
  ProgressState st;
  NoteLogMessage(st, "receiving BIG.DAT (1000000 byte(s), off 500000)", 0);
  NotePercent(st, "BIG.DAT", 10, 500);  // binkd's first percent before the offset counts
  // 10% would be 100000 bytes, less than the offset, so the amount stays at 500000 (488 KB) and no
  // rate is shown.
  EXPECT_EQ(ProgressText(st, 80), "bt-binkd: receiving BIG.DAT  488 KB of 977 KB  10%");
  NotePercent(st, "BIG.DAT", 75, 2500);
  // The amount is 750000 bytes, but the rate leaves out the 500000 that were there before: 250000
  // bytes in 2.5 seconds are 100000 a second, or 98 KB/s.
  EXPECT_EQ(ProgressText(st, 80), "bt-binkd: receiving BIG.DAT  732 KB of 977 KB  75%  98 KB/s");
  // A failed session clears the list too, although no rcvd line ever ended BIG.DAT.
  EXPECT_TRUE(NoteLogMessage(st, "done (to 2:240/5@fidonet, failed, S/R: 0/0 (0/0 bytes))", 3000));
  EXPECT_EQ(ProgressText(st, 80), "");
}

TEST(Progress, TheLineFitsTheTerminal) {
  ProgressState st;
  const std::string name = "a-very-long-name-of-a-file-from-the-boss-2024-final.tar.gz";
  NoteLogMessage(st, "receiving " + name + " (3000000 byte(s), off 0)", 0);
  NotePercent(st, name, 50, 4000);
  // The line stays one column short of the width. Width 0 needs its own case, as an unsigned 0 - 1
  // would wrap to a huge limit.
  for (unsigned width : {200u, 80u, 60u, 40u, 30u, 10u, 1u, 0u}) {
    std::string line = ProgressText(st, width);
    EXPECT_LE(line.size(), width > 0 ? width - 1 : 0) << width << ": " << line;
  }
  EXPECT_EQ(ProgressText(st, 200), "bt-binkd: receiving " + name + "  1.4 MB of 2.9 MB  50%  366 KB/s");
  // The name's middle goes first, then the rate, then the amount.
  EXPECT_EQ(ProgressText(st, 80), "bt-binkd: receiving a-very-long-~-final.tar.gz  1.4 MB of 2.9 MB  50%  366 KB/s");
  // Of 59 columns, the fixed words take 20, the amount 18 and the percent 5, which leaves 16 for
  // the name; the rate would have cut that to 6.
  EXPECT_EQ(ProgressText(st, 60), "bt-binkd: receiving a-very-~l.tar.gz  1.4 MB of 2.9 MB  50%");
  EXPECT_EQ(ProgressText(st, 40), "bt-binkd: receiving a-very~.tar.gz  50%");
}

TEST(Progress, ALongNameIsCutBetweenCharactersAndTheLineStaysInItsColumns) {
  ProgressState st;
  // Two-byte umlauts, three-byte characters of two columns each, a four-byte one.
  const std::string name =
      "M\xC3\xBCller-Gr\xC3\xBC\xC3\x9F"
      "e-\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E-\xF0\x9F\x98\x80-"
      "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC.zip";
  NoteLogMessage(st, "receiving " + name + " (3000000 byte(s), off 0)", 0, '-');
  NotePercent(st, name, 47, 4000);
  // Trying every width puts the cut at many different places in the name, so a character split in
  // its middle would show up as a change made by Printable.
  for (unsigned width = 0; width <= 120; ++width) {
    const std::string line = ProgressText(st, width);
    EXPECT_EQ(Printable(line), line) << width << ": not clean UTF-8";
    EXPECT_LE(DisplayWidth(line), width > 0 ? width - 1 : 0) << width << ": " << line;
    if (width >= 40) {
      EXPECT_NE(line.find("47%"), std::string::npos) << width << ": " << line;
    }
  }
  // 49 columns less 20 for the words and 5 for the percent leave 24 for the name: 11 in front, the
  // ~, and 12 behind.
  EXPECT_EQ(ProgressText(st, 50),
            "bt-binkd: receiving M\xC3\xBCller-Gr\xC3\xBC\xC3\x9F~"
            "\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC.zip  47%");
  EXPECT_EQ(DisplayWidth("\xE6\x97\xA5\xE6\x9C\xAC"), 4u);
  // A second wide character would need column 4, so one column stays unused rather than half a
  // character being shown.
  EXPECT_EQ(FitColumns("\xE6\x97\xA5\xE6\x9C\xAC", 3), "\xE6\x97\xA5");
  EXPECT_EQ(FitColumnsFromEnd("a\xC3\xBC", 1), "\xC3\xBC");
}

// The first string of the style groups the thousands, the second is the decimal mark.
TEST(Progress, NumbersInTheLocalesStyle) {
  ProgressState st;
  st.Style = NumberStyle{".", ","};
  NoteLogMessage(st, "receiving BIG.DAT (3000000 byte(s), off 0)", 0, '-');
  NotePercent(st, "BIG.DAT", 50, 4000);
  EXPECT_EQ(ProgressText(st, 80), "bt-binkd: receiving BIG.DAT  1,4 MB of 2,9 MB  50%  366 KB/s");
  // 5 << 40 bytes are 5120 GB; GB is kept even here, which brings the grouping into play.
  EXPECT_EQ(HumanSize(5ull << 40, st.Style), "5.120,0 GB");
}

// The mark decides whose words these are: binkd reports a sending file or the session's end with
// +, so the same text under - must neither start a transfer nor clear the list.
TEST(Progress, TheRemotesTextsMoveNoTransfer) {
  ProgressState st;
  EXPECT_FALSE(NoteLogMessage(st, "sending /p/out/X as X (17)", 0, '-'));
  EXPECT_TRUE(NoteLogMessage(st, "sending /p/out/X as X (17)", 0, '+'));
  EXPECT_FALSE(NoteLogMessage(st, "done (to 2:240/5@fidonet, OK, S/R: 0/0 (0/0 bytes))", 0, '-'));
  EXPECT_EQ(st.Active.size(), 1u);
}

TEST(Progress, ManyFilesInFlightAndOneReceived) {
  // binkd sends on before the boss confirms; files received meanwhile are
  // found among them, and a name received again replaces its transfer.
  ProgressState st;
  for (const char* n : {"A", "B", "C"})
    NoteLogMessage(st, std::string("sending /p/out/") + n + " as " + n + " (10)", 0, '+');
  EXPECT_TRUE(NoteLogMessage(st, "receiving R (20 byte(s), off 0)", 1, '-'));
  EXPECT_TRUE(NoteLogMessage(st, "receiving R (20 byte(s), off 5)", 2, '-'));
  EXPECT_TRUE(NoteLogMessage(st, "sending /p/out/D as D (10)", 3, '+'));
  EXPECT_TRUE(NoteLogMessage(st, "sent: /p/out/B (10, 10.00 CPS, 2:240/5@fidonet)", 4, '+'));
  EXPECT_TRUE(NoteLogMessage(st, "sent: /p/out/A (10, 10.00 CPS, 2:240/5@fidonet)", 4, '+'));
  // A was being sent and is already gone, so a received file of that name ends nothing.
  EXPECT_FALSE(NoteLogMessage(st, "rcvd: A (10, 10.00 CPS, 2:240/5@fidonet)", 5, '+'));
  std::string order;
  for (const Transfer& t : st.Active) order += t.Name + (t.Sending ? ">" : "<");
  // The order of starting survives removals from the middle, and R appears once, with the offset
  // of its second start.
  EXPECT_EQ(order, "C>R<D>");
  EXPECT_EQ(st.Active[1].Offset, 5u);
  // D started last and has had no percent yet, so it is shown at zero without a rate.
  EXPECT_EQ(ProgressText(st, 80), "bt-binkd: sending D  0 bytes of 10 bytes  0%");
  EXPECT_TRUE(NoteLogMessage(st, "rcvd: R (20, 20.00 CPS, 2:240/5@fidonet)", 6, '+'));
  EXPECT_FALSE(NoteLogMessage(st, "rcvd: R (20, 20.00 CPS, 2:240/5@fidonet)", 6, '+'));
  EXPECT_TRUE(NoteLogMessage(st, "done (to 2:240/5@fidonet, OK, S/R: 2/1 (20/15 bytes))", 7, '+'));
  EXPECT_TRUE(st.Active.empty());
  // After the session's end has emptied the list, the same state can follow new transfers.
  EXPECT_TRUE(NoteLogMessage(st, "receiving S (1 byte(s), off 0)", 8, '-'));
  EXPECT_TRUE(NoteLogMessage(st, "rcvd: S (1, 1.00 CPS, 2:240/5@fidonet)", 9, '+'));
}

// The name carries the sequence that sets a terminal's title; its escape byte must not reach the
// line.
TEST(Progress, NamesFromTheBossCannotControlTheTerminal) {
  ProgressState st;
  NoteLogMessage(st, "receiving x\x1b]0;owned\x07y (10 byte(s), off 0)", 0);
  EXPECT_EQ(ProgressText(st, 80).find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace btbinkd
