// The dialling loop, seen from outside: the built program with the stand-in
// mailer, keys fed through standard input.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "driver/netcall_site.h"

namespace driver_tests {
namespace {

TEST(Netcall, FlowFileNeverRemovedUsesEveryAttempt) {
  Site s;
  s.box["REDIALMAX"] = "3";
  s.box["REDIALWAIT"] = "1";
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  // The number is padded to three places, so a wait of one second shows as "  1"; kWaitEnd comes
  // once per countdown, not once per line.
  std::string oneWait = WaitLine("  1") + kWaitEnd;
  EXPECT_EQ(NetcallPart(r.out), kStartLine + ResultLine("0/0") + oneWait + ResultLine("0/0") + oneWait +
                                    ResultLine("0/0") + NotSent(3) + SortingLine(s.files));
  EXPECT_EQ(s.Attempts(), 3);
  EXPECT_TRUE(Exists(s.Flow())) << "the flow file stays when the attempts are used up";
}

// A mailer's busy flags are the locks of its sessions: never sent, never
// deleted, whatever their case; the mail beside them goes out.
TEST(Netcall, BusyFlagsStayOutOfTheFlowFile) {
  Site s;
  s.box["REDIALMAX"] = "1";
  const std::vector<std::string> flags = {"00F00005.BSY", "00F00005.CSY", "00010002.bsy", "x.Csy"};
  // Near misses of a busy flag: "BSY" has no dot, and "A.BSY1" has one character too many. Both
  // must be sent like ordinary mail, which makes the expected count five out of nine files.
  const std::vector<std::string> sent = {"00F00005.PKT", "0000FFFF.MO0", "BSY", "A.BSY1", "00F00005.HLO"};
  for (const auto& f : flags) WriteFile(s.out + "/" + f, "123\n");
  for (const auto& f : sent) WriteFile(s.out + "/" + f, f);
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_NE(r.out.find("Erzeuge CLO-File ....... 5 Datei(en)\n"), std::string::npos) << r.out;
  std::vector<std::string> lines = CrLfLines(ReadFile(s.Flow()));
  // The flow file lists names in whatever order the directory yields them, so both sides are
  // sorted before they are compared.
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (const auto& f : sent) expected.push_back("^" + s.out + "/" + f);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  // Unchanged content shows that the flags were neither deleted nor rewritten.
  for (const auto& f : flags) EXPECT_EQ(ReadFile(s.out + "/" + f), "123\n") << f;
}

// The flow file's disappearance is what counts as sent. Five attempts and a wait of three seconds
// are allowed, yet one run must be enough, with no countdown before the verdict.
TEST(Netcall, FlowFileRemovedByTheFirstRunEndsTheCalling) {
  Site s;
  s.box["REDIALMAX"] = "5";
  s.box["REDIALWAIT"] = "3";
  s.env["STANDIN_REMOVE_FLOW"] = "1";
  s.env["STANDIN_FLOW"] = s.Flow();
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(NetcallPart(r.out), kStartLine + ResultLine("0/0") + kSent + SortingLine(s.files));
  EXPECT_EQ(s.Attempts(), 1);
}

// Program and mailer write to the same output. If the program still held its start line in a
// buffer when the mailer began, "mailer speaking" would come out ahead of it and the comparison
// would fail.
TEST(Netcall, EverythingWrittenIsVisibleBeforeTheMailerWrites) {
  Site s;
  s.box["REDIALMAX"] = "1";
  s.env["STANDIN_SAY"] = "mailer speaking";
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(NetcallPart(r.out), kStartLine + "mailer speaking\n" + ResultLine("0/0") +
                                    NotSent(1) + SortingLine(s.files));
}

TEST(Netcall, FlowFileRemovedOnTheSecondRun) {
  Site s;
  s.box["REDIALMAX"] = "5";
  s.box["REDIALWAIT"] = "1";
  // The value is the run in which the file goes: the first run leaves it, so a countdown and a
  // second run follow.
  s.env["STANDIN_REMOVE_FLOW"] = "2";  // through the Hold line of the configuration
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(NetcallPart(r.out), kStartLine + ResultLine("0/0") + WaitLine("  1") + kWaitEnd +
                                    ResultLine("0/0") + kSent + SortingLine(s.files));
  EXPECT_EQ(s.Attempts(), 2);
}

// RedialMax against the attempt counter, and RedialWait read as a signed number.
struct LoopCase {
  // Becomes part of the test's name, so it must be unique in the list and consist of letters,
  // digits and underscores, as GoogleTest demands.
  const char* name;
  // Kept as text, like redialWait, because it goes into the box file exactly as it stands here.
  const char* redialMax;
  const char* redialWait;
  // Equal to redialMax except for "0", which still gives one attempt.
  int attempts;
  const char* wait3;  // the one countdown line between attempts; "" for none
};

class NetcallLoop : public ::testing::TestWithParam<LoopCase> {};

// Builds the expected output from the case: a result line per attempt, the separator between two
// attempts, then the verdict and the sorting line. For two attempts with wait3 "  1" that is
// result, countdown, result, NotSent(2).
TEST_P(NetcallLoop, AttemptsAndCountdowns) {
  const LoopCase& c = GetParam();
  Site s;
  s.box["REDIALMAX"] = c.redialMax;
  s.box["REDIALWAIT"] = c.redialWait;
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  // No countdown does not mean no output: a skipped wait still leaves two line ends between the
  // attempts. With a single attempt this value goes unused.
  std::string between = std::string(c.wait3).empty() ? kNoWait : WaitLine(c.wait3) + kWaitEnd;
  std::string expected = kStartLine;
  for (int i = 0; i < c.attempts; ++i) {
    expected += ResultLine("0/0");
    if (i + 1 < c.attempts) expected += between;
  }
  expected += NotSent(c.attempts) + SortingLine(s.files);
  EXPECT_EQ(NetcallPart(r.out), expected);
  EXPECT_EQ(s.Attempts(), c.attempts);
}

// As signed 16-bit numbers, 32768 is -32768 and 65535 is -1. Both must act like a wait of zero;
// read as unsigned they would hold the program for hours and run into the time limit of Start.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetcallLoop,
    ::testing::Values(LoopCase{"RedialMaxZero", "0", "1", 1, ""},
                      LoopCase{"RedialMaxOne", "1", "1", 1, ""},
                      LoopCase{"RedialMaxTwo", "2", "1", 2, "  1"},
                      LoopCase{"RedialWaitZero", "3", "0", 3, ""},
                      LoopCase{"RedialWait32768", "3", "32768", 3, ""},
                      LoopCase{"RedialWait65535", "2", "65535", 2, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Into a pipe or a file the pause is one line; it still lasts its seconds.
TEST(Netcall, CountdownIntoAPipeIsOneLinePerWait) {
  Site s;
  s.box["REDIALMAX"] = "2";
  s.box["REDIALWAIT"] = "2";
  const auto start = std::chrono::steady_clock::now();
  RunResult r = s.Start();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(NetcallPart(r.out), kStartLine + ResultLine("0/0") + WaitLine("  2") + kWaitEnd + ResultLine("0/0") +
                                    NotSent(2) + SortingLine(s.files));
  EXPECT_GE(took, std::chrono::milliseconds(1900));
}

// The second number is the exit status or the signal number (KILL 9, TERM 15, SEGV 11); the first
// tells the kind of end: 0 for a normal exit, 3 for KILL and TERM, 2 for SEGV. A status of 0 does
// not count as sent and a crash does not stop the dialling, so both attempts are made in each
// case.
TEST(NetcallMailer, ResultCodesAreShownAndDecideNothing) {
  struct Case {
    const char* knob;
    const char* value;
    const char* codes;
  };
  for (const Case& c : {Case{"STANDIN_EXIT", "0", "0/0"}, Case{"STANDIN_EXIT", "3", "0/3"},
                        Case{"STANDIN_EXIT", "255", "0/255"}, Case{"STANDIN_SIGNAL", "KILL", "3/9"},
                        Case{"STANDIN_SIGNAL", "TERM", "3/15"}, Case{"STANDIN_SIGNAL", "SEGV", "2/11"}}) {
    SCOPED_TRACE(std::string(c.knob) + "=" + c.value);
    Site s;
    s.box["REDIALMAX"] = "2";
    s.box["REDIALWAIT"] = "0";
    s.env[c.knob] = c.value;
    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(NetcallPart(r.out),
              kStartLine + ResultLine(c.codes) + kNoWait + ResultLine(c.codes) + NotSent(2) + SortingLine(s.files));
    EXPECT_EQ(s.Attempts(), 2);
  }
}

TEST(NetcallMailer, StartedByBareNameFromItsDirectoryWithTheConfigPath) {
  Site s;
  s.box["REDIALMAX"] = "1";
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(s.Record(1, "args"), "mail\nconfig\n" + s.home + "/RUVANE.TMP\n");
  EXPECT_EQ(s.Record(1, "cwd"), Canonical(s.bt) + "\n");
}

// The mailer learns the box's ExtFidoFNames, whatever the environment that
// ruvane was started in says, so that it counts as mail what the sorting
// leaves in the inbound.
TEST(NetcallMailer, LearnsWhichBundleNamesAreMail) {
  const struct {
    const char* box;  // ExtFidoFNames in the box file, "" for no such line
    const char* seen;
  } cases[] = {{"J", "J\n"}, {"j", "J\n"}, {"N", "N\n"}, {"", "N\n"}};
  for (const auto& c : cases) {
    Site s;
    s.box["REDIALMAX"] = "1";
    if (*c.box != '\0') s.box["ExtFidoFNames"] = c.box;
    s.env["RUVANE_EXTFIDOFNAMES"] = *c.box == '\0' ? "J" : "x";
    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(s.Record(1, "env"), c.seen) << c.box;
  }
}

// A mailer that cannot be started ends the program; nothing is sorted. One line
// on standard error says what is wrong with the file.
TEST(NetcallMailer, CannotBeStartedIsFatal) {
  struct Case {
    const char* name;
    std::string content;  // unused for the link
    int mode;
    int failingAttempt;
    std::string why;      // after the file's path
  };
  // The first attempt runs this script and ends with 0; the file is gone by the second. That
  // covers a start that fails in the middle of the dialling, after one that worked.
  const std::string removesItself = "#!/bin/sh\nrm -f \"$(dirname \"$0\")/BT32.EXE\" \"$0\"\nexit 0\n";
  // Each case must get its own explanation on standard error. For the missing interpreter the
  // message names the path alone, without the "-e" after it. The literal "\x7f" "ELF" is split
  // because a hex escape takes in as many hex digits as follow, and the E would be one of them.
  const Case cases[] = {
      {"not executable", StandinScript(), 0644, 1, " may not be executed; allow it with chmod +x"},
      {"no program", std::string("\x01\x02garbage\n"), 0755, 1,
       " is not a program (neither an executable nor a script that begins with #!)"},
      {"no interpreter", "#!/no/such/shell -e\nexit 0\n", 0755, 1,
       " is a script for /no/such/shell, which does not exist"},
      {"foreign program", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(200, '\xff'), 0755, 1,
       " is a program that this system cannot run (built for another machine, or its loader is missing)"},
      {"link to nowhere", "", 0, 1, " is a symbolic link to /no/such/bt-binkd, which does not exist"},
      {"gone after the first run", removesItself, 0755, 2, " does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site s;
    s.box["REDIALMAX"] = "3";
    s.box["REDIALWAIT"] = "0";
    const std::string mailer = s.bt + "/BT32.EXE";
    // The Site constructor has already put a working mailer here; symlink() fails when the name is
    // taken.
    std::remove(mailer.c_str());
    if (std::string(c.name) == "link to nowhere") {
      ASSERT_EQ(symlink("/no/such/bt-binkd", mailer.c_str()), 0);
    } else {
      WriteFile(mailer, c.content, c.mode);
    }
    // A received file as a witness: it must still be in the inbound at the end, because the fatal
    // error comes before the sorting.
    WriteFile(s.in + "/FILE.ZIP", "x");
    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    std::string expected = kStartLine;
    // Only the self-removing script gets through a first attempt, so its result line and the
    // separator for REDIALWAIT=0 come before the error.
    if (c.failingAttempt == 2) expected += ResultLine("0/0") + kNoWait;
    expected += "\nFataler Fehler: BinkleyTerm konnte nicht ausgef\x81hrt werden. <Taste>\n";
    EXPECT_EQ(NetcallPart(r.out), expected);
    // Just the directory is resolved, not the file name, so in the link case the message names the
    // link itself and mentions its target afterwards.
    EXPECT_EQ(r.err, "ruvane: " + Canonical(s.bt) + "/BT32.EXE" + c.why + "\n");
    EXPECT_TRUE(Exists(s.in + "/FILE.ZIP"));
  }
}

// A program directory whose path holds blanks or quotes: the mailer's third
// argument is still the whole path of the configuration.
TEST(NetcallMailer, ProgramDirectoryWithBlanksIsOneWord) {
  // Two blanks in a row and a blank at the end would be lost if the path were split and joined
  // again; quotes and a tab would be lost to a parser that gives them a meaning.
  for (const char* name : {"my fido", "two  blanks ", "a \"quoted\" one", "tab\there"}) {
    SCOPED_TRACE(name);
    Site s;
    s.box["REDIALMAX"] = "1";
    // Must be set before Start, which passes this path on as RUVANE_HOME.
    s.home = s.tmp / name;
    MakeDir(s.home);
    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(s.Record(1, "args"), "mail\nconfig\n" + s.home + "/RUVANE.TMP\n");
    EXPECT_EQ(CrLfLines(s.Record(1, "cfg")).size(), 15u);
  }
}

// A program directory and a BinkleyTerm directory whose names are no ASCII, on a
// UTF-8 locale: the mailer gets the configuration's path in the host's bytes (a
// name that converts to CP850 as UTF-8 again, one that does not with its own
// bytes), starts in its directory, and finds the file there.
TEST(NetcallMailer, ProgramDirectoryOutsideAsciiInTheHostsForm) {
  // In order: a name that code page 850 can hold, one that it cannot, a byte that is not valid
  // UTF-8, and a mix in which "ü" has a place in code page 850 but the euro sign has none.
  const char* const names[] = {"M\xC3\xBCller", "\xD0\xBF\xD1\x83\xD0\xBD\xD0\xBA\xD1\x82",
                               "raw\x81", "J\xC3\xBCrgen \xE2\x82\xAC"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Site s;
    s.box["REDIALMAX"] = "1";
    s.env["LC_ALL"] = "C.UTF-8";
    s.home = s.tmp / name;
    MakeDir(s.home);
    const std::string bt = s.tmp / (std::string(name) + "-bt");
    MakeDir(bt);
    WriteFile(bt + "/BT32.EXE", StandinScript(), 0755);
    // The constructor copied the old directory into args, so changing s.bt would not reach the
    // command line.
    s.args[2] = bt;
    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(s.Record(1, "args"), "mail\nconfig\n" + s.home + "/RUVANE.TMP\n");
    EXPECT_EQ(s.Record(1, "cwd"), Canonical(bt) + "\n");
    EXPECT_EQ(CrLfLines(s.Record(1, "cfg")).size(), 15u);
  }
}

// Pins the whole configuration, order included. The address joins BOXNAME and POINTNAME ("2:240/5"
// and "7" give "2:240/5.7"), and the tries are padded to four digits.
TEST(NetcallConfig, RecordedLinesForOneAddress) {
  Site s;
  s.box["REDIALMAX"] = "3";
  s.box["REDIALWAIT"] = "5";
  // Ends the dialling after one run, so the five-second wait set above is not spent.
  s.env["STANDIN_REMOVE_FLOW"] = "1";
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  std::vector<std::string> expected = {"Address 2:240/5.7",
                                       "BossPhone 111",
                                       "BossPwd pw",
                                       "NetFile " + s.in,
                                       "Hold " + s.out,
                                       "Sysop Test User",
                                       "System Ruvane v0.93",
                                       "Init ATZ|",
                                       "Port 1",
                                       "Baud 38400",
                                       "Flags " + s.temp,
                                       "StatusLog " + s.temp + "/BINKLEY.LOG",
                                       "Prefix ATDT",
                                       "PollTries 0003",
                                       "Include " + s.home + "/RUVANE.INI"};
  EXPECT_EQ(CrLfLines(s.Record(1, "cfg")), expected);
  // The file holds the password in plain text, so nobody but the owner may read or write it.
  EXPECT_EQ(s.Record(1, "mode"), "600\n");
}

// The tries line depends on the wait: up to 5 seconds it carries REDIALMAX in four digits (12
// gives 0012), from 6 seconds on it is a plain 1. The cases 5 and 6 sit on both sides of that
// limit.
TEST(NetcallConfig, ThreeAddressesAndTheTriesLine) {
  struct Case {
    const char* redialMax;
    const char* redialWait;
    const char* tries;
  };
  for (const Case& c : {Case{"12", "5", "PollTries 0012"}, Case{"12", "6", "PollTries 1"},
                        Case{"3", "0", "PollTries 0003"}}) {
    SCOPED_TRACE(std::string(c.redialMax) + "/" + c.redialWait);
    Site s;
    // Two more addresses add two lines to the usual fifteen and push the later ones down by two:
    // PollTries moves from index 13 to 15.
    s.box["AKAS"] = "2:240/5.8 21:1/2.3";
    s.box["REDIALMAX"] = c.redialMax;
    s.box["REDIALWAIT"] = c.redialWait;
    s.env["STANDIN_REMOVE_FLOW"] = "1";
    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    std::vector<std::string> lines = CrLfLines(s.Record(1, "cfg"));
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[0], "Address 2:240/5.7");
    EXPECT_EQ(lines[1], "Address 2:240/5.8");
    EXPECT_EQ(lines[2], "Address 21:1/2.3");
    EXPECT_EQ(lines[3], "BossPhone 111");
    EXPECT_EQ(lines[15], c.tries);
  }
}

// Empty settings keep their lines, with the blank after the keyword, so the line numbers do not
// shift. The log's name must lose the slash too: "/BINKLEY.LOG" would lie in the root directory.
TEST(NetcallConfig, EmptyTempDirAndEmptyPhone) {
  Site s;
  s.box["REDIALMAX"] = "1";
  s.box["TELEFON"] = "";
  s.box["PASSWORT"] = "";
  s.xpoint["TEMPDIR"] = "";
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  std::vector<std::string> lines = CrLfLines(s.Record(1, "cfg"));
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[1], "BossPhone ");
  EXPECT_EQ(lines[2], "BossPwd ");
  EXPECT_EQ(lines[10], "Flags ");
  EXPECT_EQ(lines[11], "StatusLog BINKLEY.LOG");
}

// The configuration is written anew for each attempt, with one number from the list. Attempt n
// takes number (n - 1) mod 3, so the fourth attempt is back at index 0, "111".
TEST(NetcallConfig, PhoneNumbersRotateOverTheAttempts) {
  Site s;
  s.box["TELEFON"] = "111 222 333";
  s.box["REDIALMAX"] = "4";
  s.box["REDIALWAIT"] = "0";
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(s.Attempts(), 4);
  const char* dialled[] = {"111", "222", "333", "111"};
  for (int n = 1; n <= 4; ++n) {
    std::vector<std::string> lines = CrLfLines(s.Record(n, "cfg"));
    ASSERT_GE(lines.size(), 2u) << n;
    EXPECT_EQ(lines[1], std::string("BossPhone ") + dialled[n - 1]) << n;
    // The count shows that a new configuration replaces the previous one instead of being added to
    // it.
    EXPECT_EQ(lines.size(), 15u) << n;
  }
  // The summary shows the numbers as read.
  EXPECT_NE(r.out.find("Telefonnummer .......... 111 222 333\n"), std::string::npos);
}

TEST(NetcallConfig, OlderConfigIsNarrowedToTheOwner) {
  Site s;
  s.box["REDIALMAX"] = "1";
  // Readable by everyone at first: writing into the existing file without narrowing its mode would
  // leave the password open to other users.
  WriteFile(s.home + "/RUVANE.TMP", "old content that must go\r\n", 0644);
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(s.Record(1, "mode"), "600\n");
  EXPECT_EQ(CrLfLines(s.Record(1, "cfg")).size(), 15u);
  EXPECT_EQ(s.Record(1, "cfg").find("old content"), std::string::npos);
}

// A symbolic link at RUVANE.TMP is replaced by the configuration, never
// followed: the password does not reach the file it points at, nor a new file
// where a dangling link points.
TEST(NetcallConfig, LinkAtTheConfigNameIsReplacedNotFollowed) {
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
    Site s;
    s.box["REDIALMAX"] = "1";
    const std::string target = s.tmp / "elsewhere.txt";
    if (!dangling) WriteFile(target, "not yours\n", 0644);
    ASSERT_EQ(symlink(target.c_str(), (s.home + "/RUVANE.TMP").c_str()), 0);
    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    if (dangling) {
      EXPECT_FALSE(Exists(target));
    } else {
      EXPECT_EQ(ReadFile(target), "not yours\n");
    }
    // lstat looks at the name itself; stat would follow a link that had been left there and report
    // on its target.
    struct stat st;
    ASSERT_EQ(lstat((s.home + "/RUVANE.TMP").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFile(s.home + "/RUVANE.TMP"), s.Record(1, "cfg"));
    EXPECT_NE(s.Record(1, "cfg").find("BossPwd pw\r\n"), std::string::npos);
    // Nothing half-written is left beside it.
    EXPECT_EQ(ListDir(s.home), (std::vector<std::string>{"RUVANE.LCK", "RUVANE.TMP"}));
  }
}

// A flow file that cannot be written whole (a file-size limit cuts it) is
// removed, and no mailer calls to send less than there is.
TEST(NetcallFlowFile, CutFlowFileIsRemovedAndNobodyCalls) {
  Site s;
  std::vector<std::string> outgoing;
  for (int i = 0; i < 40; ++i) {
    // Long names take the flow file well over the limit wherever the temporary folder lies: with
    // "^", "/" and CR LF the lines take 40 or 41 bytes, 1630 in all, before the directory's own
    // path is counted.
    std::string name = "OUTGOING-FILE-WITH-A-LONG-NAME-" + std::to_string(i) + ".PKT";
    WriteFile(s.out + "/" + name, "packet " + std::to_string(i));
    outgoing.push_back(name);
  }
  // Options installs the box files first; the limit is then set for the program's run, which is
  // why Start is not used here.
  RunOptions o = s.Options();
  o.fileSizeLimit = 1000;  // the flow file needs about 3 KB
  RunResult r = RunRuvane(o);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("\nFataler Fehler: Datei 00F00005.CLO kann nicht erzeugt werden. <Taste>\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Erzeuge CLO-File"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Starte BinkleyTerm"), std::string::npos) << r.out;
  EXPECT_EQ(s.Attempts(), 0);
  EXPECT_FALSE(Exists(s.Flow()));
  // The same number of files as before: no remnant of the flow file, and no packet missing.
  EXPECT_EQ(ListDir(s.out).size(), outgoing.size());
  for (std::size_t i = 0; i < outgoing.size(); ++i) {
    EXPECT_EQ(ReadFile(s.out + "/" + outgoing[i]), "packet " + std::to_string(i));
  }
  // Without the limit the same outbound is sent.
  RunResult again = s.Start();
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_NE(again.out.find("Erzeuge CLO-File ....... 40 Datei(en)\n"), std::string::npos) << again.out;
}

// Keys that arrive during a countdown (written by the stand-in after it ended).
struct KeyCase {
  const char* name;
  const char* keys;
  const char* redialWait;
  int attempts;
  // An owning string, because WaitLine returns a temporary that a plain pointer would outlive.
  std::string waitLine;  // the single countdown line shown
};

class NetcallKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(NetcallKeys, DuringTheCountdown) {
  const KeyCase& c = GetParam();
  Site s;
  s.box["REDIALMAX"] = "2";
  s.box["REDIALWAIT"] = c.redialWait;
  s.env["STANDIN_KEYS"] = c.keys;
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  // One countdown line although the wait is three seconds or more: the key has to act before the
  // next second is shown.
  std::string expected = kStartLine + ResultLine("0/0") + c.waitLine + kWaitEnd;
  if (c.attempts == 2) expected += ResultLine("0/0");
  // An abort gets its own verdict, but the sorting still follows it.
  expected += (c.attempts == 1 ? kAborted : NotSent(2)) + SortingLine(s.files);
  EXPECT_EQ(NetcallPart(r.out), expected);
  EXPECT_EQ(s.Attempts(), c.attempts);
}

// The two "AbortWins" cases send a blank and ESC together in either order. The program may not act
// on the first key it reads: it has to look at the others waiting, and ESC outweighs the blank. A
// wait of 1000 shows that the three places are a minimum width and not a cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetcallKeys,
    ::testing::Values(KeyCase{"BlankEndsTheWait", " ", "3", 2, WaitLine("  3")},
                      KeyCase{"EscEndsTheCalling", "\\033", "3", 1, WaitLine("  3")},
                      KeyCase{"EscWithFourDigits", "\\033", "1000", 1, WaitLine("1000")},
                      KeyCase{"BlankThenEscAbortWins", " \\033", "3", 1, WaitLine("  3")},
                      KeyCase{"EscThenBlankAbortWins", "\\033 ", "3", 1, WaitLine("  3")},
                      KeyCase{"OtherKeysIgnoredBlankCounts", "xq \\r", "3", 2, WaitLine("  3")}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of DuringTheCountdown: the same keys, typed too early, must neither abort nor
// shorten the wait. The program has to empty its input after the mailer's run and before the
// countdown.
TEST(NetcallKeys, KeysWaitingWhenTheMailerEndsAreThrownAway) {
  Site s;
  s.box["REDIALMAX"] = "2";
  s.box["REDIALWAIT"] = "1";
  // Typed before the countdown: still queued after the mailer's run.
  RunResult r = s.Start(std::string("\x1b \x1b"));
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(NetcallPart(r.out), kStartLine + ResultLine("0/0") + WaitLine("  1") + kWaitEnd +
                                    ResultLine("0/0") + NotSent(2) + SortingLine(s.files));
  EXPECT_EQ(s.Attempts(), 2);
}

// A keyboard that never runs dry (standard input from /dev/zero, or a pipe that
// is written all the time as by `yes |`) does not hold the program: every
// attempt and countdown runs, and the received files are sorted.
TEST(NetcallKeys, InputThatNeverEndsCannotHoldTheProgram) {
  struct Case {
    const char* name;
    const char* file;
    std::string endless;
  };
  // Neither source contains a blank or ESC, so the countdowns must run their full length. What is
  // tested is that discarding waiting keys and polling for new ones both stop at some point,
  // although more input is always there.
  for (const Case& c : {Case{"/dev/zero", "/dev/zero", ""}, Case{"yes |", "", "y\n"}}) {
    SCOPED_TRACE(c.name);
    Site s;
    s.box["REDIALMAX"] = "3";
    s.box["REDIALWAIT"] = "1";
    WriteFile(s.in + "/NEWS.ZIP", "news");
    RunOptions o = s.Options(c.endless);
    o.stdinFile = c.file;
    // Repeats the text without end for the pipe; for /dev/zero the text is empty and the file
    // supplies the input.
    o.repeatInput = !c.endless.empty();
    RunResult r = RunRuvane(o);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    const std::string oneWait = WaitLine("  1") + kWaitEnd;
    EXPECT_EQ(NetcallPart(r.out), kStartLine + ResultLine("0/0") + oneWait + ResultLine("0/0") + oneWait +
                                      ResultLine("0/0") + NotSent(3) + SortingLine(s.files) +
                                      "Verschiebe NEWS.ZIP... Ok.\n");
    EXPECT_EQ(s.Attempts(), 3);
    EXPECT_EQ(ReadFile(s.files + "/NEWS.ZIP"), "news");
  }
}

TEST(NetcallKeys, EscLeavesTheFlowFileAndSortsAll) {
  Site s;
  s.box["REDIALMAX"] = "9";
  s.box["REDIALWAIT"] = "3";
  s.env["STANDIN_KEYS"] = "\\033";
  s.env["STANDIN_DROP"] = "NEWS.ZIP 00F00005.MO0";
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(NetcallPart(r.out), kStartLine + ResultLine("0/0") + WaitLine("  3") + kWaitEnd +
                                    kAborted + SortingLine(s.files) + "Verschiebe NEWS.ZIP... Ok.\n");
  EXPECT_TRUE(Exists(s.Flow()));
  EXPECT_EQ(ListDir(s.in), std::vector<std::string>{"00F00005.MO0"});
  EXPECT_EQ(ReadFile(s.files + "/NEWS.ZIP"), "NEWS.ZIP\n");
}

// One run per program directory. A second run while the first one's mailer is
// still running ends at once with a message, starts no mailer and changes no
// file; once the first run has ended, the next one runs normally.
TEST(NetcallLock, SecondRunWhileTheFirstOneCallsEndsAtOnce) {
  Site s;
  s.box["REDIALMAX"] = "1";
  WriteFile(s.in + "/NEWS.ZIP", "news");
  WriteFile(s.out + "/0000FFFF.MO0", "bundle");
  // The first run's mailer says that it runs and waits until it is let go
  // (at most a minute).
  const std::string started = s.tmp / "started", release = s.tmp / "release";
  WriteFile(s.bt + "/BT32.EXE",
            "#!/bin/sh\n: >\"" + started + "\"\ni=0\n"
            "while [ ! -e \"" + release + "\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
            "echo run >>\"" + s.log + "/runs\"\nexit 0\n",
            0755);
  // This mailer does not create the log folder it appends to.
  MakeDir(s.log);
  RunResult first;
  std::atomic<bool> firstDone{false};
  // The result is stored before the flag is set, and the main thread reads it after join(), so the
  // two threads do not touch it at the same time.
  std::thread t([&] {
    first = s.Start();
    firstDone = true;
  });
  // Waits until the mailer is really running, since the lock is certain to be held from then on. A
  // first run that ends early stops the waiting before the 30 seconds are over.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!Exists(started) && !firstDone && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(Exists(started)) << "the first run's mailer never started";

  // Every file of the installation, with its content, before the second run.
  auto snapshot = [&] {
    // Both snapshots are taken while the first mailer waits and writes nothing. The second Start
    // installs the box files again, but with the same content, so a difference would come from the
    // program. The marker files lie outside these folders.
    std::map<std::string, std::string> all;
    for (const std::string& d : {s.home, s.xp, s.bt, s.in, s.out, s.files, s.temp, s.log})
      for (const std::string& n : ListDir(d)) all[d + "/" + n] = ReadFile(d + "/" + n);
    return all;
  };
  const auto before = snapshot();
  RunResult second = s.Start();
  // Has to be read before the release file is written; afterwards the first run may end at any
  // moment.
  const bool firstStillRunning = !firstDone;
  const auto after = snapshot();
  // Must come after the second snapshot, because the first run goes on to sort NEWS.ZIP as soon as
  // its mailer ends.
  WriteFile(release, "");
  t.join();

  EXPECT_TRUE(firstStillRunning) << "the second run waited for the first one";
  EXPECT_FALSE(second.timedOut);
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.out.substr(second.out.find("\nFataler")),
            "\nFataler Fehler: Ruvane l\x84uft bereits mit diesem Programmverzeichnis. <Taste>\n")
      << second.out;
  // The refusal comes before the summary of the call is shown.
  EXPECT_EQ(second.out.find("Netzanruf bei"), std::string::npos) << second.out;
  EXPECT_TRUE(before == after) << "the second run changed a file";

  EXPECT_EQ(first.exitCode, 0) << first.out;
  // One line stands for one mailer: the refused run started none.
  EXPECT_EQ(ReadFile(s.log + "/runs"), "run\n");
  EXPECT_EQ(ReadFile(s.files + "/NEWS.ZIP"), "news");
  // The lock went with the first run: the next run is not refused.
  WriteFile(s.in + "/MORE.ZIP", "more");
  // The release file still exists, so this mailer ends at once. A lock file left behind by the
  // first run must not be enough to refuse this one.
  RunResult third = s.Start();
  EXPECT_EQ(third.exitCode, 0) << third.out;
  EXPECT_EQ(ReadFile(s.files + "/MORE.ZIP"), "more");
}

}  // namespace
}  // namespace driver_tests
