// The flow file: one "^" line per outgoing file, the count line, and what is
// never listed.

#include "mailer/flowfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "mailer_fixture.h"

namespace {

using namespace mailer_test;

const char kBase[] = "00F00005";

std::string CountLine(int n) {
  return "Erzeuge CLO-File ....... " + std::to_string(n) + " Datei(en)\n";
}

// The flow file's lines, as a set (the directory's order is the system's own);
// each line must end with CR LF.
std::multiset<std::string> FlowLines(const std::string& path) {
  const std::string text = ReadFile(path);
  std::multiset<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    EXPECT_NE(end, std::string::npos) << "line without CR LF in " << text;
    if (end == std::string::npos) break;
    lines.insert(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

struct FlowFileTest : ::testing::Test {
  TempDir dir;
  std::string out;
  BoxConfig cfg;
  void SetUp() override {
    out = dir / "out";
    MakeDir(out);
    cfg.OutboundDir = out;
  }
  std::string FlowPath() { return out + "/" + kBase + ".CLO"; }
  std::string Run() {
    return CaptureOutput([&] { WriteFlowFile(kBase, cfg); });
  }
};

TEST_F(FlowFileTest, OnlyAnOldFlowFileGivesAnEmptyOne) {
  WriteFile(FlowPath(), "^" + out + "/GONE.PKT\r\n");
  EXPECT_EQ(Run(), CountLine(0));
  ASSERT_TRUE(Exists(FlowPath()));
  EXPECT_EQ(ReadFile(FlowPath()), "");
}

TEST_F(FlowFileTest, EmptyOutboundGivesAnEmptyFlowFile) {
  EXPECT_EQ(Run(), CountLine(0));
  ASSERT_TRUE(Exists(FlowPath()));
  EXPECT_EQ(ReadFile(FlowPath()), "");
}

TEST_F(FlowFileTest, TwoOutgoingFiles) {
  WriteFile(out + "/00F00005.PKT", "packet");
  WriteFile(out + "/MAIL.MO1", "bundle");
  EXPECT_EQ(Run(), CountLine(2));
  EXPECT_EQ(FlowLines(FlowPath()),
            (std::multiset<std::string>{"^" + out + "/00F00005.PKT", "^" + out + "/MAIL.MO1"}));
  EXPECT_EQ(ReadFile(out + "/MAIL.MO1"), "bundle");  // the files themselves stay
}

TEST_F(FlowFileTest, WhatIsListedAndWhatIsNot) {
  const std::vector<std::string> listed = {"NOEXT",   "a.pkt",  "X.FLO", "Y.hlo",  "REQ",    "Z.REQ1",
                                           "CLO.TXT", "RO.SU0", "BSY",   "A.BSY1", "B.CSYX", "C.SY"};
  const std::vector<std::string> skipped = {"other.req",    "OTHER.Clo",    "00010002.CLO", "X.REQ", "y.rEq",
                                            "00F00005.BSY", "00F00005.CSY", "x.bsy",        "y.Csy"};
  for (const auto& n : listed) WriteFile(out + "/" + n, "x");
  WriteFile(out + "/RO.SU0", "x", 0444);
  for (const auto& n : skipped) WriteFile(out + "/" + n, "x");
  MakeDir(out + "/SUBDIR");
  MakeDir(out + "/SUB.PKT");
  WriteFile(out + "/.hidden", "x");
  WriteFile(out + "/.HIDDEN.PKT", "x");

  EXPECT_EQ(Run(), CountLine(static_cast<int>(listed.size())));
  std::multiset<std::string> expected;
  for (const auto& n : listed) expected.insert("^" + out + "/" + n);
  EXPECT_EQ(FlowLines(FlowPath()), expected);
}

// An outbound directory whose own name holds a line break lists nothing: every
// line would break in two, and the second half would name a file to send.
TEST_F(FlowFileTest, OutboundNameWithALineBreakListsNothing) {
  const std::string odd = dir / "out\nx";
  MakeDir(odd);
  WriteFile(odd + "/MAIL.PKT", "packet");
  cfg.OutboundDir = odd;
  EXPECT_EQ(Run(), CountLine(0));
  EXPECT_EQ(ReadFile(odd + "/" + kBase + ".CLO"), "");
  EXPECT_EQ(ReadFile(odd + "/MAIL.PKT"), "packet");
}

TEST_F(FlowFileTest, DriveRootOutbound) {
  setenv("RUVANE_DRIVE_X", out.c_str(), 1);
  InitDrives();
  cfg.OutboundDir = "X:\\";
  WriteFile(out + "/MAIL.TH0", "x");
  EXPECT_EQ(Run(), CountLine(1));
  EXPECT_EQ(ReadFile(FlowPath()), "^X:\\MAIL.TH0\r\n");
  unsetenv("RUVANE_DRIVE_X");
  InitDrives();
}

TEST_F(FlowFileTest, OsTwoFormDirectoryOnADrive) {
  MakeDir(out + "/OUT");
  setenv("RUVANE_DRIVE_X", out.c_str(), 1);
  InitDrives();
  cfg.OutboundDir = "X:\\OUT";
  WriteFile(out + "/OUT/MAIL.TH0", "x");
  EXPECT_EQ(Run(), CountLine(1));
  EXPECT_EQ(ReadFile(out + "/OUT/" + kBase + ".CLO"), "^X:\\OUT\\MAIL.TH0\r\n");
  unsetenv("RUVANE_DRIVE_X");
  InitDrives();
}

TEST_F(FlowFileTest, PathTooLongForALineIsLeftOut) {
  // A directory whose paths reach 255 characters: "^" and the path of a long
  // name do not fit into a line, and a cut line would name another file.
  std::string deep = out;
  while (deep.size() < 200) {
    deep += "/dddddddddd";
    MakeDir(deep);
  }
  cfg.OutboundDir = deep;
  const std::string shortName = "A.PKT";
  const std::string longName(255 - deep.size() - 1, 'L');  // path of exactly 255
  WriteFile(deep + "/" + shortName, "x");
  WriteFile(deep + "/" + longName, "x");
  std::string printed = CaptureOutput([&] { WriteFlowFile(kBase, cfg); });
  EXPECT_EQ(printed, CountLine(1));
  EXPECT_EQ(ReadFile(deep + "/" + kBase + ".CLO"), "^" + deep + "/" + shortName + "\r\n");
  EXPECT_TRUE(Exists(deep + "/" + longName));
}

TEST_F(FlowFileTest, OutboundThatCannotHoldTheFlowFileIsFatal) {
  cfg.OutboundDir = out + "/missing";
  const std::string printed = dir / "printed.txt";
  EXPECT_EXIT(
      {
        NoKeyboard();
        OutputTo(printed);
        WriteFlowFile(kBase, cfg);
      },
      ::testing::ExitedWithCode(1), "");
  const std::string text = ReadFile(printed);
  EXPECT_NE(text.find("Fataler Fehler: Datei 00F00005.CLO kann nicht erzeugt werden. <Taste>"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Erzeuge CLO-File"), std::string::npos);
}

// A flow file that cannot be written whole is removed and ends the program
// with its message, before the count line: the mailer must never send less
// than there is and delete the flow file as if all had gone out.
TEST_F(FlowFileTest, FlowFileCutShortIsRemovedAndFatal) {
  for (int i = 0; i < 30; ++i) WriteFile(out + "/PACKET" + std::to_string(i) + ".PKT", "p");
  Run();
  const long full = static_cast<long>(ReadFile(FlowPath()).size());
  ASSERT_GT(full, 600);
  for (long limit : {0L, 1L, 100L, full / 2, full - 1, full}) {
    SCOPED_TRACE(limit);
    WriteFile(FlowPath(), "^" + out + "/OLD.PKT\r\n");  // an old flow file is replaced in any case
    ChildResult r = RunInChild(limit, [&] { WriteFlowFile(kBase, cfg); });
    ASSERT_TRUE(WIFEXITED(r.status));
    if (limit < full) {
      EXPECT_EQ(WEXITSTATUS(r.status), 1);
      EXPECT_NE(r.out.find("Fataler Fehler: Datei 00F00005.CLO kann nicht erzeugt werden. <Taste>"),
                std::string::npos)
          << r.out;
      EXPECT_EQ(r.out.find("Erzeuge CLO-File"), std::string::npos) << r.out;
      EXPECT_FALSE(Exists(FlowPath()));
    } else {
      EXPECT_EQ(WEXITSTATUS(r.status), 0);
      EXPECT_EQ(r.out, CountLine(30));
      EXPECT_EQ(FlowLines(FlowPath()).size(), 30u);
    }
    EXPECT_EQ(ListDir(out).size(), limit < full ? 30u : 31u);
  }
}

}  // namespace
