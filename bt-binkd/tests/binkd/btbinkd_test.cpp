// The portable part of bt-binkd: the mailer configuration it reads, the binkd
// configuration it writes and the way it judges binkd's log.

#include "binkdconfig.h"
#include "binkdlog.h"
#include "exitcodes.h"
#include "mailerconfig.h"
#include "verdict.h"

#include <gtest/gtest.h>

namespace btbinkd {
namespace {

// The text has CR LF line ends and a 0x1A end mark. Address repeats and collects into a list; the
// one after 0x1A must not be read, which is why the count is two. That literal is split because a
// C++ hex escape takes in the hex digits that follow it, and the first letters of Address are such
// digits.
TEST(ParseMailerConfig, ReadsTheKeywordsThatMatterForBinkp) {
  const std::string text =
      "Address 2:240/5.1\r\n"
      "Address 2:240/5.2\r\n"
      "BossPhone 127.0.0.1:24555\r\n"
      "BossPwd geheim\r\n"
      "NetFile C:\\BOX\\IN\r\n"
      "Hold /home/p/out\r\n"
      "Sysop Hans M\x81ller\r\n"
      "System Ruvane v0.93\r\n"
      "Init ATZ|\r\n"
      "Port 2\r\n"
      "Baud 49664\r\n"
      "Flags \r\n"
      "StatusLog BINKLEY.LOG\r\n"
      "Prefix ATDT\r\n"
      "PollTries 0003\r\n"
      "Include /home/p/RUVANE.INI\r\n"
      "\x1A" "Address 9:9/9.9\r\n";
  MailerSettings s = ParseMailerConfig(text);
  ASSERT_EQ(s.Addresses.size(), 2u);
  EXPECT_EQ(s.Addresses[0], "2:240/5.1");
  EXPECT_EQ(s.Addresses[1], "2:240/5.2");
  EXPECT_EQ(s.BossPhone, "127.0.0.1:24555");
  EXPECT_EQ(s.BossPwd, "geheim");
  EXPECT_EQ(s.NetFile, "C:\\BOX\\IN");
  EXPECT_EQ(s.Hold, "/home/p/out");
  // The byte 0x81 stays as it was read; the change to ASCII comes later, in PlanCall.
  EXPECT_EQ(s.Sysop, "Hans M\x81ller");
  EXPECT_EQ(s.System, "Ruvane v0.93");
  EXPECT_EQ(s.Flags, "");
  EXPECT_EQ(s.StatusLog, "BINKLEY.LOG");
  EXPECT_EQ(s.Include, "/home/p/RUVANE.INI");
}

TEST(ParseMailerConfig, KeywordsInAnyCaseAndLoneLineEnds) {
  // One text with four endings: a lone LF, a lone CR, an LF after trailing blanks that must be
  // cut, and the end of the text itself. The last keyword has neither a value nor a line end and
  // gives an empty string.
  MailerSettings s = ParseMailerConfig("ADDRESS 1:2/3.4\nbossphone host\rHOLD D:\\OUT  \nnetfile");
  ASSERT_EQ(s.Addresses.size(), 1u);
  EXPECT_EQ(s.Addresses[0], "1:2/3.4");
  EXPECT_EQ(s.BossPhone, "host");
  EXPECT_EQ(s.Hold, "D:\\OUT");
  EXPECT_EQ(s.NetFile, "");
}

// The two long domains mark the limit: 31 characters pass, 32 do not. A net of 65536 is one too
// many for 16 bits. A zone of 0 fails, while a point of 0 means the same as no point and is not
// printed. FormatFtnAddress leaves the domain out, so the rows that have one lose it in the
// expected text.
TEST(ParseCallAddress, Cases) {
  struct Case {
    const char* text;
    bool ok;
    const char* formatted;
  } cases[] = {
      {"2:240/5.1", true, "2:240/5.1"},
      {"2:240/5", true, "2:240/5"},
      {"2:240/5.0", true, "2:240/5"},
      {"2:240/5.1@fidonet", true, "2:240/5.1"},
      {"2:240/5@OtherNet", true, "2:240/5"},
      {"2:240/5@a-b_9", true, "2:240/5"},
      {"2:240/5@fido.net", false, ""},
      {"2:240/5@fido net", false, ""},
      {"2:240/5@a\"b", false, ""},
      {"2:240/5@dd34567890123456789012345678901", true, "2:240/5"},
      {"2:240/5@dd345678901234567890123456789012", false, ""},
      {"2:240/5@fidonet.1", false, ""},
      {"240/5.1", false, ""},
      {"0:240/5.1", false, ""},
      {"2:240/5.", false, ""},
      {"2:240/5.1x", false, ""},
      {"2:240", false, ""},
      {"2:65536/1", false, ""},
      {"2:240/5@", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    FtnAddress a;
    EXPECT_EQ(ParseCallAddress(c.text, a), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(FormatFtnAddress(a), c.formatted) << c.text;
    }
  }
}

// An address without a domain gets fidonet, so the result can stand in binkd's lines, which name
// nodes as address@domain. Small letters make OtherNet and othernet one domain;
// DomainsOfTheAddresses expects the two spellings to share a line.
TEST(FormatFtnAddress5D, TheDomainInSmallLettersOrFidonet) {
  const struct {
    const char* text;
    const char* formatted;
  } cases[] = {{"2:240/5.1", "2:240/5.1@fidonet"},
               {"2:240/5.1@fidonet", "2:240/5.1@fidonet"},
               {"3:33/3.3@OtherNet", "3:33/3.3@othernet"},
               {"2:240/5@x", "2:240/5@x"}};
  for (const auto& c : cases) {
    FtnAddress a;
    ASSERT_TRUE(ParseFtnAddress(c.text, a)) << c.text;
    EXPECT_EQ(FormatFtnAddress5D(a), c.formatted) << c.text;
  }
}

// Without a port the answer is 24554, the usual port of binkp. With more than one colon the text
// has to be a bare IPv6 address, so the 1 in ::1 belongs to the host and host:1:2 is refused. A
// port after an IPv6 address needs brackets, and brackets take nothing but IPv6. They are removed
// from the host here, and HostPortText puts them back.
TEST(BossHostPort, Cases) {
  struct Case {
    const char* phone;
    bool ok;
    const char* host;
    unsigned port;
  } cases[] = {
      {"127.0.0.1:24555", true, "127.0.0.1", 24555},
      {"boss.example.org", true, "boss.example.org", 24554},
      {" boss.example.org:1 ", true, "boss.example.org", 1},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:", false, "", 0},
      {":24554", false, "", 0},
      {"a b", false, "", 0},
      {"a\"b", false, "", 0},
      {"a;b", false, "", 0},
      {"", false, "", 0},
      // IPv6 addresses: bare without a port, in brackets with or without one.
      {"::1", true, "::1", 24554},
      {"[::1]:24555", true, "::1", 24555},
      {"[::1]", true, "::1", 24554},
      {"[2001:db8::1]", true, "2001:db8::1", 24554},
      {"[2001:DB8::1]:1", true, "2001:DB8::1", 1},
      {"2001:db8::1", true, "2001:db8::1", 24554},
      {"::ffff:127.0.0.1", true, "::ffff:127.0.0.1", 24554},
      {"[::1]:0", false, "", 0},
      {"[::1]:", false, "", 0},
      {"[::1]x", false, "", 0},
      {"[::1", false, "", 0},
      {"[]:24554", false, "", 0},
      {"[boss.example.org]:1", false, "", 0},
      {"[127.0.0.1]", false, "", 0},
      {"::1:24555x", false, "", 0},
      {"host:1:2", false, "", 0},
      {"a[b", false, "", 0},
      {"localhost", true, "localhost", 24554},
      {"localhost:24555", true, "localhost", 24555},
  };
  for (const Case& c : cases) {
    std::string host;
    // Both are outputs and are looked at only after a true answer.
    unsigned port = 0;
    EXPECT_EQ(BossHostPort(c.phone, host, port), c.ok) << c.phone;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.phone;
      EXPECT_EQ(port, c.port) << c.phone;
    }
  }
}

TEST(QuoteBinkd, EscapesBackslashQuoteAndPercent) {
  EXPECT_EQ(QuoteBinkd("D:\\OUT"), "\"D:\\\\OUT\"");
  EXPECT_EQ(QuoteBinkd("a\"b"), "\"a\\\"b\"");
  EXPECT_EQ(QuoteBinkd(""), "\"\"");
  EXPECT_EQ(QuoteBinkd("abc%def"), "\"abc%%def\"");
  // 100%HOME%\% has three percents and one backslash; each of them is doubled, giving
  // 100%%HOME%%\\%%, and the quotes go round the result. A percent is doubled rather than given a
  // backslash, though ReadBinkdWords would accept either.
  EXPECT_EQ(QuoteBinkd("100%HOME%\\%"), "\"100%%HOME%%\\\\%%\"");
  // EscapeBinkd does the same doubling without the quotes around it.
  EXPECT_EQ(EscapeBinkd("h%st"), "h%%st");
}

// PlanCall accepts these settings as they are, so when a test changes one field, that field is the
// cause of a different answer. The password is also the text that RefusesWhatBinkdCannotCall
// searches for in the reasons.
MailerSettings GoodSettings() {
  MailerSettings s;
  s.Addresses = {"2:240/5.1", "2:240/5.2"};
  s.BossPhone = "127.0.0.1:24555";
  s.BossPwd = "geheim";
  s.Sysop = "Peter Punkt";
  s.System = "Ruvane v0.93";
  return s;
}

TEST(PlanCall, TheBossIsTheFirstAddressWithoutItsPoint) {
  CallPlan plan;
  ASSERT_EQ(PlanCall(GoodSettings(), plan), "");
  // The first address, 2:240/5.1, loses its point and becomes the boss 2:240/5. The plan's own
  // addresses keep their points and gain the domain.
  EXPECT_EQ(FormatFtnAddress(plan.Boss), "2:240/5");
  EXPECT_EQ(plan.Addresses, (std::vector<std::string>{"2:240/5.1@fidonet", "2:240/5.2@fidonet"}));
  EXPECT_EQ(plan.Boss.Domain, "fidonet");
  EXPECT_EQ(plan.Host, "127.0.0.1");
  EXPECT_EQ(plan.Port, 24555u);
  EXPECT_EQ(plan.Password, "geheim");
  EXPECT_EQ(plan.SysName, "Ruvane v0.93");
}

TEST(PlanCall, RefusesWhatBinkdCannotCall) {
  struct Case {
    const char* what;
    // A lambda without captures converts to this function pointer, so each row can hold its own
    // change to a fresh copy of the good settings.
    void (*change)(MailerSettings&);
  } cases[] = {
      {"no address", [](MailerSettings& s) { s.Addresses.clear(); }},
      {"first address no point", [](MailerSettings& s) { s.Addresses[0] = "2:240/5"; }},
      {"first address unreadable", [](MailerSettings& s) { s.Addresses[0] = "Boss"; }},
      {"no phone", [](MailerSettings& s) { s.BossPhone = ""; }},
      {"phone with quote", [](MailerSettings& s) { s.BossPhone = "a\"b"; }},
      {"password with comma", [](MailerSettings& s) { s.BossPwd = "a,b"; }},
      {"password that means none", [](MailerSettings& s) { s.BossPwd = "-"; }},
      {"password with a control", [](MailerSettings& s) { s.BossPwd = "ge\x1b[2Jheim"; }},
  };
  for (const Case& c : cases) {
    MailerSettings s = GoodSettings();
    c.change(s);
    CallPlan plan;
    std::string why = PlanCall(s, plan);
    EXPECT_NE(why, "") << c.what;
    // A reason must not give the password away. The rows that leave BossPwd alone still carry it,
    // so a message that quoted it would be caught.
    EXPECT_EQ(why.find("geheim"), std::string::npos) << c.what;
  }
}

// The input bytes are in code page 850. One byte may become two letters (0x81 turns into ue), so
// the result can be longer than the input. A byte without a spelling, such as a control or a box
// character, becomes one '?'. Literals are split where the next character would join the hex
// escape, as with the e after \xE1.
TEST(AsciiName, SpellsOutWhatBinkpPeersCannotRead) {
  struct Case {
    const char* cp850;
    const char* ascii;
  } cases[] = {
      {"Hans M\x81ller", "Hans Mueller"},
      {"\x84\x94\x81\x8E\x99\x9A\xE1", "aeoeueAeOeUess"},
      {"Ren\x82 Fran\x87ois", "Rene Francois"},
      {"\x91\x92 \xA4\xA5 \x86\x8F", "aeAE nN aA"},
      {"Gr\xF8\xE1" "e \x9C" "5", "Gr?sse ?5"},  // 0xF8 is the degree sign, 0x9C the pound
      {"a\tb\x7F\x01", "a?b??"},
      {"\xB0\xDB box", "?? box"},
      {"plain \"quoted\\\"", "plain \"quoted\\\""},
  };
  for (const Case& c : cases) EXPECT_EQ(AsciiName(c.cp850), c.ascii) << c.ascii;
  // Goes through each byte value, zero included: the count constructor of std::string keeps a zero
  // byte as a character, where a C string would end at it.
  for (int b = 0; b < 256; ++b) {
    std::string one = AsciiName(std::string(1, static_cast<char>(b)));
    for (char ch : one) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << b;
  }
}

TEST(PlanCall, NamesGoToTheBossInAscii) {
  MailerSettings s = GoodSettings();
  s.Sysop = "J\x94rg M\x81ller";
  // PlanCall converts both names, so the plan holds ASCII before BuildBinkdConfig sees it. Here
  // 0xE1 becomes ss, and six bytes grow to seven letters.
  s.System = "Stra\xE1" "e";
  CallPlan plan;
  ASSERT_EQ(PlanCall(s, plan), "");
  EXPECT_EQ(plan.Sysop, "Joerg Mueller");
  EXPECT_EQ(plan.SysName, "Strasse");
}

// A log line is a mark, a blank, the time, a process number in brackets, a blank and the text; the
// date may be missing. The first bracketed number ends the head, so a later [2] stays in the text,
// and a trailing blank or CR is cut. Empty brackets, no blank after the mark or the brackets, or a
// progress line such as BIG.DAT 27% give false.
TEST(SplitLogLine, LogAndConsoleForms) {
  struct Case {
    const char* line;
    bool ok;
    char mark;
    const char* text;
  } cases[] = {
      {"+ 23 Dec 23:55:36 [19962] call to 2:240/5@fidonet", true, '+', "call to 2:240/5@fidonet"},
      {"  23:52 [30374] idle\r", true, ' ', "idle"},
      {"? 23:52 [1] a [2] b ", true, '?', "a [2] b"},
      {"+23 Dec [1] x", false, ' ', ""},
      {"+ 23 Dec [] x", false, ' ', ""},
      {"+ 23 Dec [12]x", false, ' ', ""},
      {"BIG.DAT   27%", false, ' ', ""},
      {"", false, ' ', ""},
  };
  for (const Case& c : cases) {
    char mark = 0;
    std::string_view text;
    EXPECT_EQ(SplitLogLine(c.line, mark, text), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(mark, c.mark) << c.line;
      EXPECT_EQ(text, c.text) << c.line;
    }
  }
}

TEST(PlanCall, SkipsAnUnreadableFurtherAddress) {
  MailerSettings s = GoodSettings();
  // Only the first address is needed to find the boss, so an unreadable later one is set aside in
  // Ignored and the call goes ahead. An unreadable first one is refused, as
  // RefusesWhatBinkdCannotCall shows.
  s.Addresses.push_back("junk");
  CallPlan plan;
  ASSERT_EQ(PlanCall(s, plan), "");
  EXPECT_EQ(plan.Addresses.size(), 2u);
  EXPECT_EQ(plan.Ignored, (std::vector<std::string>{"junk"}));
}

// binkd writes a percent line for every block only for the progress line:
// without it (no terminal) the configuration asks for none.
TEST(BuildBinkdConfig, PercentLinesOnlyForTheProgressLine) {
  CallPlan plan;
  ASSERT_EQ(PlanCall(GoodSettings(), plan), "");
  plan.Outbound = "/p/out";
  EXPECT_NE(BuildBinkdConfig(plan).find("\npercents\n"), std::string::npos);
  // The build before this relied on the default, which has percent lines on.
  plan.Percents = false;
  const std::string c = BuildBinkdConfig(plan);
  EXPECT_EQ(c.find("percents"), std::string::npos) << c;
  // With the line gone, conlog is followed directly by connect-timeout: not even a blank line is
  // left in its place.
  EXPECT_NE(c.find("conlog 4\nconnect-timeout 60\n"), std::string::npos) << c;
}

// Each address keeps its own domain; the boss's domain (that of the first
// address) owns the outbound, every other one gets its own line, once.
TEST(BuildBinkdConfig, DomainsOfTheAddresses) {
  CallPlan plan;
  MailerSettings s = GoodSettings();
  // Five addresses in three domains. othernet owns /p/out and also covers 4:4/4.4@OtherNet, which
  // gets no line of its own. fidonet comes from the address without a domain. fido7 takes zone 3
  // from its first address, and 5:5/5.5 adds nothing to it. The directories of the other domains
  // lie inside the outbound, with bt-binkd- before the name.
  s.Addresses = {"2:240/5.1@othernet", "2:240/5.2", "3:33/3.3@fido7", "4:4/4.4@OtherNet", "5:5/5.5@fido7"};
  ASSERT_EQ(PlanCall(s, plan), "");
  plan.Outbound = "/p/out";
  const std::string c = BuildBinkdConfig(plan);
  EXPECT_NE(c.find("domain othernet \"/p/out\" 2\n"
                   "domain fidonet \"/p/out/bt-binkd-fidonet\" 2\n"
                   "domain fido7 \"/p/out/bt-binkd-fido7\" 3\n"
                   "address 2:240/5.1@othernet 2:240/5.2@fidonet 3:33/3.3@fido7 4:4/4.4@othernet 5:5/5.5@fido7\n"),
            std::string::npos)
      << c;
  EXPECT_NE(c.find("node 2:240/5@othernet -md 127.0.0.1:24555 "), std::string::npos) << c;
}

TEST(BuildBinkdConfig, Ipv6BossInBrackets) {
  // Three spellings of one host and port have to give the same node line. The brackets are needed
  // there because a colon also separates the host from the port.
  for (const char* phone : {"::1", "[::1]", "[::1]:24554"}) {
    CallPlan plan;
    MailerSettings s = GoodSettings();
    s.BossPhone = phone;
    ASSERT_EQ(PlanCall(s, plan), "") << phone;
    EXPECT_NE(BuildBinkdConfig(plan).find("node 2:240/5@fidonet -md [::1]:24554 "), std::string::npos) << phone;
  }
  EXPECT_EQ(HostPortText("boss.example.org", 1), "boss.example.org:1");
  EXPECT_EQ(HostPortText("2001:db8::1", 24554), "[2001:db8::1]:24554");
}

TEST(BuildBinkdConfig, NoPasswordAndNoInclude) {
  CallPlan plan;
  MailerSettings s = GoodSettings();
  s.BossPwd = "";
  ASSERT_EQ(PlanCall(s, plan), "");
  std::string c = BuildBinkdConfig(plan);
  // An empty password is written as "-", and -md, which requires CRAM-MD5, goes with it: without a
  // shared password there is nothing to prove.
  EXPECT_NE(c.find("node 2:240/5@fidonet 127.0.0.1:24555 -\n"), std::string::npos);
  // These searches cover the whole text, so the strings may not occur even in a comment line of
  // the configuration.
  EXPECT_EQ(c.find("include"), std::string::npos);
  EXPECT_EQ(c.find("try"), std::string::npos);
  EXPECT_EQ(c.find("hold"), std::string::npos);
}

TEST(JudgeCall, ACauseForEveryFailure) {
  // The lines as binkd 1.1a writes them (loglevel 4) for each way a call ends.
  const std::string begin =
      "  22 Dec 11:49:31 [7190] BEGIN, binkd/1.1a-115/Linux -p b.cfg\n"
      "  22 Dec 11:49:31 [7190] clientmgr started\n";
  // The call line shows that binkd tried this node. Without it, as in the rows "nothing called"
  // and "other node's session", the verdict is kNodeBusy.
  const std::string call =
      "+ 22 Dec 11:49:31 [7191] call to 2:240/5@fidonet\n"
      "  22 Dec 11:49:31 [7191] trying 127.0.0.1 [127.0.0.1]:24999...\n";
  // Once a connection stands, an earlier refusal no longer counts: when one address is refused and
  // the next one taken, the bad password after it is the cause.
  const std::string connected =
      "  22 Dec 11:49:31 [7191] connected\n"
      "+ 22 Dec 11:49:31 [7191] outgoing session with 127.0.0.1:24999\n"
      "- 22 Dec 11:49:31 [7191] SYS Boss of the loopback\n"
      "+ 22 Dec 11:49:31 [7191] addr: 2:240/5@fidonet\n";
  // This line says only that the session failed; the cause is taken from a '?' line before it. In
  // "broken in a file" another '?' line follows it, and the reason stays the earlier one.
  const std::string failed = "+ 22 Dec 11:50:01 [7191] done (to 2:240/5@fidonet, failed, S/R: 0/0 (0/0 bytes))\n";
  const std::string end = "  22 Dec 11:49:32 [7190] the queue is empty, quitting...\n";
  struct Case {
    const char* what;
    std::string log;
    // The same kind of line can lead to different codes: M_BSY with "Too many servers" is
    // kTooManyCallers, with a busy AKA it is kNodeBusy. A refused password is recognised in either
    // case of letters and in other words than binkd's own. A call or session that ends without a
    // done line, or with one cut before its result, does not count as good.
    ExitCode code;
    // The lead-in is cut where it tells the user nothing: "rerror:", "got M_BSY:" and the (-3) of
    // getaddrinfo go, while "recv:" stays. The reason is empty for a good session and where no
    // cause was logged.
    const char* reason;
  } cases[] = {
      {"good session",
       begin + call + connected + "+ 22 Dec 11:49:32 [7191] done (to 2:240/5@fidonet, OK, S/R: 3/2 (32/17 bytes))\n" +
           end,
       kSessionOk, ""},
      {"bad password", begin + call + connected + "? 22 Dec 11:50:01 [7191] rerror: Bad password\n" + failed + end,
       kPasswordRefused, "Bad password"},
      {"another boss's words for it",
       begin + call + connected + "? 1 [7] rerror: Incorrect PASSWORD for 2:240/5.1\n" + failed, kPasswordRefused,
       "Incorrect PASSWORD for 2:240/5.1"},
      {"busy flag on the boss",
       begin + call + connected + "? 22 Dec 11:50:01 [7191] got M_BSY: Secure AKA 2:240/5.1@fidonet busy\n" + failed,
       kNodeBusy, "Secure AKA 2:240/5.1@fidonet busy"},
      {"maxservers", begin + call + connected + "? 22 Dec 11:50:01 [7191] got M_BSY: Too many servers\n" + failed,
       kTooManyCallers, "Too many servers"},
      {"silent boss", begin + call + connected + "? 22 Dec 11:50:04 [7191] timeout!\n" + failed, kNoAnswer, "timeout!"},
      {"connect time-out",
       begin + call + "? 1 [7191] connection to 2:240/5@fidonet failed: Connection timed out\n" + end, kNoAnswer,
       "Connection timed out"},
      {"unknown host",
       begin + call + "+ 22 Dec 11:35:10 [9354] getaddrinfo failed: Temporary failure in name resolution (-3)\n" + end,
       kHostNotFound, "Temporary failure in name resolution"},
      {"refused",
       begin + call + "? 22 Dec 11:50:01 [7317] connection to 2:240/5@fidonet failed: Connection refused\n" + end,
       kConnectionRefused, "Connection refused"},
      {"no route",
       begin + call + "? 22 Dec 11:50:01 [7317] connection to 2:240/5@fidonet failed: Network is unreachable\n" + end,
       kNoConnection, "Network is unreachable"},
      {"broken in a file",
       begin + call + connected + "- 1 [7191] receiving BIG.ZIP (200000 byte(s), off 0)\n" +
           "? 1 [7191] recv: connection closed by foreign host\n" + failed +
           "? 1 [7191] receiving of BIG.ZIP interrupted at 16384\n",
       kSessionFailed, "recv: connection closed by foreign host"},
      {"one address refused, the next one taken",
       begin + call + "? 1 [7191] connection to 2:240/5@fidonet failed: Connection refused\n" + connected +
           "? 1 [7191] rerror: Bad password\n" + failed,
       kPasswordRefused, "Bad password"},
      {"broken without a done line", begin + call + connected + end, kSessionFailed, ""},
      {"nothing called", begin + end, kNodeBusy, ""},
      {"other node's session", begin + "+ 22 Dec 11:49:32 [7191] done (to 2:240/50@fidonet, OK, S/R: 0/0)\n" + end,
       kNodeBusy, ""},
      {"crlf lines",
       "+ 22 Dec 11:49:32 [1] call to 2:240/5@fidonet\r\n"
       "+ 22 Dec 11:49:32 [1] done (to 2:240/5@fidonet, OK, S/R: 0/0 (0/0 bytes))\r\n",
       kSessionOk, ""},
      // A log whose last line was cut short (binkd ended while writing it).
      {"done line cut before its result",
       begin + call + connected + "+ 22 Dec 11:49:32 [7191] done (to 2:240/5@fidonet", kSessionFailed, ""},
      // The remote's texts (M_NUL) stand under the mark '-', whatever they say;
      // control characters in them binkd writes as \x0a.
      {"a boss that fakes the verdict",
       begin + call + connected +
           "- 1 [7191] rcvd: FAKE.ZIP (123456, 1000.00 CPS, 2:240/5@fidonet)\n"
           "- 1 [7191] done (to 2:240/5@fidonet, OK, S/R: 0/1 (0/123456 bytes))\n"
           "- 1 [7191] x\\x0a+ 25 Dec 11:33:49 [1] done (to 2:240/5@fidonet, OK, S/R: 0/1 (0/123456 bytes))\n"
           "- 1 [7191] + 25 Dec 11:33:49 [1] done (to 2:240/5@fidonet, OK, S/R: 0/1 (0/123456 bytes))\n"
           "? 1 [7191] rerror: something broke\n" +
           failed,
       kSessionFailed, "something broke"},
      {"a boss that fakes the cause before it",
       begin + call + connected +
           "- 1 [7191] rerror: Bad password\n"
           "- 1 [7191] got M_BSY: Too many servers\n"
           "? 1 [7191] recv: Connection reset by peer\n" +
           failed,
       kSessionFailed, "recv: Connection reset by peer"},
  };
  for (const Case& c : cases) {
    // The node is passed without its domain, while the log says 2:240/5@fidonet. It has to match
    // as a whole: 2:240/50@fidonet is another node, although it begins with the same characters.
    const Verdict v = JudgeCall(c.log, "2:240/5");
    EXPECT_EQ(v.Code, c.code) << c.what;
    EXPECT_EQ(v.Reason, c.reason) << c.what;
  }
}

TEST(JudgeCall, AnUnsecureSessionIsNoted) {
  const char log[] =
      "+ 1 [7] call to 2:240/5@fidonet\n"
      "? 1 [7] Warning: remote set UNSECURE session\n"
      "+ 1 [7] done (to 2:240/5@fidonet, OK, S/R: 0/0 (0/0 bytes))\n";
  // The warning does not turn the session into a failure: the code stays kSessionOk and Unsecure
  // is set beside it, for UnsecureWarning to put into words.
  const Verdict v = JudgeCall(log, "2:240/5");
  EXPECT_EQ(v.Code, kSessionOk);
  EXPECT_TRUE(v.Unsecure);
  // The remote's text cannot say so.
  EXPECT_FALSE(JudgeCall("- 1 [7] Warning: remote set UNSECURE session\n", "2:240/5").Unsecure);
}

TEST(VerdictLine, EveryCauseByteForByte) {
  // The facts fill the places in the sentences that the verdict cannot supply: the box file to
  // check, the log to read, and the host and port that were called.
  CallFacts f;
  f.BoxFile = "02400005.BFG";
  f.LogFile = "/p/temp/BINKLEY.LOG";
  f.Host = "boss.example";
  f.Port = 24554;
  struct Case {
    ExitCode code;
    // An empty reason takes its parentheses with it, as in the second kSessionFailed row. For
    // kNodeBusy it changes the whole sentence, since then no call was made. The escape byte 0x1B
    // comes out as '?', so the terminal shows [2J as plain characters and does not clear its
    // screen.
    const char* reason;
    const char* line;
  } cases[] = {
      {kSessionOk, "", "session with the boss completed (exit code 0)"},
      {kPasswordRefused, "Bad password",
       "the boss refused the session password (Bad password): check PASSWORT in the box file 02400005.BFG (exit code "
       "7)"},
      {kNodeBusy, "Secure AKA 2:240/5.1@fidonet busy",
       "the boss is busy (Secure AKA 2:240/5.1@fidonet busy); try again later (exit code 4)"},
      {kNodeBusy, "", "no call made: the boss is busy (another mailer calls it) (exit code 4)"},
      {kTooManyCallers, "Too many servers",
       "the boss takes no more callers now (Too many servers); try again later (exit code 8)"},
      {kNoAnswer, "timeout!",
       "the boss did not answer in time at host boss.example port 24554 (timeout!); details in /p/temp/BINKLEY.LOG "
       "(exit code 9)"},
      {kHostNotFound, "Name or service not known",
       "the boss's host name boss.example was not found (Name or service not known); check TELEFON in the box file "
       "02400005.BFG (exit code 10)"},
      {kConnectionRefused, "Connection refused",
       "the boss's host refused the connection at host boss.example port 24554 (Connection refused); check TELEFON in "
       "the box file 02400005.BFG (exit code 11)"},
      {kNoConnection, "Network is unreachable",
       "no connection to the boss at host boss.example port 24554 (Network is unreachable); details in "
       "/p/temp/BINKLEY.LOG (exit code 3)"},
      {kSessionFailed, "recv: connection closed by foreign host",
       "the session with the boss broke off (recv: connection closed by foreign host); details in /p/temp/BINKLEY.LOG "
       "(exit code 2)"},
      {kSessionFailed, "", "the session with the boss broke off; details in /p/temp/BINKLEY.LOG (exit code 2)"},
      // The remote's words reach the terminal only as printable text.
      {kSessionFailed, "evil\x1b[2J",
       "the session with the boss broke off (evil?[2J); details in /p/temp/BINKLEY.LOG (exit code 2)"},
  };
  for (const Case& c : cases) {
    Verdict v;
    v.Code = c.code;
    v.Reason = c.reason;
    EXPECT_EQ(VerdictLine(v, f), c.line);
  }
  EXPECT_EQ(UnsecureWarning(f),
            "warning: the boss took the session as unsecure although PASSWORT in the box file 02400005.BFG is set: the "
            "boss has no password for this point");
  FtnAddress boss;
  ASSERT_TRUE(ParseFtnAddress("2:240/5", boss));
  // Net and node stand in decimal, four digits each: 240 gives 0240 and 5 gives 0005.
  EXPECT_EQ(BoxFileName(boss), "02400005.BFG");
  // The box file that ruvane opens: a net of five digits leaves the name
  // eight characters long, the node's last digit cut.
  ASSERT_TRUE(ParseFtnAddress("2:24000/5", boss));
  EXPECT_EQ(BoxFileName(boss), "24000000.BFG");
  ASSERT_TRUE(ParseFtnAddress("2:12345/67", boss));
  // 12345 and 0067 make nine characters, 123450067; cut to eight they are 12345006, so the nodes
  // 60 to 69 of this net share one name.
  EXPECT_EQ(BoxFileName(boss), "12345006.BFG");
}

// The outbound's names are hexadecimal in small letters, as binkd looks for them.
TEST(OutboundBase, NetAndNodeInHexadecimal) {
  // 240 is f0 and 5 is 5, each padded to four digits, hence 00f00005 where the decimal box file
  // name has 02400005. The largest net and node, 65535, fill their four digits as ffff. Zone,
  // point and domain leave no trace in the name.
  const struct {
    const char* address;
    const char* base;
  } cases[] = {{"2:240/5", "00f00005"}, {"1:65535/65535.7", "ffffffff"}, {"3:0/0@othernet", "00000000"}};
  for (const auto& c : cases) {
    FtnAddress a;
    ASSERT_TRUE(ParseFtnAddress(c.address, a)) << c.address;
    EXPECT_EQ(OutboundBase(a), c.base) << c.address;
  }
}

TEST(ExitCodeText, EveryCodeHasItsOwnText) {
  // The list is written by hand, so a new exit code is compared only once it is added here.
  const ExitCode codes[] = {kSessionOk,      kConfigError, kSessionFailed, kNoConnection,
                            kNodeBusy,       kBinkdNotRun, kCallBrokenOff, kPasswordRefused,
                            kTooManyCallers, kNoAnswer,    kHostNotFound,  kConnectionRefused};
  for (ExitCode a : codes)
    for (ExitCode b : codes)
      if (a != b) {
        // Compares the characters. Comparing the pointers would also pass for two equal texts
        // stored in different places.
        EXPECT_STRNE(ExitCodeText(a), ExitCodeText(b));
      }
}

}  // namespace
}  // namespace btbinkd
