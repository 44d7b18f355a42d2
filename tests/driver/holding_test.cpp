// Nothing received is left where Crosspoint's import deletes it: mail stays
// mail under a name in capitals, resends are not kept twice, dot names are
// sorted, and what cannot be moved is held in the inbound's RUVANE.HLD until
// the next run moves it on. Run through the built program under the C, a UTF-8
// and an ISO-8859-1 locale.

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

using Lines = std::vector<std::string>;

// An ISO-8859-1 locale made with localedef into a folder for LOCPATH, once.
const std::string& LatinLocaleDir() {
  static TempDir dir;
  static bool made = false;
  if (!made) {
    made = true;
    RunOptions o;
    o.args = {"-c", "-i", "de_DE", "-f", "ISO-8859-1", dir.path + "/de_DE.ISO-8859-1"};
    RunProgram("/usr/bin/localedef", o);
  }
  return dir.path;
}

class Receiving : public ::testing::TestWithParam<const char*> {
 protected:
  bool Utf8() const { return std::string(GetParam()) == "C.UTF-8"; }
  bool Latin() const { return std::string(GetParam()) == "de_DE.ISO-8859-1"; }
  void SetUp() override {
    if (Latin() && !Exists(LatinLocaleDir() + "/de_DE.ISO-8859-1")) GTEST_SKIP() << "localedef cannot make the locale";
  }
  // A site for one call under the test's locale.
  void Prepare(Site& s) const {
    s.box["REDIALMAX"] = "1";
    s.env["LC_ALL"] = GetParam();
    if (Latin()) s.env["LOCPATH"] = LatinLocaleDir();
  }
  // A CP850 text of the program as this locale shows it (its umlauts).
  std::string Shown(std::string text) const {
    std::string out;
    for (char c : text) {
      const char* u = c == '\x84' ? "\xC3\xA4" : c == '\x94' ? "\xC3\xB6" : c == '\x81' ? "\xC3\xBC" : nullptr;
      const char* l = c == '\x84' ? "\xE4" : c == '\x94' ? "\xF6" : c == '\x81' ? "\xFC" : nullptr;
      if (Utf8() && u != nullptr) {
        out += u;
      } else if (Latin() && l != nullptr) {
        out += l;
      } else {
        out += c;
      }
    }
    return out;
  }
  // Nothing in the inbound but, perhaps, an empty holding folder.
  static bool EmptyButTheHoldingFolder(const std::string& in) {
    const Lines all = ListDir(in);
    return all.empty() || (all == Lines{"RUVANE.HLD"} && ListDir(in + "/RUVANE.HLD").empty());
  }
  Lines MoveLines(const std::string& out) const { return SortedLinesAfter(out, Shown("Bewege Bin\x84rdateien nach ")); }
  // Every plain file of a folder with its content.
  static std::multiset<std::string> Contents(const std::string& dir) {
    std::multiset<std::string> all;
    for (const std::string& n : ListDir(dir)) {
      struct stat st;
      if (lstat((dir + "/" + n).c_str(), &st) == 0 && S_ISREG(st.st_mode)) all.insert(ReadFile(dir + "/" + n));
    }
    return all;
  }
};

