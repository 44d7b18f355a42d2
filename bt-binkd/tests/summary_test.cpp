// The overview after a call, read from binkd's log, and the requests it checks.

#include <gtest/gtest.h>

#include "summary.h"

namespace btbinkd {
namespace {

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

// The second argument names the request file. Its "sent:" line sets RequestSent instead of adding
// an entry to Sent, so two finished uploads in the log leave one listed file.
TEST(SummarizeLog, WhatWentOutAndCameIn) {
  CallSummary s = SummarizeLog(kLog, "00F00005.REQ");
  ASSERT_EQ(s.Sent.size(), 1u);
  EXPECT_EQ(s.Sent[0].Name, "ATTACH.TXT");
  EXPECT_EQ(s.Sent[0].Size, 6u);
  ASSERT_EQ(s.Received.size(), 2u);
  EXPECT_EQ(s.Received[0].Name, "BIG.DAT");
  EXPECT_EQ(s.Received[0].Size, 3000000u);
  EXPECT_EQ(s.Received[1].Name, "FILES");
  // LATER.ZIP has a "sending" line but no "sent:" line after it, which is what makes a file
  // unsent.
  ASSERT_EQ(s.Unsent.size(), 1u);
  EXPECT_EQ(s.Unsent[0].Name, "LATER.ZIP");
  // HUGE.ZIP was announced by "receiving" and never confirmed by "rcvd:". Its announced 9000000
  // bytes stay out of Bytes.
  ASSERT_EQ(s.Partly.size(), 1u);
  EXPECT_EQ(s.Partly[0].Name, "HUGE.ZIP");
  EXPECT_TRUE(s.RequestSent);
  // The 23 bytes of the request file count here although Sent leaves it out: 6 + 23 + 3000000 + 16
  // = 3000045.
  EXPECT_EQ(s.Bytes, 6u + 23 + 3000000 + 16);
}

TEST(SummarizeLog, AnUnsentRequestFileAndAnEmptyLog) {
  CallSummary s = SummarizeLog(
      "+ 23 Dec 23:55:36 [1] sending /p/out/00F00005.REQ as 7268d50a.req (23)\n"
      "? 23 Dec 23:55:44 [1] recv: connection closed by foreign host\n",
      "00F00005.REQ");
  EXPECT_FALSE(s.RequestSent);
  EXPECT_TRUE(s.Unsent.empty());  // the request file is no file of the user's
  s = SummarizeLog("", "");
  EXPECT_TRUE(s.Sent.empty() && s.Received.empty() && s.Partly.empty());
  EXPECT_EQ(s.Bytes, 0u);
}

TEST(RequestedNames, FirstWordOfEachLineWithoutThePassword) {
  // A blank line gives no name, leading blanks are skipped, and what follows the name after a
  // blank ("!secret", "+1234") is dropped. The 0x1A byte, the DOS end-of-file mark, cuts LAST off
  // from JUNK.
  EXPECT_EQ(RequestedNames("FILES\r\nBIGFILE.ZIP !secret\r\n\r\n  *.TXT +1234\r\nLAST\x1AJUNK\r\n"),
            (std::vector<std::string>{"FILES", "BIGFILE.ZIP", "*.TXT", "LAST"}));
  EXPECT_TRUE(RequestedNames("").empty());
}

TEST(RequestMatches, WildcardsWithoutRegardToCase) {
  // The pattern has to cover the whole name, so FILES does not match FILES.ZIP. A "*" may stand
  // for nothing, but each "?" needs a character: in NODE12.Z01 the four take "12.Z", and the "."
  // then meets "0".
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"FILES", "files", true},   {"FILES", "FILES.ZIP", false}, {"*.ZIP", "nodelist.zip", true},
      {"*.ZIP", "nodelist.arj", false}, {"NODE????.*", "NODE1234.Z01", true}, {"NODE????.*", "NODE12.Z01", false},
      {"*", "", true},            {"a*b*c", "aXbYbZc", true},    {"a*b*c", "aXbYbZ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(RequestMatches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(SummaryLines, AlignedWithTheUnansweredRequests) {
  CallSummary s = SummarizeLog(kLog, "00F00005.REQ");
  // FILES and BIG* are answered by received files, which leaves only NOSUCH.ZIP. Names are padded
  // to the longest and sizes set flush right. The rate is 3000045 bytes / 7.4 s / 1024, about 396
  // KB/s.
  EXPECT_EQ(SummaryLines(s, {"FILES", "BIG*", "NOSUCH.ZIP"}, true, 7400),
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
  std::vector<std::string> broken = SummaryLines(s, {"NOSUCH.ZIP"}, false, 65000);
  // The total comes last, so the request without an answer is the line before it.
  EXPECT_EQ(broken[broken.size() - 2], "no answer NOSUCH.ZIP (the session broke off)");
  // 65000 ms are 1 min 05 s, with the seconds in two digits; 3000045 / 65 / 1024 gives about 45
  // KB/s.
  EXPECT_EQ(broken.back(), "total     1 sent, 2 received, 3,000,045 bytes in 1 min 05 s (45 KB/s)");
}

TEST(SummaryLines, RequestsThatNeverWentOutAreNoUnansweredOnes) {
  // With no request sent, a missing answer means nothing, so FILES gets no line. With 0 bytes the
  // total also leaves out the rate.
  EXPECT_EQ(SummaryLines(CallSummary{}, {"FILES"}, false, 3000),
            (std::vector<std::string>{"total     0 sent, 0 received, 0 bytes in 3.0 s"}));
}

TEST(SummaryLines, NamesFromTheBossArePrintable) {
  CallSummary s;
  // Sent raw to a terminal, ESC [2J would clear the screen.
  s.Received.push_back({"evil\x1b[2J.txt", 5});
  for (const std::string& l : SummaryLines(s, {}, true, 1000)) EXPECT_EQ(l.find('\x1b'), std::string::npos) << l;
}

TEST(GroupedNumber, Thousands) {
  EXPECT_EQ(GroupedNumber(0), "0");
  EXPECT_EQ(GroupedNumber(999), "999");
  EXPECT_EQ(GroupedNumber(1000), "1,000");
  EXPECT_EQ(GroupedNumber(3000000), "3,000,000");
  // The largest 64-bit value: 20 digits, so the first group holds only two.
  EXPECT_EQ(GroupedNumber(18446744073709551615ull), "18,446,744,073,709,551,615");
}

}  // namespace
}  // namespace btbinkd
