// ruvane --check, seen from outside: one line per thing a netcall needs, the
// mailer's own check for bt-binkd, the exit code, and nothing written or moved.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "driver/netcall_site.h"

namespace driver_tests {
namespace {

const std::string kCheckStart = "Pr\x81" "fe, was der Netzanruf braucht (ohne Anruf).\n\n";

// The stand-in mailer with the mark of a mailer adapter, which --check starts.
std::string MarkedStandin() { return StandinScript() + "# ruvane-mailer-adapter/1\n"; }

// A site whose stand-in mailer carries the adapter's mark and answers as
// bt-binkd, with a box file that only its owner may read and a request list
// that holds one record for this server and one for another.
struct CheckSite : Site {
  const std::string requests = "2:240/5\r\nNODEDIFF.ZIP FILES/geheim\r\n\r\n2:241/1\r\nX.ZIP\r\n\r\n";
  CheckSite() {
    args.insert(args.begin(), "--check");
    env["STANDIN_VERSION"] = "bt-binkd v0.93";
    boxMode = 0600;
    WriteFile(bt + "/BT32.EXE", MarkedStandin(), 0755);
    WriteFile(xp + "/REQUEST.DAT", requests);
  }
};

// The check's lines, from the line that starts them on.
std::string CheckPart(const std::string& out) {
  const std::size_t pos = out.find(kCheckStart);
  return pos == std::string::npos ? "<no check line in>" + out : out.substr(pos);
}

// Every line of a site that is ready, with `replace` taking the place of the
// line that begins with its label.
std::string Lines(const std::string& replace = "", const std::string& mailerCheck = "") {
  std::vector<std::string> lines = {
      "Server-Addresse ........ ok",
      "Programmverzeichnis .... ok",
      "Crosspoint-Pfad ........ ok",
      "Box-Datei .............. ok",
      "XPOINT.CFG ............. ok",
      "BinkleyTerm-Pfad ....... ok",
      "Eingangsverzeichnis .... ok",
      "Ausgangsverzeichnis .... ok",
      "Dateiverzeichnis ....... ok",
      "Temp-Verzeichnis ....... ok",
      "Request-Liste .......... ok (2 Datei(en) f\x81r diesen Server)",
      "Zeilenenden ............ ok",
      "BinkleyTerm ............ ok (bt-binkd v0.93)",
  };
  std::string text = kCheckStart;
  for (std::string& l : lines) {
    if (!replace.empty() && l.compare(0, 25, replace, 0, 25) == 0) l = replace;
    text += l + "\n";
  }
  return text + mailerCheck;
}

const std::string kMailerOk = "bt-binkd --check ....... ok\n";
const std::string kReady = "\nErgebnis ............... alles bereit f\x81r den Netzanruf.\n";
const std::string kOneToMend = "\nErgebnis ............... 1 Punkt(e) zu beheben.\n";

TEST(Check, ReadySiteIsCheckedAndNothingIsWrittenOrMoved) {
  CheckSite s;
  WriteFile(s.in + "/NEWS.ZIP", "news");
  WriteFile(s.out + "/00F00005.REQ", "OLD.ZIP\r\n");
  s.env["STANDIN_CHECK_SAY"] = "binkd .......... ok\\nconfiguration .. ok";
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(CheckPart(r.out), Lines("", "binkd .......... ok\nconfiguration .. ok\n" + kMailerOk) + kReady);
  EXPECT_EQ(r.err, "");
  // The start-up and the settings ran as for a call.
  EXPECT_EQ(r.out.substr(0, PathLines("2:240/5", s.xp, s.bt).size()), PathLines("2:240/5", s.xp, s.bt));
  EXPECT_NE(r.out.find("Username ............... Test User\n"), std::string::npos);
  // No attempt, no conversion, no flow file, nothing sorted.
  EXPECT_EQ(s.Attempts(), 0);
  EXPECT_EQ(ReadFile(s.xp + "/REQUEST.DAT"), s.requests);
  EXPECT_EQ(ListDir(s.xp), (std::vector<std::string>{"02400005.BFG", "REQUEST.DAT", "XP.EXE", "XPOINT.CFG"}));
  EXPECT_EQ(ListDir(s.out), std::vector<std::string>{"00F00005.REQ"});
  EXPECT_EQ(ReadFile(s.out + "/00F00005.REQ"), "OLD.ZIP\r\n");
  EXPECT_EQ(ListDir(s.in), std::vector<std::string>{"NEWS.ZIP"});
  EXPECT_TRUE(ListDir(s.files).empty());
  // bt-binkd checked the configuration that an attempt would have had.
  EXPECT_EQ(ReadFile(s.log + "/check.args"), "--check\nmail\nconfig\n" + s.home + "/RUVANE.TMP\n");
  EXPECT_EQ(ReadFile(s.log + "/check.cfg"), ReadFile(s.home + "/RUVANE.TMP"));
  EXPECT_NE(ReadFile(s.home + "/RUVANE.TMP").find("Hold " + s.out + "\r\n"), std::string::npos);
}

TEST(Check, BtBinkdsFailurePassesOnItsLinesAndTheCode) {
  CheckSite s;
  s.env["STANDIN_CHECK_SAY"] = "boss host name .. not found: 111";
  s.env["STANDIN_CHECK_EXIT"] = "1";
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(CheckPart(r.out),
            Lines("", "boss host name .. not found: 111\nbt-binkd --check ....... meldet Fehler (Fehlercode = 0/1)\n") +
                kOneToMend);
}

// A mailer without the adapter's mark may ignore its arguments and call: it is
// never started, only looked at, and RUVANE.TMP is not written for it. The
// mark decides, not what the mailer would answer; a link is followed to the
// file that carries it.
TEST(Check, OnlyAMarkedMailerIsStarted) {
  struct Case {
    const char* name;
    std::function<void(CheckSite&)> mailer;
    bool started;
  } cases[] = {
      {"no mark", [](CheckSite& s) { WriteFile(s.bt + "/BT32.EXE", StandinScript(), 0755); }, false},
      {"an executable of this machine without the mark",
       [](CheckSite& s) {
         std::remove((s.bt + "/BT32.EXE").c_str());
         ASSERT_EQ(symlink("/bin/true", (s.bt + "/BT32.EXE").c_str()), 0);
       },
       false},
      {"the mark behind a link",
       [](CheckSite& s) {
         WriteFile(s.tmp / "adapter", MarkedStandin(), 0755);
         std::remove((s.bt + "/BT32.EXE").c_str());
         ASSERT_EQ(symlink((s.tmp / "adapter").c_str(), (s.bt + "/BT32.EXE").c_str()), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckSite s;
    c.mailer(s);
    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(CheckPart(r.out), c.started ? Lines("", kMailerOk) + kReady
                                          : Lines("BinkleyTerm ............ ok (kein bt-binkd, nicht weiter gepr\x81"
                                                  "ft)") +
                                                kReady);
    EXPECT_EQ(s.Attempts(), 0);
    // The stand-in makes its log directory whenever it runs.
    EXPECT_EQ(Exists(s.log), c.started);
    EXPECT_EQ(Exists(s.home + "/RUVANE.TMP"), c.started);
  }
}

// One thing wrong at a time: its line says what to mend, the others stay ok,
// and the exit code is 1.
TEST(Check, EachProblemHasItsLine) {
  struct Case {
    const char* name;
    std::function<void(CheckSite&)> spoil;
    std::function<std::string(const CheckSite&)> line;
    bool mailerChecked = true;
  };
  const Case cases[] = {
      {"server address without a zone", [](CheckSite& s) { s.args[1] = "240/5"; },
       [](const CheckSite&) {
         return std::string("Server-Addresse ........ nicht Zone:Netz/Knoten[.Point][@Domain]: 240/5");
       }},
      {"inbound missing", [](CheckSite& s) { s.box["SYSOPINFILE"] = s.tmp / "nowhere"; },
       [](const CheckSite& s) { return "Eingangsverzeichnis .... fehlt: " + s.tmp / "nowhere"; }},
      {"outbound a file",
       [](CheckSite& s) {
         WriteFile(s.tmp / "plain", "");
         s.box["SYSOPOUTFILE"] = s.tmp / "plain";
       },
       [](const CheckSite& s) { return "Ausgangsverzeichnis .... kein Verzeichnis: " + s.tmp / "plain"; }},
      {"no temporary directory", [](CheckSite& s) { s.xpoint.erase("TEMPDIR"); },
       [](const CheckSite&) { return std::string("Temp-Verzeichnis ....... nicht gesetzt (TEMPDIR in XPOINT.CFG)"); }},
      {"request list with a line that is no node",
       [](CheckSite& s) { WriteFile(s.xp + "/REQUEST.DAT", "Hallo\r\nX.ZIP\r\n\r\n"); },
       [](const CheckSite& s) {
         return "Request-Liste .......... 2 Zeile(n) nicht als Request gelesen: " + s.xp + "/REQUEST.DAT";
       }},
      {"request list with a line that is not read as a request",
       [](CheckSite& s) { WriteFile(s.xp + "/REQUEST.DAT", "2:240/5\r\nA.ZIP\r\nB.ZIP\r\n"); },
       [](const CheckSite& s) {
         return "Request-Liste .......... 1 Zeile(n) nicht als Request gelesen: " + s.xp + "/REQUEST.DAT";
       }},
      {"request list with data behind ^Z",
       [](CheckSite& s) { WriteFile(s.xp + "/REQUEST.DAT", "2:240/5\r\nX.ZIP\r\n\r\n\x1a" "2:241/1\r\nY\r\n\r\n"); },
       [](const CheckSite& s) { return "Request-Liste .......... Daten hinter ^Z: " + s.xp + "/REQUEST.DAT"; }},
      {"box file that others can read", [](CheckSite& s) { s.boxMode = 0644; },
       [](const CheckSite& s) {
         return "Box-Datei .............. f\x81r andere lesbar, enth\x84lt das Passwort (chmod go-r): " + s.xp +
                "/02400005.BFG";
       }},
      {"file directory is the Crosspoint directory", [](CheckSite& s) { s.xpoint["FILEDIR"] = s.xp; },
       [](const CheckSite& s) { return "Dateiverzeichnis ....... ist das Crosspoint-Verzeichnis: " + s.xp; }},
      {"inbound is the program directory", [](CheckSite& s) { s.box["SYSOPINFILE"] = s.home; },
       [](const CheckSite& s) { return "Eingangsverzeichnis .... ist das Programmverzeichnis: " + s.home; }},
      {"empty file directory", [](CheckSite& s) { s.xpoint["FILEDIR"] = ""; },
       [](const CheckSite&) {
         return std::string("Dateiverzeichnis ....... nicht gesetzt (FILEDIR in XPOINT.CFG leer)");
       }},
      {"mailer for another machine",
       [](CheckSite& s) {
         // A 32-bit big-endian PowerPC program.
         std::string elf(120, '\0');
         elf.replace(0, 7, "\x7f" "ELF\x01\x02\x01");
         elf[19] = '\x14';
         WriteFile(s.bt + "/BT32.EXE", elf, 0755);
       },
       [](const CheckSite& s) {
         return "BinkleyTerm ............ Programm f\x81r ein anderes System: " + Canonical(s.bt) + "/BT32.EXE";
       },
       false},
      {"mailer not executable", [](CheckSite& s) { WriteFile(s.bt + "/BT32.EXE", StandinScript(), 0644); },
       [](const CheckSite& s) {
         return "BinkleyTerm ............ nicht ausf\x81hrbar (chmod +x): " + Canonical(s.bt) + "/BT32.EXE";
       },
       false},
      {"mailer a link to nowhere",
       [](CheckSite& s) {
         std::remove((s.bt + "/BT32.EXE").c_str());
         ASSERT_EQ(symlink("/no/such/bt-binkd", (s.bt + "/BT32.EXE").c_str()), 0);
       },
       [](const CheckSite& s) {
         return "BinkleyTerm ............ Verweis auf fehlende Datei /no/such/bt-binkd: " + Canonical(s.bt) +
                "/BT32.EXE";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckSite s;
    c.spoil(s);
    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(CheckPart(r.out), Lines(c.line(s), c.mailerChecked ? kMailerOk : "") + kOneToMend);
    EXPECT_EQ(s.Attempts(), 0);
  }
}

// Files saved by a Linux editor work, and are named: Crosspoint on OS/2 needs
// CR LF.
TEST(Check, LoneLineFeedsAreNamed) {
  struct Case {
    const char* name;
    bool settings;  // the box file and XPOINT.CFG with LF only
    bool xpoint;    // one LF among the CR LF of XPOINT.CFG
    bool list;
    const char* names;
  } cases[] = {
      {"all three", true, false, true, "02400005.BFG, XPOINT.CFG, REQUEST.DAT"},
      {"one LF in XPOINT.CFG", false, true, false, "XPOINT.CFG"},
      {"the request list", false, false, true, "REQUEST.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckSite s;
    if (c.settings) s.lineEnd = "\n";
    if (c.xpoint) s.xpoint["COM1-INIT"] = "ATZ\nTEMPDIR=" + s.temp;
    if (c.list) WriteFile(s.xp + "/REQUEST.DAT", "2:240/5\nNODEDIFF.ZIP FILES/geheim\n\n2:241/1\nX.ZIP\n\n");
    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(CheckPart(r.out), Lines("Zeilenenden ............ ok (LF ohne CR: " + std::string(c.names) +
                                          "; CrossPoint unter OS/2 braucht CR LF)",
                                      kMailerOk) +
                                    kReady);
  }
}

// The check counts the server's requests as the conversion takes them: node
// lines with the box's domain, or without one.
TEST(Check, CountAgreesWithTheConversionAcrossDomains) {
  CheckSite s;
  s.box["BOXNAME"] = "2:240/5@fidonet";
  s.box["AKAS"] = "21:1/100.5@fsxnet";
  WriteFile(s.xp + "/REQUEST.DAT",
            "2:240/5@fidonet\r\nA.ZIP\r\n\r\n2:240/5\r\nB.ZIP\r\n\r\n2:240/5@othernet\r\nC.ZIP\r\n\r\n"
            "21:1/100@fsxnet\r\nD.ZIP\r\n\r\n21:1/100@fidonet\r\nE.ZIP\r\n\r\n");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(CheckPart(r.out).find("Request-Liste .......... ok (3 Datei(en) f\x81r diesen Server)\n"),
            std::string::npos)
      << r.out;
}

TEST(Check, NoRequestListIsFine) {
  CheckSite s;
  std::remove((s.xp + "/REQUEST.DAT").c_str());
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(CheckPart(r.out), Lines("Request-Liste .......... ok (keine)", kMailerOk) + kReady);
  EXPECT_FALSE(Exists(s.xp + "/REQUEST.DAT"));
}

// Each drive that a variable maps has a line of its own before the directories.
TEST(Check, MappedDrives) {
  CheckSite s;
  s.env["RUVANE_DRIVE_D"] = s.tmp.path;
  s.env["RUVANE_DRIVE_Q"] = s.tmp / "gone";
  s.box["SYSOPINFILE"] = "D:\\in";
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  std::string expected = Lines("", kMailerOk);
  const std::string first = "Server-Addresse ........ ok\n";
  expected.insert(kCheckStart.size() + first.size(), "Ben\x94tigte Laufwerke .... ok (D:)\n"
                                                     "Laufwerk D: ............ ok (" + s.tmp.path + ")\n" +
                                                         "Laufwerk Q: ............ fehlt: RUVANE_DRIVE_Q=" +
                                                         s.tmp / "gone" + "\n");
  EXPECT_EQ(CheckPart(r.out), expected + kOneToMend);
}

// The drives that the settings name in OS/2 form, in one line: a user of an
// emulator sees which settings are still missing, and where they come from.
TEST(Check, NeededDrivesInOneLine) {
  CheckSite s;
  s.env["RUVANE_DRIVE_D"] = s.tmp.path;
  s.box["SYSOPINFILE"] = "D:\\in";
  s.xpoint["FILEDIR"] = "H:\\FILES";
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  std::string expected =
      Lines("Dateiverzeichnis ....... Laufwerk H: nicht zugeordnet (RUVANE_DRIVE_H setzen): H:\\FILES", kMailerOk);
  const std::string first = "Server-Addresse ........ ok\n";
  expected.insert(kCheckStart.size() + first.size(),
                  "Ben\x94tigte Laufwerke .... nicht zugeordnet: H: (RUVANE_DRIVE_<L> setzen; ruvane --drives liest "
                  "sie aus dem Emulator)\n"
                  "Laufwerk D: ............ ok (" + s.tmp.path + ")\n");
  EXPECT_EQ(CheckPart(r.out), expected + "\nErgebnis ............... 2 Punkt(e) zu beheben.\n");
}

TEST(Check, WithoutAServerAddressShowsItsUsage) {
  TempDir t;
  RunResult r = Launch({"--check"}, {{"RUVANE_HOME", t.path}}, t.path);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kBanner + "RUVANE --check <Server-Addresse> [<XPoint-Verz.> [<Binkley-Verz.>]]\n");
}

// What would end a call with a fatal error before it starts (no XP.EXE, no box
// file, no XPOINT.CFG, no mailer) is a line of the check like the others, and
// every later line is still shown, the drives among them.
TEST(Check, MissingPiecesAreLinesAndEveryLineIsShown) {
  struct Case {
    const char* name;
    std::function<void(CheckSite&)> spoil;   // before the files are written
    std::function<void(CheckSite&)> remove;  // after
    std::function<std::vector<std::string>(const CheckSite&)> lines;
    int problems;
  } cases[] = {
      {"no XP.EXE", [](CheckSite& s) { std::remove((s.xp + "/XP.EXE").c_str()); }, nullptr,
       [](const CheckSite& s) {
         return std::vector<std::string>{"Crosspoint-Pfad ........ XP.EXE fehlt: " + s.xp + "/XP.EXE"};
       },
       1},
      {"no box file", nullptr, [](CheckSite& s) { std::remove((s.xp + "/02400005.BFG").c_str()); },
       [](const CheckSite& s) {
         return std::vector<std::string>{"Box-Datei .............. fehlt: " + s.xp + "/02400005.BFG",
                                         "Eingangsverzeichnis .... nicht gesetzt",
                                         "Ausgangsverzeichnis .... nicht gesetzt"};
       },
       3},
      {"no XPOINT.CFG", nullptr, [](CheckSite& s) { std::remove((s.xp + "/XPOINT.CFG").c_str()); },
       [](const CheckSite& s) {
         return std::vector<std::string>{"XPOINT.CFG ............. fehlt: " + s.xp + "/XPOINT.CFG",
                                         "Dateiverzeichnis ....... fehlt: " + s.xp + "/FILES",
                                         "Temp-Verzeichnis ....... nicht gesetzt (TEMPDIR in XPOINT.CFG)"};
       },
       3},
      {"no mailer", [](CheckSite& s) { std::remove((s.bt + "/BT32.EXE").c_str()); }, nullptr,
       [](const CheckSite& s) {
         return std::vector<std::string>{"BinkleyTerm ............ fehlt (BT32.EXE oder BT.EXE): " + s.bt};
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckSite s;
    s.env["RUVANE_DRIVE_D"] = s.tmp.path;
    if (c.spoil) c.spoil(s);
    RunOptions o = s.Options();
    if (c.remove) c.remove(s);
    RunResult r = RunRuvane(o);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    const std::string part = CheckPart(r.out);
    EXPECT_EQ(part.find("Fataler Fehler"), std::string::npos) << part;
    for (const std::string& line : c.lines(s))
      EXPECT_NE(part.find("\n" + line + "\n"), std::string::npos) << line << "\n" << part;
    EXPECT_NE(part.find("\nLaufwerk D: ............ ok (" + s.tmp.path + ")\n"), std::string::npos) << part;
    EXPECT_NE(part.find("\nRequest-Liste .......... "), std::string::npos) << part;
    EXPECT_NE(part.find("\nErgebnis ............... " + std::to_string(c.problems) + " Punkt(e) zu beheben.\n"),
              std::string::npos)
        << part;
    EXPECT_EQ(s.Attempts(), 0);
  }
}

// The real bt-binkd of this build, once it answers --version as bt-binkd: its
// own check runs on RUVANE.TMP, and its result is the mailer check's.
TEST(Check, RealBtBinkd) {
  const std::string btBinkd = RUVANE_BTBINKD;
  if (access(btBinkd.c_str(), X_OK) != 0) GTEST_SKIP() << "no bt-binkd built";
  RunOptions v;
  v.args = {"--version"};
  RunResult version = testing_support::RunProgram(btBinkd, v);
  if (version.exitCode != 0 || version.out.rfind("bt-binkd v", 0) != 0) {
    GTEST_SKIP() << "bt-binkd does not answer --version yet";
  }
  const std::string answer = version.out.substr(0, version.out.find('\n'));
  for (bool ready : {true, false}) {
    SCOPED_TRACE(ready ? "ready" : "flags directory on an unmapped drive");
    CheckSite s;
    std::remove((s.bt + "/BT32.EXE").c_str());
    ASSERT_EQ(symlink(btBinkd.c_str(), (s.bt + "/BT32.EXE").c_str()), 0);
    s.box["TELEFON"] = "127.0.0.1:24554";
    if (!ready) s.xpoint["TEMPDIR"] = "H:\\TEMP";
    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    const std::string part = CheckPart(r.out);
    EXPECT_NE(part.find("BinkleyTerm ............ ok (" + answer + ")\n"), std::string::npos) << part;
    const std::string last = ready ? "bt-binkd --check ....... ok\n" + kReady
                                   : "bt-binkd --check ....... meldet Fehler (Fehlercode = 0/1)\n" +
                                         // the unmapped drive, the directory on it, bt-binkd's check
                                         std::string("\nErgebnis ............... 3 Punkt(e) zu beheben.\n");
    ASSERT_GE(part.size(), last.size());
    EXPECT_EQ(part.substr(part.size() - last.size()), last) << part;
    EXPECT_EQ(r.exitCode, ready ? 0 : 1) << part;
    EXPECT_EQ(ListDir(s.out), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(s.xp + "/REQUEST.DAT"), s.requests);
  }
}

}  // namespace
}  // namespace driver_tests