// Mail whose name in capitals is taken gets a free one as binkd makes it; a
// resend of the file under one of them is deleted; a dot name becomes "_".
TEST_P(Receiving, MailStaysMail) {
  Site s;
  Prepare(s);
  WriteFile(s.in + "/6B3A65EA.SU0", "waiting");
  WriteFile(s.in + "/6b3a65ea.su0", "new bundle");
  WriteFile(s.in + "/0000ABCD.PKT", "packet 1");
  WriteFile(s.in + "/0000abcd.pkt", "packet 2");
  WriteFile(s.in + "/ABCD1234.MO0", "resent");
  WriteFile(s.in + "/abcd1234.mo0", "resent");
  WriteFile(s.in + "/ABCD5678.MO0", "first");
  WriteFile(s.in + "/ABCD5670.MO0", "second");
  WriteFile(s.in + "/abcd5678.mo0", "second");
  WriteFile(s.in + "/.0000beef.pkt", "dot mail");
  // The name in capitals is free: another file of the same bytes under a
  // counted name is another message.
  WriteFile(s.in + "/ABCD9990.MO0", "same bytes");
  WriteFile(s.in + "/abcd9999.mo0", "same bytes");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  Lines expected = {"Post 6b3a65ea.su0 umbenannt in 6B3A65E0.SU0 (6B3A65EA.SU0 belegt).",
                    "Post 0000abcd.pkt umbenannt in 0000ABC0.PKT (0000ABCD.PKT belegt).",
                    Shown("Post abcd1234.mo0 doppelt (gleich ABCD1234.MO0), gel\x94scht."),
                    Shown("Post abcd5678.mo0 doppelt (gleich ABCD5670.MO0), gel\x94scht."),
                    "Post .0000beef.pkt umbenannt in _0000BEEF.PKT."};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(MoveLines(r.out), expected) << r.out;
  EXPECT_EQ(ListDir(s.in), (Lines{"0000ABC0.PKT", "0000ABCD.PKT", "6B3A65E0.SU0", "6B3A65EA.SU0", "ABCD1234.MO0",
                                  "ABCD5670.MO0", "ABCD5678.MO0", "ABCD9990.MO0", "ABCD9999.MO0", "_0000BEEF.PKT"}));
  EXPECT_EQ(ReadFile(s.in + "/6B3A65E0.SU0"), "new bundle");
  EXPECT_EQ(ReadFile(s.in + "/0000ABC0.PKT"), "packet 2");
  EXPECT_EQ(ReadFile(s.in + "/_0000BEEF.PKT"), "dot mail");
  EXPECT_TRUE(ListDir(s.files).empty());
}

// Two byte spellings of one text (raw 0xDB, and its UTF-8 form) both end as
// mail in capitals.
TEST_P(Receiving, TwoSpellingsOfMailBothEndInCapitals) {
  Site s;
  Prepare(s);
  WriteFile(s.in + "/\xDB.pkt", "raw");
  WriteFile(s.in + "/\xE2\x96\x88.pkt", "utf-8");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ListDir(s.in), (Lines{"\xDB.PKT", "\xE2\x96\x88.PKT"})) << r.out;
  EXPECT_EQ(ReadFile(s.in + "/\xDB.PKT"), "raw");
}

