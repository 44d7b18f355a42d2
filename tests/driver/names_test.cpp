// Names that nobody here chose, from a peer, the outbound, the settings or the
// command line, run through the built program under a plain and a UTF-8 locale.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "driver/netcall_site.h"

namespace driver_tests {
namespace {

struct OneCallSite : Site {
  explicit OneCallSite(const std::string& locale) {
    box["REDIALMAX"] = "1";
    env["LC_ALL"] = locale;
  }
};

class HostileNames : public ::testing::TestWithParam<const char*> {
 protected:
  bool Utf8() const { return std::string(GetParam()) != "C"; }
  // The sorting's heading as this locale shows it.
  std::string SortingHeading() const {
    return std::string("Bewege Bin") + (Utf8() ? "\xC3\xA4" : "\x84") + "rdateien nach ";
  }
  // The lines after the sorting's heading, one per moved file, sorted.
  std::vector<std::string> MoveLines(const std::string& out) const {
    return SortedLinesAfter(out, SortingHeading());
  }
};

using Lines = std::vector<std::string>;

// Every file below a directory with its content ("<dir>" for a directory).
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> all;
  for (const std::string& n : ListDir(dir)) {
    struct stat st;
    std::string p = dir + "/" + n;
    if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      all[n] = "<dir>";
      for (const auto& [k, v] : Snapshot(p)) all[n + "/" + k] = v;
    } else {
      all[n] = ReadFile(p);
    }
  }
  return all;
}

