// The program run as the systemd user service runs it: `ruvane --unattended`,
// no terminal, standard input /dev/null, output into a pipe (the journal), the
// locale C.UTF-8 of the unit. It must never wait for a key, tell by its exit
// code whether the poll delivered the mail, and write lines that read well in
// the journal: no control sequences, one line each, one line per pause.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "driver/netcall_site.h"
#include "driver/pty_session.h"

namespace driver_tests {
namespace {

// Every byte of the output is printable or a line end; no CR, no ESC.
std::string ControlBytes(const std::string& out) {
  std::string found;
  for (char c : out) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\n') || b == 0x7F) found += "\\x" + std::to_string(b);
  }
  return found;
}

void Sent(Site& s) {
  s.env["STANDIN_REMOVE_FLOW"] = "1";
  s.env["STANDIN_FLOW"] = s.Flow();
}

struct UnattendedCase {
  const char* name;
  bool unattended;  // with --unattended
  std::function<void(Site&)> setup;
  int exitCode;
  const char* line;  // a line the output holds
};

class Unattended : public testing::TestWithParam<UnattendedCase> {};

TEST_P(Unattended, ExitCodeAndPlainLines) {
  const UnattendedCase& c = GetParam();
  Site s;
  s.box["REDIALMAX"] = "3";
  s.box["REDIALWAIT"] = "2";
  if (c.setup) c.setup(s);
  if (c.unattended) s.args.insert(s.args.begin(), "--unattended");
  s.env["LC_ALL"] = "C.UTF-8";
  RunOptions o = s.Options();
  if (s.env.count("STANDIN_KEYS") == 0) o.stdinFile = "/dev/null";
  o.timeoutSeconds = 60;  // a key wait would hold the run until it is killed
  RunResult r = RunRuvane(o);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
  EXPECT_EQ(ControlBytes(r.out), "") << r.out;
  EXPECT_EQ(r.err, "");
  // The line, or its start where it names a path of the run (a held file).
  EXPECT_NE(r.out.find(std::string("\n") + c.line), std::string::npos) << r.out;
  // Into a pipe a pause is one line, not one per second.
  EXPECT_EQ(r.out.find("Warte   1 Sek."), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    , Unattended,
    testing::Values(UnattendedCase{"Sent", true, Sent, 0, "Ergebnis ............... Post verschickt."},
                    UnattendedCase{"NotSent", true, nullptr, 75,
                                   "Ergebnis ............... Post nicht verschickt (3 Versuche erfolglos)."},
                    UnattendedCase{"EachPauseOneLine", true, nullptr, 75,
                                   "Warte   2 Sek. auf n\xC3\xA4"
                                   "chsten Anruf... [Esc/Spc]"},
                    UnattendedCase{"EscEndedIt", true, [](Site& s) { s.env["STANDIN_KEYS"] = "\\033"; }, 75,
                                   "Ergebnis ............... Post nicht verschickt (mit <ESC> abgebrochen)."},
                    // Sent, but a received file did not reach the file directory.
                    UnattendedCase{"FilesHeld", true,
                                   [](Site& s) {
                                     Sent(s);
                                     s.xpoint["FILEDIR"] = s.tmp / "no-such-dir";
                                     s.env["STANDIN_DROP"] = "NEWS.ZIP";
                                   },
                                   75, "Verschiebe NEWS.ZIP... Fehler 3! Abgelegt in "},
                    // The mail went out, but the inbound could not be walked: what
                    // the boss sent may lie where nobody sorts it.
                    UnattendedCase{"InboundMissing", true,
                                   [](Site& s) {
                                     Sent(s);
                                     s.box["SYSOPINFILE"] = s.tmp / "no-such-inbound";
                                   },
                                   75, "Eingangsverzeichnis nicht lesbar (Fehler 3): "},
                    UnattendedCase{"FatalError", true, [](Site& s) { std::remove((s.xp + "/XP.EXE").c_str()); }, 1,
                                   "Fataler Fehler: Crosspoint (XP.EXE) nicht gefunden. <Taste>"},
                    // Without the option the exit codes are those of a run at the keyboard.
                    UnattendedCase{"NotSentWithoutTheOption", false, nullptr, 0,
                                   "Ergebnis ............... Post nicht verschickt (3 Versuche erfolglos)."},
                    UnattendedCase{"FilesHeldWithoutTheOption", false,
                                   [](Site& s) {
                                     Sent(s);
                                     s.xpoint["FILEDIR"] = s.tmp / "no-such-dir";
                                     s.env["STANDIN_DROP"] = "NEWS.ZIP";
                                   },
                                   0, "Verschiebe NEWS.ZIP... Fehler 3! Abgelegt in "}),
    [](const testing::TestParamInfo<UnattendedCase>& info) { return std::string(info.param.name); });

// On a terminal too: a fatal error does not wait for a key, and the exit code
// is that of an unattended run.
TEST(UnattendedOnATerminal, NoKeyWaitAndTheExitCodes) {
  struct Case {
    const char* name;
    bool fatal;
    int exitCode;
  } cases[] = {{"fatal error", true, 1}, {"not sent", false, 75}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site s;
    s.box["REDIALMAX"] = "1";
    if (c.fatal) std::remove((s.xp + "/XP.EXE").c_str());
    s.Install();
    std::vector<std::string> args = s.args;
    args.insert(args.begin(), "--unattended");
    PtySession p(args, {{"RUVANE_HOME", s.home}, {"STANDIN_LOG", s.log}}, s.tmp.path);
    // Nobody types: the program ends by itself.
    EXPECT_EQ(p.Finish(30), c.exitCode) << p.seen;
    EXPECT_TRUE(p.Canonical());
  }
}

// The journal's stream: standard output whose device and inode are those of
// JOURNAL_STREAM gets each line behind its priority; a descriptor with other
// numbers (the variable inherited into a redirect) stays plain.
TEST(UnattendedJournal, PriorityPrefixesOnlyOnTheJournalsStream) {
  for (bool journal : {true, false}) {
    SCOPED_TRACE(journal ? "the journal's stream" : "a redirect");
    Site s;
    s.box["REDIALMAX"] = "2";
    s.box["REDIALWAIT"] = "1";
    s.env["STANDIN_EXIT"] = "3";
    s.env["STANDIN_DROP"] = "NEWS.ZIP";
    s.xpoint["FILEDIR"] = s.tmp / "no-such-dir";
    s.args.insert(s.args.begin(), "--unattended");
    // The wrapper sets the variable to its standard output (the test's pipe),
    // or to another file's numbers.
    const std::string wrapper = s.tmp / "journal.sh";
    WriteFile(wrapper,
              journal ? "#!/bin/sh\nJOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1) exec \"$@\"\n"
                      : "#!/bin/sh\nJOURNAL_STREAM=$(stat -L -c %d:%i " + wrapper + ") exec \"$@\"\n",
              0755);
    s.wrapper = wrapper;
    RunOptions o = s.Options();
    o.stdinFile = "/dev/null";
    RunResult r = RunRuvane(o);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 75) << r.out;
    const std::string p6 = journal ? "<6>" : "", p4 = journal ? "<4>" : "", p3 = journal ? "<3>" : "";
    const std::string expected =
        p6 + "\n" + p6 + "Starte BinkleyTerm. Netzanruf kann mit <ESC> abgebrochen werden.\n" + p6 + "\n" + p6 + "\n" +
        p4 + "BinkleyTerm beendet (Fehlercode = 0/3).\n" + p6 + "\n" + p6 +
        "Warte   1 Sek. auf n\x84"
        "chsten Anruf... [Esc/Spc]\n" +
        p6 + "\n" + p6 + "\n" + p4 + "BinkleyTerm beendet (Fehlercode = 0/3).\n" + p6 + "\n" + p4 +
        "Ergebnis ............... Post nicht verschickt (2 Versuche erfolglos).\n" + p6 + "\n" + p6 +
        "Bewege Bin\x84rdateien nach " + s.tmp / "no-such-dir" + "\n" + p3 + "Verschiebe NEWS.ZIP... Fehler 3! Abgelegt in " + s.in +
        "/RUVANE.HLD/NEWS.ZIP\n";
    const std::size_t from = r.out.find(p6 + "\n" + p6 + "Starte");
    ASSERT_NE(from, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(from), expected);
    // Every line, from the banner on, has its prefix.
    if (journal) {
      for (const std::string& line : OutLines(r.out)) {
        if (!line.empty()) {
          EXPECT_TRUE(line.rfind("<6>", 0) == 0 || line.rfind("<4>", 0) == 0 || line.rfind("<3>", 0) == 0) << line;
        }
      }
    }
  }
}

// A fatal error in the journal is an error; the hint on standard error, which
// is the journal's stream too, an ordinary message.
TEST(UnattendedJournal, FatalErrorAndItsHint) {
  Site s;
  s.box["SYSOPOUTFILE"] = "G:\\OUT";
  s.args.insert(s.args.begin(), "--unattended");
  const std::string wrapper = s.tmp / "journal.sh";
  WriteFile(wrapper, "#!/bin/sh\nJOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1) exec \"$@\" 2>&1\n", 0755);
  s.wrapper = wrapper;
  RunOptions o = s.Options();
  o.stdinFile = "/dev/null";
  RunResult r = RunRuvane(o);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("\n<6>\n<3>Fataler Fehler: "), std::string::npos) << r.out;
  const std::string hint = "<6>ruvane: drive G: is not mapped to a directory; set RUVANE_DRIVE_G=<directory>\n";
  ASSERT_GE(r.out.size(), hint.size());
  EXPECT_EQ(r.out.substr(r.out.size() - hint.size()), hint);
}

}  // namespace
}  // namespace driver_tests