// Mail without a free name (all 36 taken) is held; each later run tries it
// again and brings it back once a name is free.
TEST_P(Receiving, MailWithoutAFreeNameIsHeldAndComesBack) {
  Site s;
  Prepare(s);
  WriteFile(s.in + "/F.PKT", "taken F");
  for (char c : std::string("0123456789ABCDEGHIJKLMNOPQRSTUVWXYZ")) {
    WriteFile(s.in + "/" + std::string(1, c) + ".PKT", std::string("taken ") + c);
  }
  WriteFile(s.in + "/f.pkt", "newcomer");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(MoveLines(r.out),
            Lines{"Post f.pkt nicht umbenannt in F.PKT, Fehler 5! Abgelegt in " + s.in + "/RUVANE.HLD/f.pkt"});
  EXPECT_EQ(ReadFile(s.in + "/RUVANE.HLD/f.pkt"), "newcomer");
  struct stat st;
  ASSERT_EQ(stat((s.in + "/RUVANE.HLD").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  RunResult again = s.Start();
  EXPECT_EQ(MoveLines(again.out), Lines{"Post " + s.in + "/RUVANE.HLD/f.pkt bleibt abgelegt (Fehler 5)."});
  ASSERT_EQ(unlink((s.in + "/Q.PKT").c_str()), 0);
  RunResult third = s.Start();
  EXPECT_EQ(MoveLines(third.out), Lines{Shown("Post " + s.in +
                                              "/RUVANE.HLD/f.pkt zur\x81"
                                              "ck als Q.PKT.")});
  EXPECT_EQ(ReadFile(s.in + "/Q.PKT"), "newcomer");
  EXPECT_TRUE(ListDir(s.in + "/RUVANE.HLD").empty());
}

// A resend of another file is deleted; a file of the same size with other
// bytes is an older file as ever; dot names are stored with "_".
TEST_P(Receiving, ResendsAndDotNames) {
  Site s;
  Prepare(s);
  WriteFile(s.files + "/README.TXT", "same bytes");
  WriteFile(s.in + "/README.TXT", "same bytes");
  WriteFile(s.files + "/LOOKS.TXT", "other byte");
  WriteFile(s.in + "/LOOKS.TXT", "other bytes");
  WriteFile(s.files + "/SIZE.TXT", "aaaa");
  WriteFile(s.in + "/SIZE.TXT", "aaab");
  WriteFile(s.in + "/.profile", "profile");
  WriteFile(s.in + "/.hidden.zip", "hidden");
  WriteFile(s.in + "/.._.._evil.txt", "evil");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  Lines expected = {Shown("Verschiebe README.TXT... doppelt (gleich " + s.files + "/README.TXT), gel\x94scht."),
                    "Verschiebe LOOKS.TXT... (umbenannt in " + s.files + "/LOOKS.TX1) Ok.",
                    "Verschiebe SIZE.TXT... (umbenannt in " + s.files + "/SIZE.TX1) Ok.",
                    "Verschiebe .profile als _profile... Ok.",
                    "Verschiebe .hidden.zip als _hidden.zip... Ok.",
                    "Verschiebe .._.._evil.txt als _._.._evil.txt... Ok."};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(MoveLines(r.out), expected) << r.out;
  EXPECT_TRUE(ListDir(s.in).empty());
  EXPECT_EQ(ListDir(s.files), (Lines{"LOOKS.TX1", "LOOKS.TXT", "README.TXT", "SIZE.TX1", "SIZE.TXT", "_._.._evil.txt",
                                     "_hidden.zip", "_profile"}));
  EXPECT_EQ(ReadFile(s.files + "/SIZE.TXT"), "aaab");
}

// The causes that stopped the walk: names that differ only in letter case, an older
// file's next name made from its bytes, one text in two byte spellings.
TEST_P(Receiving, OlderFilesOfEveryKindStopNothing) {
  Site s;
  Prepare(s);
  WriteFile(s.files + "/README.TXT", "old upper");
  WriteFile(s.files + "/readme.txt", "old lower");
  WriteFile(s.in + "/README.TXT", "new");
  const std::string blocks(85, '\xDB');
  WriteFile(s.files + "/" + blocks + "9.9", "old blocks");
  WriteFile(s.in + "/" + blocks + "9.9", "new blocks");
  const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87";
  WriteFile(s.files + "/" + chinese + ".9", "old chinese");
  WriteFile(s.in + "/" + chinese + ".9", "new chinese");
  WriteFile(s.files + "/\xDB.TXT", "old raw");
  WriteFile(s.files + "/\xE2\x96\x88.TXT", "old utf-8");
  WriteFile(s.in + "/\xDB.TXT", "new raw");
  WriteFile(s.in + "/\xE2\x96\x88.TXT", "new utf-8");
  const std::multiset<std::string> before = [&] {
    std::multiset<std::string> all = Contents(s.files);
    for (const std::string& c : Contents(s.in)) all.insert(c);
    return all;
  }();
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(EmptyButTheHoldingFolder(s.in)) << r.out;
  EXPECT_EQ(Contents(s.files), before) << r.out;
  // Each received file under its own bytes.
  EXPECT_EQ(ReadFile(s.files + "/\xDB.TXT"), "new raw");
  EXPECT_EQ(ReadFile(s.files + "/\xE2\x96\x88.TXT"), "new utf-8");
  EXPECT_EQ(ReadFile(s.files + "/README.TXT"), "new");
  EXPECT_EQ(ReadFile(s.files + "/readme.txt"), "old lower");
  EXPECT_EQ(ReadFile(s.files + "/README.TX1"), "old upper");
  // The older files' next names are their bytes counted on.
  EXPECT_EQ(ReadFile(s.files + "/" + blocks + "910"), "old blocks");
  EXPECT_EQ(ReadFile(s.files + "/" + chinese + "10"), "old chinese");
  EXPECT_EQ(ReadFile(s.files + "/" + chinese + ".9"), "new chinese");
  for (const std::string& line : MoveLines(r.out)) {
    // The second spelling is held for the walk and moved on after it.
    if (line.find("... Name doppelt vergeben, abgelegt in ") == std::string::npos) {
      EXPECT_NE(line.find(" Ok."), std::string::npos) << line;
    }
  }
}

// Names with bytes that are no UTF-8: a dot name beside its older file, a
// resend of a dot name, two spellings of one text.
TEST_P(Receiving, RawBytesBesideOlderFiles) {
  Site s;
  Prepare(s);
  WriteFile(s.files + "/_8765.\xDB", "old");
  WriteFile(s.in + "/.8765.\xDB", "new");
  WriteFile(s.files + "/_T\xA0.zip", "resent");
  WriteFile(s.in + "/.T\xA0.zip", "resent");
  WriteFile(s.in +
                "/\xC3\xA4\x81"
                "9.Txt",
            "first");
  WriteFile(s.in +
                "/\x84\xC3\xBC"
                "9.Txt",
            "second");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_TRUE(EmptyButTheHoldingFolder(s.in)) << r.out;
  EXPECT_EQ(ReadFile(s.files + "/_8765.\xDB"), "new") << r.out;
  EXPECT_EQ(ReadFile(s.files + "/\xC3\xA4\x81"
                               "9.Txt"),
            "first");
  EXPECT_EQ(ReadFile(s.files + "/\x84\xC3\xBC"
                               "9.Txt"),
            "second");
  EXPECT_EQ(ReadFile(s.files + "/_T\xA0.zip"), "resent");
  EXPECT_EQ(Contents(s.files), (std::multiset<std::string>{"first", "new", "old", "resent", "second"})) << r.out;
}

// Two spellings of one dot name, one of them a resend of the older file: the
// held spelling moves on with "_" for its dot like any received file, and as
// a resend it is deleted, though the other spelling renamed its equal aside.
TEST_P(Receiving, HeldSpellingOfADotNameMovesOnUndotted) {
  Site s;
  Prepare(s);
  WriteFile(s.files + "/_F.\xE2\x96\x88", "resent");
  WriteFile(s.in + "/.F.\xE2\x96\x88", "resent");
  WriteFile(s.in + "/.F.\xDB", "raw");
  // Without a resend: each under its own bytes.
  WriteFile(s.in + "/.G.\xE2\x96\x88", "g utf-8");
  WriteFile(s.in + "/.G.\xDB", "g raw");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(EmptyButTheHoldingFolder(s.in)) << r.out;
  for (const std::string& f : ListDir(s.files)) EXPECT_NE(f[0], '.') << f << "\n" << r.out;
  EXPECT_EQ(Contents(s.files), (std::multiset<std::string>{"g raw", "g utf-8", "raw", "resent"})) << r.out;
  EXPECT_EQ(ReadFile(s.files + "/_G.\xE2\x96\x88"), "g utf-8");
  EXPECT_EQ(ReadFile(s.files + "/_G.\xDB"), "g raw");
}

// Two byte spellings of one text held in RUVANE.HLD (raw 0x81, and its UTF-8
// form): each moves on under its own bytes, and the one moved first is not
// renamed aside for the other.
TEST_P(Receiving, BothHeldSpellingsMoveOn) {
  Site s;
  Prepare(s);
  const std::string hld = s.in + "/RUVANE.HLD/";
  MakeDir(hld);
  chmod(hld.c_str(), 0700);
  WriteFile(hld + "\xC3\xBC.tar.gz", "utf-8");
  WriteFile(hld + "\x81.tar.gz", "raw");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(ListDir(hld).empty()) << r.out;
  EXPECT_EQ(ReadFile(s.files + "/\xC3\xBC.tar.gz"), "utf-8") << r.out;
  EXPECT_EQ(ReadFile(s.files + "/\x81.tar.gz"), "raw") << r.out;
  EXPECT_EQ(ListDir(s.files).size(), 2u) << r.out;
}

// A received file whose text an older file of other bytes has (raw 0xDB and
// its UTF-8 form) while no next name of the older one fits: the received
// file takes its own bytes, which are free, and the older one stays.
TEST_P(Receiving, OtherSpellingWithoutANextNameStaysBeside) {
  Site s;
  Prepare(s);
  std::string utf8, raw;
  for (int i = 0; i < 84; ++i) utf8 += "\xE2\x96\x88", raw += "\xDB";
  WriteFile(s.files + "/" + utf8 + "X9", "older");
  WriteFile(s.in + "/" + raw + "X9", "raw");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_TRUE(EmptyButTheHoldingFolder(s.in)) << r.out;
  EXPECT_EQ(ReadFile(s.files + "/" + utf8 + "X9"), "older") << r.out;
  EXPECT_EQ(ReadFile(s.files + "/" + raw + "X9"), "raw") << r.out;
  EXPECT_EQ(ListDir(s.files).size(), 2u) << r.out;
}

// Held files whose own names fit the place they go to, while their paths
// through RUVANE.HLD pass 255 characters: each moves on like any held file,
// under its own bytes (mail in capitals back into the inbound, a dot name
// with "_"), those held before the run and the second byte spelling held during it.
TEST_P(Receiving, HeldFilesWhosePathsThroughTheFolderAreTooLongMoveOn) {
  Site s;
  Prepare(s);
  // Names that fit the file directory with two bytes to spare.
  const std::size_t length = 255 - 1 - s.files.size() - 2;
  ASSERT_GE(s.files.size(), s.in.size()) << "the names are made to fit the longer of the two";
  ASSERT_GT(length, 8u) << "TMPDIR is too deep for the names of this case: " << s.tmp.path;
  ASSERT_GT(s.in.size() + 1 + std::string("RUVANE.HLD/").size() + length, 255u);
  const std::string hld = s.in + "/RUVANE.HLD/";
  MakeDir(hld);
  chmod(hld.c_str(), 0700);
  const std::string file = std::string(length - 4, 'a') + ".ZIP";
  const std::string dot = "." + std::string(length - 5, 'b') + ".txt";
  const std::string mail = std::string(length - 4, 'c') + ".pkt";
  WriteFile(hld + file, "file");
  WriteFile(hld + dot, "dot");
  WriteFile(hld + mail, "mail");
  const std::string spelling = std::string(length - 2, 'd') + ".";
  WriteFile(s.in + "/" + spelling + "\xDB", "raw");
  WriteFile(s.in + "/" + spelling + "\xE2\x96\x88", "utf-8");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(ListDir(hld).empty()) << r.out;
  EXPECT_EQ(ListDir(s.in), (Lines{std::string(length - 4, 'C') + ".PKT", "RUVANE.HLD"})) << r.out;
  EXPECT_EQ(ReadFile(s.files + "/" + file), "file");
  EXPECT_EQ(ReadFile(s.files + "/_" + dot.substr(1)), "dot");
  EXPECT_EQ(ReadFile(s.files + "/" + spelling + "\xDB"), "raw");
  EXPECT_EQ(ReadFile(s.files + "/" + spelling + "\xE2\x96\x88"), "utf-8");
  EXPECT_EQ(ListDir(s.files).size(), 4u);

  // Where the move on fails, the file stays held under its own name.
  s.xpoint["FILEDIR"] = s.tmp / "nofiles";
  WriteFile(hld + file, "again");
  RunResult next = s.Start();
  EXPECT_NE(next.out.find("Verschiebe " + s.in + "/RUVANE.HLD... Fehler 3! Bleibt abgelegt.\n"), std::string::npos)
      << next.out;
  EXPECT_EQ(ListDir(hld), Lines{file});
  EXPECT_EQ(ReadFile(hld + file), "again");
}

// Held mail whose paths through RUVANE.HLD pass 255 characters: each is moved
// on by way of the same short name in the folder, free again once the one
// before came back, and each comes back under the capitals of its own name,
// whatever order the folder lists them in.
TEST_P(Receiving, HeldMailWithTooLongPathsEachComesBackUnderItsOwnName) {
  Site s;
  Prepare(s);
  // Names that fit the inbound with two bytes to spare.
  const std::size_t length = 255 - 1 - s.in.size() - 2;
  ASSERT_GT(length, 8u) << "TMPDIR is too deep for the names of this case: " << s.tmp.path;
  ASSERT_GT(s.in.size() + 1 + std::string("RUVANE.HLD/").size() + length, 255u);
  const std::string hld = s.in + "/RUVANE.HLD/";
  MakeDir(hld);
  chmod(hld.c_str(), 0700);
  // Each file's content is its letter; it comes back as the letter's capitals.
  const std::string letters = "cef";
  auto back = [&](char c) { return std::string(length - 4, static_cast<char>(c - 'a' + 'A')) + ".PKT"; };
  for (char c : letters) WriteFile(hld + std::string(length - 4, c) + ".pkt", std::string(1, c));
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(ListDir(hld).empty()) << r.out;
  EXPECT_EQ(ListDir(s.in), (Lines{back('c'), back('e'), back('f'), "RUVANE.HLD"})) << r.out;
  for (char c : letters) EXPECT_EQ(ReadFile(s.in + "/" + back(c)), std::string(1, c));
  EXPECT_TRUE(ListDir(s.files).empty());
}

// A file directory that is missing: every file is tried and held with its
// line; --check names them; the next run moves them on first.
TEST_P(Receiving, MissingFileDirHoldsEveryFileUntilTheNextRun) {
  Site s;
  Prepare(s);
  s.xpoint["FILEDIR"] = s.tmp / "nofiles";
  for (const char* f : {"A.ZIP", "B.ZIP", ".dot"}) WriteFile(s.in + "/" + f, f);
  WriteFile(s.in + "/D.MO0", "mail");
  WriteFile(s.in + "/RUVANE.HLD.TXT", "near the name");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  const std::string hld = s.in + "/RUVANE.HLD/";
  EXPECT_EQ(MoveLines(r.out), (Lines{"Verschiebe .dot als _dot... Fehler 3! Abgelegt in " + hld + "_dot",
                                     "Verschiebe A.ZIP... Fehler 3! Abgelegt in " + hld + "A.ZIP",
                                     "Verschiebe B.ZIP... Fehler 3! Abgelegt in " + hld + "B.ZIP",
                                     "Verschiebe RUVANE.HLD.TXT... Fehler 3! Abgelegt in " + hld + "RUVANE.HLD.TXT"}));
  EXPECT_EQ(ListDir(s.in), (Lines{"D.MO0", "RUVANE.HLD"}));
  EXPECT_EQ(ListDir(s.in + "/RUVANE.HLD"), (Lines{"A.ZIP", "B.ZIP", "RUVANE.HLD.TXT", "_dot"}));

  // A second file of a held name gets a free one.
  WriteFile(s.in + "/A.ZIP", "A again");
  RunResult more = s.Start();
  EXPECT_NE(more.out.find("Verschiebe A.ZIP... Fehler 3! Abgelegt in " + hld + "0.ZIP\n"), std::string::npos)
      << more.out;
  EXPECT_EQ(ReadFile(hld + "0.ZIP"), "A again");

  RunOptions check = s.Options();
  check.args.insert(check.args.begin(), "--check");
  RunResult c = RunRuvane(check);
  EXPECT_NE(c.out.find("Abgelegt ............... " + hld + "A.ZIP\n"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("Abgelegt ............... " + hld + "0.ZIP\n"), std::string::npos) << c.out;
  EXPECT_EQ(ListDir(s.in + "/RUVANE.HLD").size(), 5u);

  MakeDir(s.tmp / "nofiles");
  RunResult next = s.Start();
  EXPECT_EQ(MoveLines(next.out),
            (Lines{"Verschiebe " + hld + "0.ZIP... Ok.", "Verschiebe " + hld + "A.ZIP... Ok.",
                   "Verschiebe " + hld + "B.ZIP... Ok.", "Verschiebe " + hld + "RUVANE.HLD.TXT... Ok.",
                   "Verschiebe " + hld + "_dot... Ok."}))
      << next.out;
  EXPECT_TRUE(ListDir(s.in + "/RUVANE.HLD").empty());
  EXPECT_EQ(ReadFile(s.tmp / "nofiles/_dot"), ".dot");
  EXPECT_EQ(ReadFile(s.tmp / "nofiles/A.ZIP"), "A.ZIP");
  EXPECT_EQ(ReadFile(s.tmp / "nofiles/0.ZIP"), "A again");
}

// A holding folder that is a link or a plain file is never used: the link is
// left alone and the line says so; a received file of that name is sorted
// first, and the folder is made after it.
TEST_P(Receiving, HoldingFolderThatIsNoFolderOfOurs) {
  {
    Site s;
    Prepare(s);
    s.xpoint["FILEDIR"] = s.tmp / "nofiles";
    MakeDir(s.tmp / "elsewhere");
    ASSERT_EQ(symlink((s.tmp / "elsewhere").c_str(), (s.in + "/RUVANE.HLD").c_str()), 0);
    WriteFile(s.in + "/A.ZIP", "a");
    RunResult r = s.Start();
    EXPECT_EQ(MoveLines(r.out), Lines{Shown("Verschiebe A.ZIP... Fehler 3! Ablage in " + s.in +
                                            "/RUVANE.HLD nicht m\x94glich (Fehler 5).")});
    EXPECT_EQ(ReadFile(s.in + "/A.ZIP"), "a");
    EXPECT_TRUE(ListDir(s.tmp / "elsewhere").empty());
  }
  {
    Site s;
    Prepare(s);
    WriteFile(s.in + "/RUVANE.HLD", "a received file");
    const std::string longName = std::string(250 - s.in.size(), 'L') + ".ZIP";
    WriteFile(s.in + "/" + longName, "long");
    RunResult r = s.Start();
    // The held path would pass 255 characters: the line names the folder.
    EXPECT_EQ(MoveLines(r.out), (Lines{"Verschiebe " + longName + "... Fehler 206! Abgelegt in " + s.in + "/RUVANE.HLD",
                                       "Verschiebe RUVANE.HLD... Ok."}))
        << r.out;
    EXPECT_EQ(ReadFile(s.files + "/RUVANE.HLD"), "a received file");
    EXPECT_EQ(ReadFile(s.in + "/RUVANE.HLD/" + longName), "long");
  }
  {
    // That file cannot be moved itself: the folder takes its place, and it
    // is held in it like any other, and moved on by the next run.
    Site s;
    Prepare(s);
    s.xpoint["FILEDIR"] = s.tmp / "nofiles";
    WriteFile(s.in + "/RUVANE.HLD", "a received file");
    WriteFile(s.in + "/B.ZIP", "b");
    RunResult r = s.Start();
    EXPECT_EQ(MoveLines(r.out),
              (Lines{"Verschiebe B.ZIP... Fehler 3! Abgelegt in " + s.in + "/RUVANE.HLD/B.ZIP",
                     "Verschiebe RUVANE.HLD... Fehler 3! Abgelegt in " + s.in + "/RUVANE.HLD/RUVANE.HLD"}))
        << r.out;
    EXPECT_EQ(ListDir(s.in), Lines{"RUVANE.HLD"});
    EXPECT_EQ(ReadFile(s.in + "/RUVANE.HLD/RUVANE.HLD"), "a received file");
    EXPECT_EQ(ReadFile(s.in + "/RUVANE.HLD/B.ZIP"), "b");
    s.xpoint["FILEDIR"] = s.files;
    RunResult next = s.Start();
    EXPECT_TRUE(ListDir(s.in + "/RUVANE.HLD").empty()) << next.out;
    EXPECT_EQ(ReadFile(s.files + "/RUVANE.HLD"), "a received file");
    EXPECT_EQ(ReadFile(s.files + "/B.ZIP"), "b");
  }
}

// A held file whose name no path text can hold stays held; every run and
// --check name it.
TEST_P(Receiving, UnnamableHeldFilesAreNamedEveryRun) {
  Site s;
  Prepare(s);
  WriteFile(s.in + "/CO:LON", "colon");
  RunResult r = s.Start();
  const std::string held = s.in + "/RUVANE.HLD/CO:LON";
  EXPECT_EQ(MoveLines(r.out), Lines{"Verschiebe CO:LON... Fehler 123! Abgelegt in " + held}) << r.out;
  RunResult again = s.Start();
  EXPECT_EQ(MoveLines(again.out), Lines{"Verschiebe " + held + "... Fehler 123! Bleibt abgelegt."}) << again.out;
  RunOptions check = s.Options();
  check.args.insert(check.args.begin(), "--check");
  RunResult c = RunRuvane(check);
  EXPECT_NE(c.out.find("Abgelegt ............... " + held + "\n"), std::string::npos) << c.out;
  EXPECT_EQ(ReadFile(held), "colon");
}

// A full file directory (a 1 MiB tmpfs, mounted in a mount namespace of the
// run's own): the files that do not fit are held, each with its line, and
// every file is in the file directory or held exactly once.
TEST_P(Receiving, FullFileDirHoldsWhatDoesNotFit) {
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) {
    GTEST_SKIP() << "a tmpfs of its own needs root and unshare -m";
  }
  RunOptions probe;
  probe.args = {"-m", "--propagation", "private", "/bin/true"};
  if (RunProgram("/usr/bin/unshare", probe).exitCode != 0) {
    GTEST_SKIP() << "no mount namespace can be made here (a chroot)";
  }
  Site s;
  Prepare(s);
  std::multiset<std::string> bodies;
  for (int i = 0; i < 30; ++i) {
    const std::string body = std::to_string(i) + std::string(100000, 'x');
    WriteFile(s.in + "/F" + std::to_string(i) + ".ZIP", body);
    bodies.insert(body);
  }
  const std::string kept = s.tmp / "kept";
  MakeDir(kept);
  RunOptions o = s.Options();
  o.args.insert(o.args.begin(), {"-m", "--propagation", "private", "/bin/sh", "-c",
                                 "mount -t tmpfs -o size=1m tmpfs \"$FILES\" || exit 99; \"$@\"; rc=$?; "
                                 "cp -a \"$FILES\"/. \"$KEPT\"/; exit $rc",
                                 "sh", RUVANE_BINARY});
  o.env["FILES"] = s.files;
  o.env["KEPT"] = kept;
  RunResult r = RunProgram("/usr/bin/unshare", o);
  ASSERT_FALSE(r.timedOut);
  if (r.exitCode == 99) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(r.exitCode, 0) << r.out;
  int full = 0;
  for (const std::string& line : MoveLines(r.out)) {
    if (line.find(" Fehler 112! Abgelegt in " + s.in + "/RUVANE.HLD/") != std::string::npos) {
      ++full;
    } else {
      EXPECT_NE(line.find("... Ok."), std::string::npos) << line;
    }
  }
  EXPECT_GT(full, 0) << r.out;
  std::multiset<std::string> all = Contents(kept);
  for (const std::string& b : Contents(s.in + "/RUVANE.HLD")) all.insert(b);
  EXPECT_EQ(all, bodies);
  EXPECT_EQ(ListDir(s.in), Lines{"RUVANE.HLD"});
}

INSTANTIATE_TEST_SUITE_P(Locales, Receiving, ::testing::Values("C", "C.UTF-8", "de_DE.ISO-8859-1"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           const std::string n = p.param;
                           return n == "C" ? std::string("Plain") : n == "C.UTF-8" ? std::string("Utf8") : "Latin1";
                         });

}  // namespace
}  // namespace driver_tests