// A NUL in a path setting would cut the path at the host, so that it named the
// directory before the NUL: nothing there may be touched.
TEST_P(HostileNames, NulInAPathSettingTouchesNothing) {
  const std::string junk("\0junk", 5);
  struct Case {
    const char* key;
    bool inBox;
    std::string Site::*dir;
  } cases[] = {
      {"SYSOPINFILE", true, &Site::in},
      {"SYSOPOUTFILE", true, &Site::out},
      {"FILEDIR", false, &Site::files},
      {"TEMPDIR", false, &Site::temp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    OneCallSite s(GetParam());
    WriteFile(s.in + "/A.ZIP", "received");
    WriteFile(s.in + "/B.MO0", "mail");
    WriteFile(s.in + "/C.ZIP", "received too");
    WriteFile(s.out + "/00F00005.PKT", "outgoing");
    WriteFile(s.files + "/OLD.ZIP", "old");
    WriteFile(s.temp + "/T", "temp");
    (c.inBox ? s.box : s.xpoint)[c.key] = s.*c.dir + junk;
    // What the directories of the box hold, and what lies beside them.
    auto state = [&s] {
      std::map<std::string, std::map<std::string, std::string>> m;
      for (const std::string* d : {&s.in, &s.out, &s.files, &s.temp}) m[*d] = Snapshot(*d);
      for (const std::string& n : ListDir(s.tmp.path)) m["top"][n] = "";
      return m;
    };
    auto expected = state();
    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    auto after = state();
    const std::string key = c.key;
    if (key != "SYSOPOUTFILE") expected[s.out]["00F00005.CLO"] = "^" + s.out + "/00F00005.PKT\r\n";
    if (key == "TEMPDIR") {
      expected[s.in].erase("A.ZIP");
      expected[s.in].erase("C.ZIP");
      expected[s.files]["A.ZIP"] = "received";
      expected[s.files]["C.ZIP"] = "received too";
    }
    if (key != "SYSOPOUTFILE") expected["top"]["log"] = "";  // the mailer's records
    if (key == "FILEDIR") {
      expected[s.in].erase("A.ZIP");
      expected[s.in].erase("C.ZIP");
      expected[s.in]["RUVANE.HLD"] = "<dir>";
      expected[s.in]["RUVANE.HLD/A.ZIP"] = "received";
      expected[s.in]["RUVANE.HLD/C.ZIP"] = "received too";
    }
    EXPECT_EQ(after, expected);
    if (key == "SYSOPOUTFILE") {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_NE(r.out.find("Fataler Fehler: Datei 00F00005.CLO kann nicht erzeugt werden."), std::string::npos)
          << r.out;
    } else {
      EXPECT_EQ(r.exitCode, 0);
    }
    if (key == "FILEDIR") {
      // A failure of the file directory itself: every file is tried and held.
      Lines lines = MoveLines(r.out);
      EXPECT_EQ(lines, (Lines{"Verschiebe A.ZIP... Fehler 123! Abgelegt in " + s.in + "/RUVANE.HLD/A.ZIP",
                              "Verschiebe C.ZIP... Fehler 123! Abgelegt in " + s.in + "/RUVANE.HLD/C.ZIP"}))
          << r.out;
    }
    // The setting is shown with the NUL as "?".
    EXPECT_EQ(r.out.find('\0'), std::string::npos);
  }
}

// A line break in an outbound name would put a line of its own into the flow
// file, which the mailer would take as a file to send and delete.
TEST_P(HostileNames, ControlCharactersInOutboundNamesAddNoFlowLines) {
  OneCallSite s(GetParam());
  WriteFile(s.bt + "/victim.txt", "victim");
  for (const std::string& name : {std::string("evil\n^victim.txt"), std::string("cr\r^victim.txt"),
                                  std::string("tab\tname.pkt"), std::string("del\x7f.pkt"),
                                  std::string("esc\x1b[2J.pkt")}) {
    WriteFile(s.out + "/" + name, "hostile");
  }
  WriteFile(s.out + "/ok.pkt", "ok");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(CrLfLines(ReadFile(s.Flow())), Lines{"^" + s.out + "/ok.pkt"});
  EXPECT_NE(r.out.find("Erzeuge CLO-File ....... 1 Datei(en)\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(s.bt + "/victim.txt"), "victim");
}

// "?" and "*" in a received name are characters: no existence test or rename
// takes them as a pattern.
TEST_P(HostileNames, WildcardsInReceivedNamesAreLiteral) {
  OneCallSite s(GetParam());
  WriteFile(s.files + "/AB.ZIP", "old ab");
  WriteFile(s.files + "/X.TXT", "old x");
  WriteFile(s.files + "/Q?.ZIP", "old q");
  WriteFile(s.files + "/QA.ZI1", "qa");
  WriteFile(s.in + "/A?.ZIP", "new a");
  WriteFile(s.in + "/*.TXT", "star");
  WriteFile(s.in + "/Q?.ZIP", "new q");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  Lines expected = {"Verschiebe *.TXT... Ok.", "Verschiebe A?.ZIP... Ok.",
                    "Verschiebe Q?.ZIP... (umbenannt in " + s.files + "/Q?.ZI1) Ok."};
  EXPECT_EQ(MoveLines(r.out), expected);
  std::map<std::string, std::string> files = {{"*.TXT", "star"},  {"A?.ZIP", "new a"}, {"AB.ZIP", "old ab"},
                                              {"Q?.ZI1", "old q"}, {"Q?.ZIP", "new q"}, {"QA.ZI1", "qa"},
                                              {"X.TXT", "old x"}};
  EXPECT_EQ(Snapshot(s.files), files);
  EXPECT_TRUE(ListDir(s.in).empty());
}

// A directory, a FIFO and a link that leads nowhere take a name as a file does:
// the older file is renamed past them.
TEST_P(HostileNames, TakenNextNamesAreCountedPast) {
  OneCallSite s(GetParam());
  for (const char* n : {"D", "F", "L"}) {
    WriteFile(s.files + "/" + n + ".ZIP", std::string("old ") + n);
    WriteFile(s.in + "/" + n + ".ZIP", std::string("new ") + n);
  }
  MakeDir(s.files + "/D.ZI1");
  ASSERT_EQ(mkfifo((s.files + "/F.ZI1").c_str(), 0644), 0);
  ASSERT_EQ(symlink("nowhere", (s.files + "/L.ZI1").c_str()), 0);
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  Lines expected;
  for (const char* n : {"D", "F", "L"}) {
    expected.push_back(std::string("Verschiebe ") + n + ".ZIP... (umbenannt in " + s.files + "/" + n + ".ZI2) Ok.");
    EXPECT_EQ(ReadFile(s.files + "/" + n + ".ZIP"), std::string("new ") + n);
    EXPECT_EQ(ReadFile(s.files + "/" + n + ".ZI2"), std::string("old ") + n);
  }
  EXPECT_EQ(MoveLines(r.out), expected);
  struct stat st;
  ASSERT_EQ(lstat((s.files + "/D.ZI1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(lstat((s.files + "/F.ZI1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat((s.files + "/L.ZI1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A received name that makes the path longer than 255 bytes fails on its own,
// and so does one whose older file in the file directory cannot take its next
// name for the same reason; the files around them are sorted.
TEST_P(HostileNames, ALongNameDoesNotStopTheSorting) {
  OneCallSite s(GetParam());
  const std::size_t length = std::min<std::size_t>(250, 255 - s.in.size() + 10);
  const std::string longName = std::string(length - 4, 'L') + ".ZIP";
  // Fits as it is; its next free name (with ".001") would not.
  const std::string nearName(255 - s.files.size() - 1 - 2, 'N');
  WriteFile(s.files + "/" + nearName, "older");
  const Lines others = {"A1.ZIP", "B2.ARJ", "C3", "D4.ZIP", "E5.ZIP"};
  for (const std::string& n : others) WriteFile(s.in + "/" + n, n);
  WriteFile(s.in + "/" + longName, "long");
  WriteFile(s.in + "/" + nearName, "near");
  WriteFile(s.in + "/MAIL.MO0", "mail");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  Lines lines = MoveLines(r.out);
  ASSERT_EQ(lines.size(), others.size() + 2) << r.out;
  std::size_t failed = 0;
  for (const std::string& line : lines) {
    if (line.rfind("Verschiebe LLLL", 0) == 0) {
      ++failed;
      EXPECT_EQ(line, "Verschiebe " + longName + "... Fehler 206! Abgelegt in " + s.in + "/RUVANE.HLD") << line;
    } else if (line.rfind("Verschiebe NNNN", 0) == 0) {
      // The older file cannot take its next name: it stays, the newcomer is held.
      ++failed;
      EXPECT_EQ(line, "Verschiebe " + nearName + "... Fehler 206! Abgelegt in " + s.in + "/RUVANE.HLD");
    } else {
      EXPECT_EQ(line.substr(line.size() - 7), "... Ok.") << line;
    }
  }
  EXPECT_EQ(failed, 2u);
  for (const std::string& n : others) EXPECT_EQ(ReadFile(s.files + "/" + n), n) << n;
  EXPECT_EQ(ReadFile(s.files + "/" + nearName), "older");
  EXPECT_EQ(ListDir(s.in), (Lines{"MAIL.MO0", "RUVANE.HLD"}));
  Lines held = {longName, nearName};
  std::sort(held.begin(), held.end());
  EXPECT_EQ(ListDir(s.in + "/RUVANE.HLD"), held);
  EXPECT_EQ(ReadFile(s.in + "/RUVANE.HLD/" + nearName), "near");
}

// Names outside code page 850, bytes that are no UTF-8 (a CP437 name) and a
// German name are moved with their exact bytes, and so is the older file of
// the same name when it is renamed; each shows readable.
TEST_P(HostileNames, NamesKeepTheirBytes) {
  OneCallSite s(GetParam());
  struct Case {
    std::string host;       // base name on disk; ".zip" received, ".zi1" older
    std::string shownUtf8;  // how a UTF-8 locale shows the base name
  } cases[] = {
      {"euro\xE2\x82\xAC", "euro\xE2\x82\xAC"},
      {"raw\x81", "raw\xC3\xBC"},  // the byte shows as its CP850 character
      {"M\xC3\xBCller", "M\xC3\xBCller"},
      {"\xD0\xBF\xD1\x83\xD0\xBD\xD0\xBA\xD1\x82", "\xD0\xBF\xD1\x83\xD0\xBD\xD0\xBA\xD1\x82"},
  };
  Lines expected;
  std::map<std::string, std::string> files;
  for (const Case& c : cases) {
    WriteFile(s.in + "/" + c.host + ".zip", "new " + c.host);
    WriteFile(s.files + "/" + c.host + ".zip", "old " + c.host);
    WriteFile(s.in + "/" + c.host + " alone.txt", "alone " + c.host);
    const std::string shown = Utf8() ? c.shownUtf8 : c.host;
    expected.push_back("Verschiebe " + shown + ".zip... (umbenannt in " + s.files + "/" + shown + ".zi1) Ok.");
    expected.push_back("Verschiebe " + shown + " alone.txt... Ok.");
    files[c.host + ".zip"] = "new " + c.host;
    files[c.host + ".zi1"] = "old " + c.host;
    files[c.host + " alone.txt"] = "alone " + c.host;
  }
  std::sort(expected.begin(), expected.end());
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(MoveLines(r.out), expected);
  EXPECT_EQ(Snapshot(s.files), files);
  EXPECT_TRUE(ListDir(s.in).empty());
}

// Names of bytes that are no UTF-8, each with an older file of its name. A long
// one: its text would be far longer in UTF-8 than on disk, but the older file's
// next name is made from its bytes and fits the host as the host counts
// (bytes). Two that are one text apart from letter case once counted up: the
// free-name search asks for the bytes that the rename uses. Every received file
// leaves the inbound (Crosspoint deletes what is left there) and lands under its
// exact name; no file is lost or doubled.
TEST_P(HostileNames, OlderFilesOfRawNamesAreRenamedInTheirBytes) {
  const std::string box(90, '\xB3');  // a CP850 box line each, three bytes in UTF-8
  const std::vector<Lines> cases = {{box}, {"ab\xD7.001", "AB\xD7"}, {"AB\xD7", "ab\xD7.001"},
                                    {box + ".\xB3", box}, {box + "."}};
  for (const Lines& names : cases) {
    SCOPED_TRACE(testing::PrintToString(names));
    OneCallSite s(GetParam());
    std::map<std::string, int> bodies;
    for (const std::string& n : names) {
      WriteFile(s.in + "/" + n, "new " + n);
      WriteFile(s.files + "/" + n, "old " + n);
      bodies["new " + n] = 0;
      bodies["old " + n] = 0;
    }
    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    Lines lines = MoveLines(r.out);
    EXPECT_EQ(lines.size(), names.size()) << r.out;
    for (const std::string& line : lines) EXPECT_EQ(line.substr(line.size() - 4), " Ok.") << line;
    EXPECT_TRUE(ListDir(s.in).empty());
    for (const std::string& n : names) EXPECT_EQ(ReadFile(s.files + "/" + n), "new " + n);
    const auto files = Snapshot(s.files);
    EXPECT_EQ(files.size(), bodies.size());
    for (const auto& [name, body] : files) {
      ASSERT_EQ(bodies.count(body), 1u) << name;
      EXPECT_EQ(++bodies[body], 1) << name;
    }
  }
}

// A Crosspoint and a BinkleyTerm directory named in Cyrillic are found, shown as
// they are, and the mailer runs in its directory.
TEST_P(HostileNames, CyrillicDirectoriesOnTheCommandLine) {
  OneCallSite s(GetParam());
  const std::string point = s.tmp / "\xD0\xBF\xD1\x83\xD0\xBD\xD0\xBA\xD1\x82";  // пункт
  MakeDir(point);
  s.xp = point + "/xp";
  s.bt = point + "/bt";
  MakeDir(s.xp);
  MakeDir(s.bt);
  WriteFile(s.xp + "/XP.EXE", "");
  WriteFile(s.bt + "/BT32.EXE", StandinScript(), 0755);
  s.args = {"2:240/5", s.xp, s.bt};
  WriteFile(s.in + "/GOT.ZIP", "got");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Crosspoint-Pfad ........ " + s.xp + "\nBinkleyTerm-Pfad ....... " + s.bt + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("nicht gefunden"), std::string::npos) << r.out;
  ASSERT_EQ(s.Attempts(), 1);
  EXPECT_EQ(s.Record(1, "cwd"), Canonical(s.bt) + "\n");
  EXPECT_EQ(ReadFile(s.files + "/GOT.ZIP"), "got");
}

// Escape, bell, backspace and line breaks in a received name or a directory
// show as "?": no control byte of a name reaches the terminal.
TEST_P(HostileNames, ControlCharactersNeverReachTheTerminal) {
  OneCallSite s(GetParam());
  const std::string files = s.tmp / "fi\x1b[2Jles";
  MakeDir(files);
  s.xpoint["FILEDIR"] = files;
  struct Case {
    std::string host;
    std::string shown;
  } cases[] = {
      {"x\x1b]0;pwn\x07.zip", "x?]0;pwn?.zip"},
      {"b\x08\x08" "ack.zip", "b??ack.zip"},
      {"nl\nname\r.zip", "nl?name?.zip"},
      {"del\x7f.zip", "del?.zip"},
  };
  Lines expected;
  for (const Case& c : cases) {
    WriteFile(s.in + "/" + c.host, c.host);
    expected.push_back("Verschiebe " + c.shown + "... Ok.");
  }
  if (Utf8()) {
    // A C1 control character, as UTF-8, is a control character too.
    WriteFile(s.in + "/c1\xC2\x9B" "2J.zip", "c1");
    expected.push_back("Verschiebe c1?2J.zip... Ok.");
  }
  std::sort(expected.begin(), expected.end());
  // The server address is shown as typed, but for its control characters.
  s.args[0] = "2:240/5.\x1b]0;pwn\x07";
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_NE(r.out.find("Netzanruf bei .......... 2:240/5.?]0;pwn?\n"), std::string::npos) << r.out;
  EXPECT_EQ(MoveLines(r.out), expected);
  EXPECT_NE(r.out.find(SortingHeading() + s.tmp.path + "/fi?[2Jles\n"), std::string::npos) << r.out;
  for (char c : r.out) {
    unsigned char b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b == '\n' || (b >= 32 && b != 127)) << "control byte " << int(b) << " in the output";
  }
  if (Utf8()) {
    EXPECT_EQ(r.out.find("\xC2\x9B"), std::string::npos);
  }
  for (const Case& c : cases) EXPECT_EQ(ReadFile(files + "/" + c.host), c.host);
  EXPECT_TRUE(ListDir(s.in).empty());
}

INSTANTIATE_TEST_SUITE_P(Locales, HostileNames, ::testing::Values("C", "C.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "C" ? std::string("Plain") : std::string("Utf8");
                         });

}  // namespace
}  // namespace driver_tests
