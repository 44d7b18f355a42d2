// The overview after a call, read from binkd's log, and the requests it checks.

#include <gtest/gtest.h>

#include "progress.h"
#include "summary.h"

namespace btbinkd {
namespace {

// Feeds made-up binkd logs through the whole path from text to the overview a user reads, and
// compares the results exactly. SummarizeLog turns a log into a CallSummary, ConfirmPartly may
// then correct its partly received files against what lies on disk, and SummaryLines renders it
// together with the requested names, the duration in milliseconds and a number style. The order
// matters: ConfirmPartly changes both the list and the byte total that SummaryLines prints. Tests
// share only constants, such as the logs and this style, so each one builds its own summary.
// Expected lines are compared to the last blank, so a change of column widths or wording shows up
// in many tests at once.
const NumberStyle kEnglish{",", "."};

// binkd's log of a call (loglevel 4): three files out, the request file among
// them, two in, one more begun but broken off.
const char kLog[] =
    "+ 23 Dec 23:55:36 [19962] call to 2:240/5@fidonet\n"
    "+ 23 Dec 23:55:36 [19962] sending /p/out/ATTACH.TXT as ATTACH.TXT (6)\n"
    "- 23 Dec 23:55:36 [19962] receiving BIG.DAT (3000000 byte(s), off 0)\n"
    "+ 23 Dec 23:55:36 [19962] sending /p/out/00F00005.REQ as 7268d50a.req (23)\n"
    "+ 23 Dec 23:55:36 [19962] sending /p/out/LATER.ZIP as LATER.ZIP (123456)\n"
    "+ 23 Dec 23:55:36 [19962] sent: /p/out/ATTACH.TXT (6, 6.00 CPS, 2:240/5@fidonet)\n"
    "+ 23 Dec 23:55:36 [19962] sent: /p/out/00F00005.REQ (23, 23.00 CPS, 2:240/5@fidonet)\n"
    "+ 23 Dec 23:55:43 [19962] BIG.DAT -> /p/in/BIG.DAT\n"
    "+ 23 Dec 23:55:43 [19962] rcvd: BIG.DAT (3000000, 428571.43 CPS, 2:240/5@fidonet)\n"
    "- 23 Dec 23:55:43 [19962] receiving FILES (16 byte(s), off 0)\n"
    "+ 23 Dec 23:55:43 [19962] rcvd: FILES (16, 16.00 CPS, 2:240/5@fidonet)\n"
    "- 23 Dec 23:55:43 [19962] receiving HUGE.ZIP (9000000 byte(s), off 0)\n"
    "? 23 Dec 23:55:44 [19962] recv: connection closed by foreign host\n"
    "+ 23 Dec 23:55:44 [19962] done (to 2:240/5@fidonet, failed, S/R: 2/2 (29/3000016 bytes))\n";

TEST(SummarizeLog, WhatWentOutAndCameIn) {
  // The second argument is the request file's name in the outbound, taken from the path. The name
  // it travels under, 7268d50a.req, differs from it and could not be used to recognise it.
  CallSummary s = SummarizeLog(kLog, "00F00005.REQ");
  // Two "sent:" lines are in the log, but the request file's one sets RequestSent instead of
  // adding an entry here.
  ASSERT_EQ(s.Sent.size(), 1u);
  EXPECT_EQ(s.Sent[0].Name, "ATTACH.TXT");
  EXPECT_EQ(s.Sent[0].Size, 6u);
  ASSERT_EQ(s.Received.size(), 2u);
  EXPECT_EQ(s.Received[0].Name, "BIG.DAT");
  EXPECT_EQ(s.Received[0].Size, 3000000u);
  EXPECT_EQ(s.Received[1].Name, "FILES");
  // LATER.ZIP has a "sending" line and no "sent:" line, which is what makes a file unsent.
  ASSERT_EQ(s.Unsent.size(), 1u);
  EXPECT_EQ(s.Unsent[0].Name, "LATER.ZIP");
  ASSERT_EQ(s.Partly.size(), 1u);
  EXPECT_EQ(s.Partly[0].Name, "HUGE.ZIP");
  EXPECT_TRUE(s.RequestSent);
  // The request file's 23 bytes count although it is not listed: 6 + 23 + 3,000,000 + 16 =
  // 3,000,045. HUGE.ZIP adds nothing, because no line in this log says how far it got.
  EXPECT_EQ(s.Bytes, 6u + 23 + 3000000 + 16);
}

TEST(SummarizeLog, AnUnsentRequestFileAndAnEmptyLog) {
  CallSummary s = SummarizeLog(
      "+ 23 Dec 23:55:36 [1] sending /p/out/00F00005.REQ as 7268d50a.req (23)\n"
      "? 23 Dec 23:55:44 [1] recv: connection closed by foreign host\n",
      "00F00005.REQ");
  // A "sending" line alone is not enough; RequestSent needs the "sent:" line that confirms the
  // file.
  EXPECT_FALSE(s.RequestSent);
  EXPECT_TRUE(s.Unsent.empty());  // the request file is no file of the user's
  // An empty log must give an empty summary. The assignment also replaces everything left from the
  // first log.
  s = SummarizeLog("", "");
  EXPECT_TRUE(s.Sent.empty() && s.Received.empty() && s.Partly.empty());
  EXPECT_EQ(s.Bytes, 0u);
}

TEST(RequestedNames, FirstWordOfEachLineWithoutThePassword) {
  // Leading blanks are skipped, a word ends at the next blank, so "!secret" and "+1234" fall away,
  // and an empty line gives no entry. The byte 0x1A ends the text: LAST is kept, JUNK and what
  // follows it are not.
  EXPECT_EQ(RequestedNames("FILES\r\nBIGFILE.ZIP !secret\r\n\r\n  *.TXT +1234\r\nLAST\x1AJUNK\r\n"),
            (std::vector<std::string>{"FILES", "BIGFILE.ZIP", "*.TXT", "LAST"}));
  EXPECT_TRUE(RequestedNames("").empty());
}

TEST(SummaryLines, AlignedWithTheUnansweredRequests) {
  CallSummary s = SummarizeLog(kLog, "00F00005.REQ");
  // The name column is as wide as ATTACH.TXT and the size column as wide as 3,000,000. FILES and
  // BIG* are met by files that came in, so only NOSUCH.ZIP gets a line. The rate is 3,000,045
  // bytes in 7.4 s = 405,411 bytes/s, divided by 1024 and rounded to 396 KB/s.
  EXPECT_EQ(SummaryLines(s, {"FILES", "BIG*", "NOSUCH.ZIP"}, true, 7400, kEnglish),
            (std::vector<std::string>{
                "sent      ATTACH.TXT         6 bytes",
                "not sent  LATER.ZIP    123,456 bytes, it goes with the next call",
                "received  BIG.DAT    3,000,000 bytes",
                "received  FILES             16 bytes",
                "partly    HUGE.ZIP   9,000,000 bytes in all, the next call resumes it",
                "no answer NOSUCH.ZIP",
                "total     1 sent, 2 received, 3,000,045 bytes in 7.4 s (396 KB/s)",
            }));
  // A session that broke off says so at its requests.
  std::vector<std::string> broken = SummaryLines(s, {"NOSUCH.ZIP"}, false, 65000, kEnglish);
  // The total is the last line and the request lines stand just before it, hence size() - 2 for
  // the single request.
  EXPECT_EQ(broken[broken.size() - 2], "no answer NOSUCH.ZIP (the session broke off)");
  // From a minute on the duration is given in minutes and seconds: 65,000 ms is 1 min 05 s. The
  // rate is 3,000,045 / 65 = 46,154 bytes/s, or 45 KB/s.
  EXPECT_EQ(broken.back(), "total     1 sent, 2 received, 3,000,045 bytes in 1 min 05 s (45 KB/s)");
}

TEST(SummaryLines, RequestsThatNeverWentOutAreNoUnansweredOnes) {
  // A default CallSummary has RequestSent false, so FILES gets no line: the boss never saw the
  // request. With no bytes moved the total also leaves out the rate.
  EXPECT_EQ(SummaryLines(CallSummary{}, {"FILES"}, false, 3000),
            (std::vector<std::string>{"total     0 sent, 0 received, 0 bytes in 3.0 s"}));
}

TEST(SummaryLines, NamesFromTheBossArePrintable) {
  CallSummary s;
  s.Received.push_back({"evil\x1b[2J.txt", 5});
  // Only the escape byte is looked for, in each line returned; the rest of the name may be shown
  // as it is.
  for (const std::string& l : SummaryLines(s, {}, true, 1000)) EXPECT_EQ(l.find('\x1b'), std::string::npos) << l;
}

// binkd 1.1a's log of a call whose inbound held abcd1234.mo0 and README.TXT
// already (binkd stores the newcomers under other names), with a file whose
// name has a blank and one whose name has a control character (binkd writes
// both as the protocol names them, and stores the second with '_').
const char kStoredUnderOtherNames[] =
    "+ 03 Jan 17:21:22 [3169] call to 2:240/5@fidonet\n"
    "+ 03 Jan 17:21:22 [3169] addr: 2:240/5@fidonet\n"
    "+ 03 Jan 17:21:22 [3169] addr: 2:240/5@othernet\n"
    "+ 03 Jan 17:21:22 [3169] sending /p/out/00F00005.REQ as db27664c.req (14)\n"
    "- 03 Jan 17:21:22 [3169] receiving 0000abcd.pkt (28 byte(s), off 0)\n"
    "+ 03 Jan 17:21:22 [3169] 0000abcd.pkt -> /p/in/0000abcd.pkt\n"
    "+ 03 Jan 17:21:22 [3169] rcvd: 0000abcd.pkt (28, 28.00 CPS, 2:240/5@fidonet)\n"
    "- 03 Jan 17:21:22 [3169] receiving abcd1234.mo0 (24 byte(s), off 0)\n"
    "+ 03 Jan 17:21:22 [3169] error renaming `abcd1234.mo0' to `/p/in/abcd1234.mo0': File exists\n"
    "+ 03 Jan 17:21:22 [3169] abcd1234.mo0 -> /p/in/abcd1230.mo0\n"
    "+ 03 Jan 17:21:22 [3169] rcvd: abcd1234.mo0 (24, 24.00 CPS, 2:240/5@fidonet)\n"
    "- 03 Jan 17:21:22 [3169] receiving README.TXT (25 byte(s), off 0)\n"
    "+ 03 Jan 17:21:22 [3169] error renaming `README.TXT' to `/p/in/README.TXT': File exists\n"
    "+ 03 Jan 17:21:22 [3169] README.TXT -> /p/in/README.TXT.1\n"
    "+ 03 Jan 17:21:22 [3169] rcvd: README.TXT (25, 25.00 CPS, 2:240/5@fidonet)\n"
    "- 03 Jan 17:21:22 [3169] receiving My\\x20File.txt (2 byte(s), off 0)\n"
    "+ 03 Jan 17:21:22 [3169] My\\x20File.txt -> /p/in/My File.txt\n"
    "+ 03 Jan 17:21:22 [3169] rcvd: My\\x20File.txt (2, 2.00 CPS, 2:240/5@fidonet)\n"
    "- 03 Jan 17:21:22 [3169] receiving ctl\\x01.txt (2 byte(s), off 0)\n"
    "+ 03 Jan 17:21:22 [3169] ctl\\x01.txt -> /p/in/ctl_.txt\n"
    "+ 03 Jan 17:21:22 [3169] rcvd: ctl\\x01.txt (2, 2.00 CPS, 2:240/5@fidonet)\n"
    "+ 03 Jan 17:21:22 [3169] sent: /p/out/00F00005.REQ (14, 14.00 CPS, 2:240/5@fidonet)\n"
    "- 03 Jan 17:21:22 [3169] receiving allfiles.txt (16 byte(s), off 0)\n"
    "+ 03 Jan 17:21:22 [3169] allfiles.txt -> /p/in/allfiles.txt\n"
    "+ 03 Jan 17:21:22 [3169] rcvd: allfiles.txt (16, 16.00 CPS, 2:240/5@fidonet)\n"
    "+ 03 Jan 17:21:22 [3169] done (to 2:240/5@fidonet, OK, S/R: 1/6 (14/97 bytes))\n";

// The stored name comes from the "->" line between "receiving" and "rcvd:". SentAs is filled only
// where that name differs from the decoded protocol name, so My\x20File.txt, stored as "My
// File.txt", leaves it empty, while ctl\x01.txt, stored as ctl_.txt, does not.
TEST(SummarizeLog, ReceivedFilesUnderTheNamesBinkdStoredThem) {
  const CallSummary s = SummarizeLog(kStoredUnderOtherNames, "00F00005.REQ");
  struct Want {
    const char* name;
    const char* sentAs;
  } want[] = {
      {"0000abcd.pkt", ""}, {"abcd1230.mo0", "abcd1234.mo0"}, {"README.TXT.1", "README.TXT"},
      {"My File.txt", ""},  {"ctl_.txt", "ctl\x01.txt"},      {"allfiles.txt", ""},
  };
  // This must be an ASSERT: the loop below indexes Received by the size of the table and would run
  // past a shorter list.
  ASSERT_EQ(s.Received.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(s.Received[i].Name, want[i].name);
    EXPECT_EQ(s.Received[i].SentAs, want[i].sentAs) << want[i].name;
  }
  // README.TXT was stored as README.TXT.1, yet the request gets no "no answer" line, so requests
  // are matched against the name the boss used too. The total is 14 bytes of request file and 97
  // bytes received, 111 in all; in 0.1 s that is 1,110 bytes/s, shown as 1 KB/s. The control byte
  // in the SentAs name is printed as '?'.
  EXPECT_EQ(SummaryLines(s, {"README.TXT"}, true, 100, kEnglish),
            (std::vector<std::string>{
                "received  0000abcd.pkt 28 bytes",
                "received  abcd1230.mo0 24 bytes (sent as abcd1234.mo0)",
                "received  README.TXT.1 25 bytes (sent as README.TXT)",
                "received  My File.txt   2 bytes",
                "received  ctl_.txt      2 bytes (sent as ctl?.txt)",
                "received  allfiles.txt 16 bytes",
                "total     0 sent, 6 received, 111 bytes in 0.1 s (1 KB/s)",
            }));
}

// Where a file was stored is taken from "->" lines under '+' or '?', not from those under '-',
// where binkd logs the remote's text.
TEST(SummarizeLog, WhereBinkdPutAFileOnlyFromItsOwnLines) {
  const CallSummary s = SummarizeLog(
      "- 03 Jan 17:21:22 [1] receiving README.TXT (25 byte(s), off 0)\n"
      // The remote's text, under the mark '-', names no place.
      "- 03 Jan 17:21:22 [1] README.TXT -> /p/in/EVIL.EXE\n"
      "+ 03 Jan 17:21:22 [1] rcvd: README.TXT (25, 25.00 CPS, 2:240/5@fidonet)\n"
      "- 03 Jan 17:21:22 [1] receiving NEWS.TXT (5 byte(s), off 0)\n"
      // An overwrite rule of the user's: the file took the place of the old one.
      "? 03 Jan 17:21:22 [1] NEWS.TXT -> /p/in/NEWS.TXT (overwrited)\n"
      "+ 03 Jan 17:21:22 [1] rcvd: NEWS.TXT (5, 5.00 CPS, 2:240/5@fidonet)\n"
      "- 03 Jan 17:21:22 [1] receiving a\\x5cb (3 byte(s), off 0)\n"
      "+ 03 Jan 17:21:22 [1] a\\x5cb -> /p/in dir -> x/a_b\n"
      "+ 03 Jan 17:21:22 [1] rcvd: a\\x5cb (3, 3.00 CPS, 2:240/5@fidonet)\n",
      "");
  ASSERT_EQ(s.Received.size(), 3u);
  // The '-' line offering EVIL.EXE had no effect. Without a "->" line of binkd's own the name from
  // "rcvd:" stands.
  EXPECT_EQ(s.Received[0].Name, "README.TXT");
  EXPECT_EQ(s.Received[0].SentAs, "");
  // The trailing "(overwrited)" belongs to the log line and not to the file name, so it has to be
  // cut off before the path is split.
  EXPECT_EQ(s.Received[1].Name, "NEWS.TXT");
  EXPECT_EQ(s.Received[1].SentAs, "");
  EXPECT_EQ(s.Received[2].Name, "a_b");  // an inbound whose path holds " -> "
  // The logged a\x5cb is decoded before it is compared and kept: 0x5c is the backslash.
  EXPECT_EQ(s.Received[2].SentAs, "a\\b");
}

// An escape is decoded only when it is complete, in the form \xHH or the short \HH; anything else
// keeps its backslash. In \41BC exactly two digits are taken, giving 'A', and the B and C after it
// stay letters although they are hex digits as well.
TEST(NetNameBytes, AsBinkdReadsThem) {
  struct Case {
    const char* logged;
    const char* bytes;
  } cases[] = {
      {"My\\x20File.txt", "My File.txt"},
      {"a\\x5cb", "a\\b"},
      {"ctl\\x01\\x7F.txt", "ctl\x01\x7f.txt"},
      {"\\41BC", "ABC"},  // binkd's short form
      {"\\x4", "\\x4"},   // too short: as it stands
      {"\\xZZ", "\\xZZ"},
      {"end\\", "end\\"},
      {"plain.zip", "plain.zip"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NetNameBytes(c.logged), c.bytes) << c.logged;
}

TEST(SummaryLines, NamesAsTheyAreControlsAsQuestionMarks) {
  const CallSummary s = SummarizeLog(
      "- 03 Jan 17:21:22 [1] receiving Big\\x20File.zip (9000 byte(s), off 0)\n"
      "? 03 Jan 17:21:23 [1] receiving of Big\\x20File.zip interrupted at 4096\n",
      "");
  ASSERT_EQ(s.Partly.size(), 1u);
  // The "interrupted" line carries the escaped name too, and both lines have to lead to the same
  // entry, which holds the decoded one.
  EXPECT_EQ(s.Partly[0].Name, "Big File.zip");
  CallSummary confirmed = s;
  // binkd's note in its directory for partial files names it as the protocol does.
  ConfirmPartly(confirmed, {{"Big\\x20File.zip", 9000, 0, 4096}});
  // The entry survives only if the note's escaped name is decoded before the comparison; compared
  // as written, "Big\x20File.zip" would match nothing and the file would be dropped.
  ASSERT_EQ(confirmed.Partly.size(), 1u);
  // Once the number of bytes held is known, the line tells it; without it, as for HUGE.ZIP in the
  // first log, that part is left out.
  EXPECT_EQ(SummaryLines(confirmed, {}, false, 1000, kEnglish)[0],
            "partly    Big File.zip 9,000 bytes in all, 4,096 of them here, the next call resumes it");
}

// binkd 1.1a's log of a call that asked for FILES and *.TXT: the boss answered
// FILES with allfiles.txt, which *.TXT matches too.
const char kMagicBesideWildcard[] =
    "+ 03 Jan 17:22:36 [3311] call to 2:240/5@fidonet\n"
    "+ 03 Jan 17:22:36 [3311] addr: 2:240/5@fidonet\n"
    "+ 03 Jan 17:22:36 [3311] addr: 2:240/5@othernet\n"
    "+ 03 Jan 17:22:36 [3311] sending /p/out/00F00005.REQ as 9e41f871.req (14)\n"
    "- 03 Jan 17:22:36 [3311] receiving 0000abcd.pkt (28 byte(s), off 0)\n"
    "+ 03 Jan 17:22:36 [3311] 0000abcd.pkt -> /p/in/0000abcd.pkt\n"
    "+ 03 Jan 17:22:36 [3311] rcvd: 0000abcd.pkt (28, 28.00 CPS, 2:240/5@fidonet)\n"
    "- 03 Jan 17:22:36 [3311] receiving abcd1234.mo0 (24 byte(s), off 0)\n"
    "+ 03 Jan 17:22:36 [3311] abcd1234.mo0 -> /p/in/abcd1234.mo0\n"
    "+ 03 Jan 17:22:36 [3311] rcvd: abcd1234.mo0 (24, 24.00 CPS, 2:240/5@fidonet)\n"
    "+ 03 Jan 17:22:36 [3311] sent: /p/out/00F00005.REQ (14, 14.00 CPS, 2:240/5@fidonet)\n"
    "- 03 Jan 17:22:36 [3311] receiving allfiles.txt (16 byte(s), off 0)\n"
    "+ 03 Jan 17:22:36 [3311] allfiles.txt -> /p/in/allfiles.txt\n"
    "+ 03 Jan 17:22:36 [3311] rcvd: allfiles.txt (16, 16.00 CPS, 2:240/5@fidonet)\n"
    "+ 03 Jan 17:22:36 [3311] done (to 2:240/5@fidonet, OK, S/R: 1/3 (14/68 bytes))\n";

TEST(SummaryLines, AMagicNameBesideAWildcardIsAnswered) {
  // The wildcard must not use up allfiles.txt, or FILES would be reported as unanswered although
  // the boss answered it.
  const CallSummary s = SummarizeLog(kMagicBesideWildcard, "00F00005.REQ");
  EXPECT_TRUE(s.RequestSent);
  // The packet and the .mo0 bundle are mail and are not offered as the answer to FILES. The 82
  // bytes are 14 of the request file and 28 + 24 + 16 received; at 820 bytes/s the rate stays
  // below 1 KB and is given in bytes.
  EXPECT_EQ(SummaryLines(s, {"FILES", "*.TXT"}, true, 100, kEnglish),
            (std::vector<std::string>{
                "received  0000abcd.pkt 28 bytes",
                "received  abcd1234.mo0 24 bytes",
                "received  allfiles.txt 16 bytes",
                "answered  FILES        as allfiles.txt",
                "total     0 sent, 3 received, 82 bytes in 0.1 s (820 bytes/s)",
            }));
  // A file that a request names as it is written answers that request, not FILES.
  const std::vector<std::string> named = SummaryLines(s, {"FILES", "ALLFILES.TXT"}, true, 100, kEnglish);
  // Index 3 is the first line after the three received files. ALLFILES.TXT matches allfiles.txt
  // without regard to case and, unlike a wildcard, claims it, so nothing is left for FILES.
  EXPECT_EQ(named[3], "no answer FILES");
  // Mail answers nothing.
  CallSummary mailOnly = s;
  // Removes allfiles.txt, the last file received, and leaves the packet and the bundle.
  mailOnly.Received.pop_back();
  EXPECT_EQ(SummaryLines(mailOnly, {"FILES", "*.TXT"}, true, 100, kEnglish)[2], "no answer FILES");
}

TEST(GroupedNumber, Thousands) {
  EXPECT_EQ(GroupedNumber(0, kEnglish), "0");
  EXPECT_EQ(GroupedNumber(999, kEnglish), "999");
  EXPECT_EQ(GroupedNumber(1000, kEnglish), "1,000");
  EXPECT_EQ(GroupedNumber(3000000, kEnglish), "3,000,000");
  // The largest 64-bit value has 20 digits, so the first group is short: 18, then six groups of
  // three.
  EXPECT_EQ(GroupedNumber(18446744073709551615ull, kEnglish), "18,446,744,073,709,551,615");
  EXPECT_EQ(GroupedNumber(3000000), "3000000");  // no separator: plain digits
  // The first member of the style separates the thousands, the second is the decimal sign and has
  // no part in a whole number.
  EXPECT_EQ(GroupedNumber(3000000, NumberStyle{".", ","}), "3.000.000");
}

// A file taken up where an earlier call left it, as binkd 1.1a logs it: the
// received one after "have ... byte(s)", the sent one with "sending ... from".
const char kResumed[] =
    "+ 25 Dec 11:35:40 [15330] call to 2:240/5@fidonet\n"
    "+ 25 Dec 11:35:40 [15330] sending /p/out/BIG.DAT as BIG.DAT (200000)\n"
    "+ 25 Dec 11:35:40 [15330] have 16384 byte(s) of BIGIN.ZIP\n"
    "- 25 Dec 11:35:40 [15330] receiving BIGIN.ZIP (200000 byte(s), off 16384)\n"
    "+ 25 Dec 11:35:40 [15330] sending BIG.DAT from 12288\n"
    "+ 25 Dec 11:35:44 [15330] BIGIN.ZIP -> /p/in/BIGIN.ZIP\n"
    "+ 25 Dec 11:35:44 [15330] rcvd: BIGIN.ZIP (200000, 50000.00 CPS, 2:240/5@fidonet)\n"
    "+ 25 Dec 11:35:45 [15330] sent: /p/out/BIG.DAT (200000, 40000.00 CPS, 2:240/5@fidonet)\n"
    "- 25 Dec 11:35:45 [15330] receiving HUGE.ZIP (9000000 byte(s), off 1000)\n"
    "? 25 Dec 11:35:46 [15330] recv: connection closed by foreign host\n"
    "+ 25 Dec 11:35:46 [15330] done (to 2:240/5@fidonet, failed, S/R: 1/1 (200000/200000 bytes))\n"
    "? 25 Dec 11:35:46 [15330] receiving of HUGE.ZIP interrupted at 21000\n";

// A resumed file keeps its full size, while only the bytes from its offset on count for this call.
// The offset of a sent file comes from a later "sending ... from" line, which gives the name alone
// and no path.
TEST(SummarizeLog, AResumedFileCountsFromItsOffset) {
  CallSummary s = SummarizeLog(kResumed, "");
  ASSERT_EQ(s.Sent.size(), 1u);
  EXPECT_EQ(s.Sent[0].Offset, 12288u);
  ASSERT_EQ(s.Received.size(), 1u);
  EXPECT_EQ(s.Received[0].Offset, 16384u);
  ASSERT_EQ(s.Partly.size(), 1u);
  // The "interrupted" line stands after "done", so reading has to go on to the end of the log.
  EXPECT_EQ(s.Partly[0].Have, 21000u);
  // That is 187,712 sent, 183,616 received and 20,000 of the broken-off file, 391,328 together.
  // HUGE.ZIP was taken up at 1,000 and stopped at 21,000, so only the difference moved in this
  // call.
  EXPECT_EQ(s.Bytes, (200000u - 12288) + (200000 - 16384) + (21000 - 1000));
  // The size column shows full sizes, and the part moved now follows as text, only for resumed
  // files. The rate is 391,328 / 4 = 97,832 bytes/s, rounded to 96 KB/s.
  EXPECT_EQ(SummaryLines(s, {}, false, 4000, kEnglish),
            (std::vector<std::string>{
                "sent      BIG.DAT     200,000 bytes, 187,712 of them now (resumed at 12,288)",
                "received  BIGIN.ZIP   200,000 bytes, 183,616 of them now (resumed at 16,384)",
                "partly    HUGE.ZIP  9,000,000 bytes in all, 21,000 of them here, the next call resumes it",
                "total     1 sent, 1 received, 391,328 bytes in 4.0 s (96 KB/s)",
            }));
}

TEST(SummarizeLog, FilesInFlightAndNamesAgain) {
  // binkd sends on before the boss confirms; a path may be listed twice, a
  // file begun again (after Y it is the later one), and one left for later.
  CallSummary s = SummarizeLog(
      "+ 1 [7] sending /p/out/A as A (10)\n"
      "+ 1 [7] sending /p/out/B as B (20)\n"
      "+ 1 [7] sending /p/out/A as A (10)\n"
      "+ 1 [7] sending A from 4\n"
      "- 1 [7] receiving X (100 byte(s), off 0)\n"
      "- 1 [7] receiving Y (50 byte(s), off 0)\n"
      "- 1 [7] receiving X (100 byte(s), off 30)\n"
      "+ 1 [7] sent: /p/out/B (20, 20.00 CPS, 2:240/5@fidonet)\n"
      "+ 1 [7] sent: /p/out/A (10, 10.00 CPS, 2:240/5@fidonet)\n"
      "- 1 [7] receiving Z (7 byte(s), off 0)\n"
      "+ 1 [7] skipping Z (7 byte(s), 2:240/5@fidonet)\n"
      "- 1 [7] receiving V (5 byte(s), off 2)\n"
      "+ 1 [7] rcvd: V (5, 5.00 CPS, 2:240/5@fidonet)\n"
      "? 1 [7] receiving of Y interrupted at 20\n",
      "");
  // Sent follows the order of the confirmations, B before A, and not the order in which the files
  // were begun.
  ASSERT_EQ(s.Sent.size(), 2u);
  EXPECT_EQ(s.Sent[0].Name, "B");
  EXPECT_EQ(s.Sent[0].Offset, 0u);
  EXPECT_EQ(s.Sent[1].Name, "A");
  EXPECT_EQ(s.Sent[1].Offset, 4u);
  // A was listed twice and confirmed once: one "sent:" line settles one entry and the other
  // remains. The line "sending A from 4" reached both, as the offsets show.
  ASSERT_EQ(s.Unsent.size(), 1u);
  EXPECT_EQ(s.Unsent[0].Name, "A");
  EXPECT_EQ(s.Unsent[0].Offset, 4u);
  // V is the only file received. It has no "->" line and counts all the same; Z was skipped and
  // ends up neither here nor among the partly received.
  ASSERT_EQ(s.Received.size(), 1u);
  EXPECT_EQ(s.Received[0].Offset, 2u);
  // X was begun twice but is listed once, after Y and with the offset of its second start, 30. No
  // line says how far it got, so Have stays 0.
  ASSERT_EQ(s.Partly.size(), 2u);
  EXPECT_EQ(s.Partly[0].Name, "Y");
  EXPECT_EQ(s.Partly[0].Have, 20u);
  EXPECT_EQ(s.Partly[1].Name, "X");
  EXPECT_EQ(s.Partly[1].Offset, 30u);
  EXPECT_EQ(s.Partly[1].Have, 0u);
  // B gives 20, A 10 - 4 = 6, V 5 - 2 = 3 and Y 20. X adds nothing while Have is unknown; taking
  // its offset from that 0 would wrap around in unsigned arithmetic.
  EXPECT_EQ(s.Bytes, 20u + 6 + 3 + 20);
}

TEST(SummarizeLog, TheRemotesTextsCountForNothing) {
  // binkd logs the boss's M_NUL texts under '-': a boss that sends binkd's
  // own words gets no file listed and no bytes counted.
  CallSummary s = SummarizeLog(
      "+ 1 [7] call to 2:240/5@fidonet\n"
      "- 1 [7] rcvd: FAKE.ZIP (123456, 1000.00 CPS, 2:240/5@fidonet)\n"
      "- 1 [7] sent: /p/out/00F00005.REQ (23, 23.00 CPS, 2:240/5@fidonet)\n"
      "- 1 [7] sending /p/out/X.ZIP as X.ZIP (5)\n"
      "- 1 [7] done (to 2:240/5@fidonet, OK, S/R: 0/1 (0/123456 bytes))\n"
      "? 1 [7] rerror: something broke\n",
      "00F00005.REQ");
  // The line read as "rcvd:" is accepted under '+' only; this one differs from a real one just in
  // its mark.
  EXPECT_TRUE(s.Received.empty());
  EXPECT_TRUE(s.Sent.empty());
  EXPECT_TRUE(s.Unsent.empty());
  // The name matches the request file exactly, so the mark alone keeps the request from being
  // taken as delivered.
  EXPECT_FALSE(s.RequestSent);
  EXPECT_EQ(s.Bytes, 0u);
}

TEST(ConfirmPartly, OnlyFilesThatBinkdHoldsInPart) {
  std::string name;
  unsigned long long size = 0;
  // A note holds the name, the size and further fields, separated by blanks; only the first two
  // are returned.
  ASSERT_TRUE(ParsePartialNote("BIGIN.ZIP 200000 1798198614 2:240/5@fidonet\n", name, size));
  EXPECT_EQ(name, "BIGIN.ZIP");
  EXPECT_EQ(size, 200000u);
  EXPECT_FALSE(ParsePartialNote("", name, size));
  // The leading blank makes the name empty, and a note without a name is refused.
  EXPECT_FALSE(ParsePartialNote(" 5 1 2:240/5", name, size));
  // The size has to be digits throughout; 5x is refused instead of being read as 5.
  EXPECT_FALSE(ParsePartialNote("X 5x 1", name, size));

  // Two files begun: one broken off after binkd's own note of the bytes, one
  // ended by a signal (no note), and a "receiving" line that the boss sent.
  CallSummary s = SummarizeLog(
      "- 1 [7] receiving HUGE.ZIP (9000000 byte(s), off 1000)\n"
      "- 1 [7] receiving BIG.DAT (3000000 byte(s), off 0)\n"
      "- 1 [7] receiving FAKE.ZIP (123456 byte(s), off 0)\n"
      "? 1 [7] receiving of HUGE.ZIP interrupted at 21000\n",
      "");
  // The log alone cannot tell FAKE.ZIP from the others, because binkd logs its own "receiving"
  // lines under '-' as well. That is why the list is checked against the notes afterwards.
  EXPECT_EQ(s.Partly.size(), 3u);
  EXPECT_EQ(s.Bytes, 20000u);
  ConfirmPartly(s, {{"HUGE.ZIP", 9000000, 0, 21000}, {"BIG.DAT", 3000000, 0, 65536}, {"OTHER.ZIP", 5, 0, 1}});
  // FAKE.ZIP has no note and is dropped. OTHER.ZIP has a note but was not begun in this log, so it
  // is not added: the notes confirm entries and create none.
  ASSERT_EQ(s.Partly.size(), 2u);
  EXPECT_EQ(s.Partly[0].Name, "HUGE.ZIP");
  EXPECT_EQ(s.Partly[0].Have, 21000u);
  EXPECT_EQ(s.Partly[1].Name, "BIG.DAT");
  EXPECT_EQ(s.Partly[1].Have, 65536u);
  // BIG.DAT had no count in the log and now adds 65,536 bytes from its offset 0. The 20,000 of
  // HUGE.ZIP were counted before and must not be added again, which gives 85,536.
  EXPECT_EQ(s.Bytes, 20000u + 65536);
}

TEST(SummaryLines, MagicNamesAnsweredUnderAnotherName) {
  CallSummary s;
  // Set by hand because no log is read here; with it false SummaryLines would leave out the lines
  // about requests.
  s.RequestSent = true;
  s.Received = {{"allfiles.txt", 100}, {"0000abcd.pkt", 28}, {"abcd1234.mo0", 24}, {"NODELIST.Z01", 50}};
  // NODELIST.* is met by NODELIST.Z01, which leaves allfiles.txt for FILES. The total says 0 bytes
  // because it prints the Bytes member, which is unset here, and does not add up the listed sizes.
  EXPECT_EQ(SummaryLines(s, {"FILES", "NODELIST.*", "MISSING.ZIP"}, true, 1000),
            (std::vector<std::string>{
                "received  allfiles.txt 100 bytes",
                "received  0000abcd.pkt  28 bytes",
                "received  abcd1234.mo0  24 bytes",
                "received  NODELIST.Z01  50 bytes",
                "answered  FILES        as allfiles.txt",
                "no answer MISSING.ZIP",
                "total     0 sent, 4 received, 0 bytes in 1.0 s",
            }));
  // Without another file (mail answers nothing) a magic name got no answer.
  s.Received = {{"0000abcd.pkt", 28}};
  EXPECT_EQ(SummaryLines(s, {"FILES"}, true, 1000)[1], "no answer FILES");
}

// Mail is what ruvane's sorting leaves in the inbound: a bundle whose
// extension ends in a letter only when the box says ExtFidoFNames=J; without
// it such a file is no mail and answers a magic name.
TEST(SummaryLines, MailAsTheBoxNamesIt) {
  CallSummary s;
  s.RequestSent = true;
  s.Received = {{"0000abcd.pkt", 28}, {"abcd1234.fra", 24}};
  const std::vector<std::string> digitsOnly = SummaryLines(s, {"FILES"}, true, 1000);
  EXPECT_EQ(digitsOnly[2], "answered  FILES        as abcd1234.fra");
  // The last argument widens what counts as mail to bundles whose extension ends in a letter. The
  // .fra file then no longer answers FILES; the empty braces before it merely keep the default
  // number style.
  const std::vector<std::string> anyThird = SummaryLines(s, {"FILES"}, true, 1000, {}, true);
  EXPECT_EQ(anyThird[2], "no answer FILES");
}

// The style's decimal sign has to reach the duration and the rate as well as the sizes. 52,428,800
// bytes in 0.8 s are 65,536,000 bytes/s, and divided by 1,048,576 that is 62.5 MB/s.
TEST(SummaryLines, OneNumberStyleAndTrueRates) {
  CallSummary s;
  s.Received = {{"BIG50.ZIP", 52428800, 0}};
  s.Bytes = 52428800;
  struct Case {
    NumberStyle style;
    const char* total;
  } cases[] = {
      {NumberStyle{}, "total     0 sent, 1 received, 52428800 bytes in 0.8 s (62.5 MB/s)"},
      {NumberStyle{",", "."}, "total     0 sent, 1 received, 52,428,800 bytes in 0.8 s (62.5 MB/s)"},
      {NumberStyle{".", ","}, "total     0 sent, 1 received, 52.428.800 bytes in 0,8 s (62,5 MB/s)"},
      // A separator of more than one byte (U+202F) keeps the columns.
      {NumberStyle{"\xE2\x80\xAF", ","},
       "total     0 sent, 1 received, 52\xE2\x80\xAF"
       "428\xE2\x80\xAF"
       "800 bytes in 0,8 s (62,5 MB/s)"},
  };
  for (const Case& c : cases) EXPECT_EQ(SummaryLines(s, {}, true, 800, c.style).back(), c.total);
  // The members are set by position: Sent, Received, two empty lists, RequestSent, then Bytes,
  // here 5 + 1,234,567. A new member placed among them would shift these values.
  std::vector<std::string> lines = SummaryLines(CallSummary{{{"A", 5}}, {{"B", 1234567}}, {}, {}, false, 1234572}, {},
                                                true, 1000, NumberStyle{"\xE2\x80\xAF", ","});
  EXPECT_EQ(lines[0], "sent      A         5 bytes");
  // U+202F takes three bytes but one column, so padding by byte count would misalign the lines.
  // The expected width is therefore taken from the same line written with commas.
  EXPECT_EQ(DisplayWidth(lines[1]), DisplayWidth("received  B 1,234,567 bytes"));
}

TEST(SummaryLines, NumbersAtTheTopOfTheRange) {
  // Log sizes near 10^16 and beyond: the rate is computed without overflow.
  CallSummary s;
  // The largest value in one millisecond: the duration is shown as 0.0 s, but the rate is worked
  // out from the milliseconds and still appears.
  s.Bytes = 18446744073709551615ull;
  EXPECT_EQ(SummaryLines(s, {}, true, 1, kEnglish).back(),
            "total     0 sent, 0 received, 18,446,744,073,709,551,615 bytes in 0.0 s (17,592,186,044,416.0 MB/s)");
  s.Bytes = 10000000000000000ull;
  // The rate is about 3.33 * 10^18 bytes/s, which fits in 64 bits, while ten times as much, for
  // the digit after the point, would not.
  EXPECT_EQ(SummaryLines(s, {}, true, 3, kEnglish).back(),
            "total     0 sent, 0 received, 10,000,000,000,000,000 bytes in 0.0 s (3,178,914,388,020.8 MB/s)");
  // The true rate would be a thousand times the largest value, so the result stops at that value
  // instead of wrapping around.
  EXPECT_EQ(BytesPerSecond(18446744073709551615ull, 1), 18446744073709551615ull);
  EXPECT_EQ(BytesPerSecond(18446744073709551615ull, 1000), 18446744073709551615ull);
  // Over two seconds the result is exact and rounded down: half of the odd largest value loses its
  // .5.
  EXPECT_EQ(BytesPerSecond(18446744073709551615ull, 2000), 9223372036854775807ull);
  EXPECT_EQ(BytesPerSecond(3000045, 7400), 405411u);
  // A duration of zero gives the rate 0 and must not lead to a division by zero.
  EXPECT_EQ(BytesPerSecond(5, 0), 0u);
}

}  // namespace
}  // namespace btbinkd
