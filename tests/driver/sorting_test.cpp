// Sorting of received files after the call: the built program with the stand-in
// mailer, and SortReceivedFile called directly.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/netcall_site.h"
#include "driver/run.h"

namespace driver_tests {
namespace {

// The lines after "Bewege ..." (one per moved file), sorted.
std::vector<std::string> MoveLines(const std::string& out) {
  return SortedLinesAfter(out, "Bewege Bin\x84rdateien nach ");
}

struct OneCallSite : Site {
  OneCallSite() { box["REDIALMAX"] = "1"; }
};

TEST(Sorting, MailStaysEverythingElseMoves) {
  OneCallSite s;
  const std::vector<std::string> mail = {"00F00005.mo1", "12345678.PKT", "ABC.PK", "ABC.SU9", "ABC.FRA",
                                         "x.Tu0", "x.we", "x.th1", "x.sa", "x.pkz"};
  const std::vector<std::string> other = {"f.P", "g.ZIP", "h", "i.X", "j.MX1", "k.", "l.m0"};
  for (const auto& f : mail) WriteFile(s.in + "/" + f, f);
  for (const auto& f : other) WriteFile(s.in + "/" + f, f);
  MakeDir(s.in + "/SUB.ZIP");
  WriteFile(s.in + "/.hidden.zip", "h");

  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  std::vector<std::string> expectedLines;
  for (const auto& f : other) expectedLines.push_back("Verschiebe " + f + "... Ok.");
  std::sort(expectedLines.begin(), expectedLines.end());
  EXPECT_EQ(MoveLines(r.out), expectedLines);

  std::vector<std::string> stays = mail;
  stays.push_back(".hidden.zip");
  stays.push_back("SUB.ZIP");
  std::sort(stays.begin(), stays.end());
  EXPECT_EQ(ListDir(s.in), stays);
  for (const auto& f : other) EXPECT_EQ(ReadFile(s.files + "/" + f), f) << f;
}

TEST(Sorting, OlderFileInFileDirIsRenamedFirst) {
  OneCallSite s;
  WriteFile(s.files + "/NODEDIFF.ZIP", "oldest");
  WriteFile(s.files + "/NODEDIFF.ZI1", "older");
  WriteFile(s.in + "/NODEDIFF.ZIP", "new");
  WriteFile(s.files + "/README", "old readme");
  WriteFile(s.in + "/README", "new readme");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  std::vector<std::string> expected = {
      "Verschiebe NODEDIFF.ZIP... (umbenannt in " + s.files + "/NODEDIFF.ZI2) Ok.",
      "Verschiebe README... (umbenannt in " + s.files + "/README.001) Ok."};
  EXPECT_EQ(MoveLines(r.out), expected);
  EXPECT_EQ(ReadFile(s.files + "/NODEDIFF.ZIP"), "new");
  EXPECT_EQ(ReadFile(s.files + "/NODEDIFF.ZI1"), "older");
  EXPECT_EQ(ReadFile(s.files + "/NODEDIFF.ZI2"), "oldest");
  EXPECT_EQ(ReadFile(s.files + "/README"), "new readme");
  EXPECT_EQ(ReadFile(s.files + "/README.001"), "old readme");
  EXPECT_TRUE(ListDir(s.in).empty());
}

TEST(Sorting, MissingFileDirStopsTheWalk) {
  OneCallSite s;
  s.xpoint["FILEDIR"] = s.tmp / "nofiles";
  const std::vector<std::string> other = {"A.ZIP", "B.ZIP", "C.ZIP"};
  for (const auto& f : other) WriteFile(s.in + "/" + f, f);
  WriteFile(s.in + "/D.MO0", "mail");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  std::vector<std::string> lines = MoveLines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  const std::string& line = lines[0];
  EXPECT_EQ(line.rfind("Verschiebe ", 0), 0u);
  EXPECT_NE(line.find(".ZIP... Fehler 3!"), std::string::npos) << line;
  EXPECT_EQ(ListDir(s.in), (std::vector<std::string>{"A.ZIP", "B.ZIP", "C.ZIP", "D.MO0"}));
  EXPECT_EQ(r.out.substr(r.out.size() - line.size() - 1), line + "\n");
}

TEST(Sorting, FileDirOnAnotherDriveIsReachedByCopying) {
  OneCallSite s;
  TempDir e;
  s.env["RUVANE_DRIVE_E"] = e.path;
  s.xpoint["FILEDIR"] = "E:\\";
  WriteFile(s.in + "/BIG.ARJ", std::string(100000, 'b'));
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(MoveLines(r.out), std::vector<std::string>{"Verschiebe BIG.ARJ... Ok."});
  EXPECT_EQ(ReadFile(e / "BIG.ARJ"), std::string(100000, 'b'));
  EXPECT_TRUE(ListDir(s.in).empty());
}

TEST(Sorting, FilesReceivedDuringTheCallAreSorted) {
  OneCallSite s;
  s.env["STANDIN_DROP"] = "00F00005.FR0 NODELIST.Z42 ECHO.PKT";
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(MoveLines(r.out), std::vector<std::string>{"Verschiebe NODELIST.Z42... Ok."});
  EXPECT_EQ(ListDir(s.in), (std::vector<std::string>{"00F00005.FR0", "ECHO.PKT"}));
  EXPECT_EQ(ReadFile(s.files + "/NODELIST.Z42"), "NODELIST.Z42\n");
}

// Relative directories of the box are taken from the directory the program was
// started in: the BinkleyTerm directory is left before the sorting.
TEST(Sorting, StartDirectoryIsRestoredBeforeSorting) {
  OneCallSite s;
  s.box["SYSOPINFILE"] = "in";
  s.xpoint["FILEDIR"] = "files";
  MakeDir(s.bt + "/in");
  MakeDir(s.bt + "/files");
  WriteFile(s.in + "/HERE.ZIP", "here");
  WriteFile(s.bt + "/in/THERE.ZIP", "there");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(MoveLines(r.out), std::vector<std::string>{"Verschiebe HERE.ZIP... Ok."});
  EXPECT_EQ(ReadFile(s.files + "/HERE.ZIP"), "here");
  EXPECT_TRUE(Exists(s.bt + "/in/THERE.ZIP"));
}

// SortReceivedFile on its own, with the run-wide box settings set by the test.
struct Direct : ::testing::Test {
  TempDir t;
  void SetUp() override {
    MakeDir(t / "in");
    MakeDir(t / "files");
    ::Run.Box.InboundDir = t / "in";
    ::Run.Box.FileDir = t / "files";
  }
};

TEST_F(Direct, MailIsLeftAndReportsSuccess) {
  WriteFile(t / "in/A.MO1", "m");
  EXPECT_EQ(SortReceivedFile(Str(t / "in/A.MO1")), 0u);
  EXPECT_TRUE(Exists(t / "in/A.MO1"));
}

TEST_F(Direct, MovedFileAndFailedMove) {
  WriteFile(t / "in/A.ZIP", "z");
  EXPECT_EQ(SortReceivedFile(Str(t / "in/A.ZIP")), 0u);
  EXPECT_EQ(ReadFile(t / "files/A.ZIP"), "z");

  ::Run.Box.FileDir = t / "gone";
  WriteFile(t / "in/B.ZIP", "z");
  EXPECT_EQ(SortReceivedFile(Str(t / "in/B.ZIP")), 3u);
  EXPECT_TRUE(Exists(t / "in/B.ZIP"));
}

}  // namespace
}  // namespace driver_tests
