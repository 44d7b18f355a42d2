// The flow files that ruvane wrote, put in host form on a real disk.

#include "hostfiles.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <map>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/hostnames.h"
#include "platform/listingcache.h"
#include "support/platformsupport.h"
#include "support/testsupport.h"

namespace btbinkd {
namespace {

using testing_support::ListDir;
using testing_support::MakeDir;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Outgoing files on the disk, by their host names.
const std::vector<std::string> kOutgoing = {
    "M\xC3\xBCller.zip",                   // converts to CP850 and back
    "raw\x81.zip",                         // a CP437 name: bytes that are no UTF-8
    "\xE2\x82\xACuro.txt",                 // a character outside CP850
    "Gr\xC3\xBC\xC3\x9F" "e\xE2\x82\xAC.txt",  // both kinds in one name
    "0000FFFF.PKT",
};

// An outbound in a directory with an umlaut, holding kOutgoing, and the flow
// file of 2:240/5 as ruvane writes it: "^", the outbound as its settings give
// it (CP850), and each name as its directory search gives it.
class FlowFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* loc = setlocale(LC_ALL, nullptr);
    savedLocale_ = loc ? loc : "C";
    testing_support::ReloadDrives();
    MakeDir(tmp_ / "M\xC3\xBCller");
    MakeDir(out_);
    for (const std::string& n : kOutgoing) WriteFile(out_ + "/" + n, "content of " + n);
  }
  void TearDown() override {
    ForgetHostNames();
    ForgetDirectoryListings();
    testing_support::InitCodePageUnder(savedLocale_.c_str());
  }
  std::string RuvanesFlowText() const {
    std::string text;
    for (const std::string& n : kOutgoing) text += "^" + tmp_.path + "/M\x81ller/out/" + Utf8ToCp850(n) + "\r\n";
    return text;
  }
  static ino_t Inode(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  TempDir tmp_;
  const std::string out_ = tmp_ / "M\xC3\xBCller/out";
  const std::string flow_ = out_ + "/00F00005.CLO";
  std::string savedLocale_;
};

// On a UTF-8 locale every line names its own file afterwards: the outbound and a
// name that converts in UTF-8, a name with its own bytes as it is, and a name
// of both kinds through the outbound's listing. The file keeps its permission
// bits, and a second pass leaves it alone.
TEST_F(FlowFiles, EveryLineNamesItsFileOnAUtf8Locale) {
  testing_support::InitCodePageUnder("C.UTF-8");
  const std::string text = RuvanesFlowText() + "~" + tmp_.path + "/M\x81ller/out/sent.zip\r\n";
  WriteFile(flow_, text, 0640);
  EXPECT_EQ(FlowFilesOnHost(out_, "00f00005"), std::vector<std::string>{});

  std::string want;
  for (const std::string& n : kOutgoing) want += "^" + out_ + "/" + n + "\r\n";
  want += "~" + tmp_.path + "/M\x81ller/out/sent.zip\r\n";  // names nothing: as written
  EXPECT_EQ(ReadFile(flow_), want);
  struct stat st {};
  ASSERT_EQ(stat(flow_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::vector<std::string> names = kOutgoing;
  names.push_back("00F00005.CLO");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(ListDir(out_), names);  // nothing left beside it

  const ino_t written = Inode(flow_);
  ForgetHostNames();
  EXPECT_EQ(FlowFilesOnHost(out_, "00F00005"), std::vector<std::string>{});
  EXPECT_EQ(Inode(flow_), written);
  EXPECT_EQ(ReadFile(flow_), want);
}

// Every flavour of the boss's flow file in any case; not another node's, not a
// link, and nothing on another locale.
TEST_F(FlowFiles, TheBosssFlowFilesOnly) {
  const std::string line = "^" + tmp_.path + "/M\x81ller/out/M\x81ller.zip\n";
  const std::string host = "^" + out_ + "/M\xC3\xBCller.zip\n";
  const std::map<std::string, std::string> after = {
      {"00f00005.flo", host}, {"00F00005.HLO", host}, {"00f00005.Dlo", host}, {"00f00005.ilo", host},
      {"00f00006.clo", line}, {"00f00005.out", line}, {"00f00005.clo.bak", line}};
  for (const auto& [name, _] : after) WriteFile(out_ + "/" + name, line);
  WriteFile(tmp_ / "elsewhere", line);
  ASSERT_EQ(symlink((tmp_ / "elsewhere").c_str(), flow_.c_str()), 0);

  testing_support::InitCodePageUnder("C");
  EXPECT_EQ(FlowFilesOnHost(out_, "00f00005"), std::vector<std::string>{});
  for (const auto& [name, _] : after) EXPECT_EQ(ReadFile(out_ + "/" + name), line) << name;

  testing_support::InitCodePageUnder("C.UTF-8");
  EXPECT_EQ(FlowFilesOnHost(out_, "00f00005"), std::vector<std::string>{});
  for (const auto& [name, text] : after) EXPECT_EQ(ReadFile(out_ + "/" + name), text) << name;
  EXPECT_EQ(ReadFile(tmp_ / "elsewhere"), line);
  struct stat st {};
  EXPECT_TRUE(lstat(flow_.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
}

// A rewrite that cannot be completed leaves the flow file as it was, and says so.
TEST_F(FlowFiles, AFailedRewriteKeepsTheFile) {
  testing_support::InitCodePageUnder("C.UTF-8");
  const std::string text = RuvanesFlowText();
  WriteFile(flow_, text);
  const ino_t before = Inode(flow_);
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 16;
  setrlimit(RLIMIT_FSIZE, &small);
  const std::vector<std::string> said = FlowFilesOnHost(out_, "00f00005");
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find(flow_), std::string::npos) << said[0];
  EXPECT_EQ(ReadFile(flow_), text);
  EXPECT_EQ(Inode(flow_), before);
  EXPECT_EQ(ListDir(out_).size(), kOutgoing.size() + 1);
}

TEST(OldLogName, KeepsTheNameWithAnotherExtension) {
  struct Case {
    const char* log;
    const char* old;
  } cases[] = {
      {"/p/BINKLEY.LOG", "/p/BINKLEY.OLD"}, {"/p/binkley.log", "/p/binkley.old"},
      {"/p/binkd", "/p/binkd.OLD"},         {"/p.d/binkd", "/p.d/binkd.OLD"},
      {"/p/.log", "/p/.log.OLD"},           {"/p/X.OLD", "/p/X.OLD.OLD"},
  };
  for (const Case& c : cases) EXPECT_EQ(OldLogName(c.log), c.old) << c.log;
}

TEST(RotateLog, AtItsSizeKeepsOneOldFile) {
  TempDir dir;
  const std::string log = dir / "BINKLEY.LOG";
  EXPECT_EQ(RotateLog(log, 10), "");  // none yet
  WriteFile(log, "short\n");
  EXPECT_EQ(RotateLog(log, 10), "");
  WriteFile(log, "first log, long enough\n");
  EXPECT_EQ(RotateLog(log, 10), dir / "BINKLEY.OLD");
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"BINKLEY.OLD"}));
  WriteFile(log, "second log, long enough\n");
  EXPECT_EQ(RotateLog(log, 10), dir / "BINKLEY.OLD");
  EXPECT_EQ(ReadFile(dir / "BINKLEY.OLD"), "second log, long enough\n");
  // A link at the log's name is not a log of bt-binkd's: left alone.
  ASSERT_EQ(symlink("/etc/passwd", log.c_str()), 0);
  EXPECT_EQ(RotateLog(log, 10), "");
}

TEST(RemoveLeftoverFiles, OnlyTheNamesOfAKilledWrite) {
  TempDir dir;
  for (const char* n : {"bt-binkd.cfg", "bt-binkd.cfg.a1B2c3", "bt-binkd.cfg.x", "bt-binkd.cfg.abcdefg", "other.a1B2c3"})
    WriteFile(dir / n, "x");
  MakeDir(dir / "bt-binkd.cfg.dir123");
  EXPECT_EQ(RemoveLeftoverFiles(dir.path, "bt-binkd.cfg"), 1);
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"bt-binkd.cfg", "bt-binkd.cfg.abcdefg", "bt-binkd.cfg.dir123",
                                                         "bt-binkd.cfg.x", "other.a1B2c3"}));
}

TEST(NotYoursAlone, OwnerAndWriteBits) {
  TempDir dir;
  const std::string f = dir / "RUVANE.INI";
  EXPECT_EQ(NotYoursAlone(f), "");  // missing
  WriteFile(f, "x", 0644);
  EXPECT_EQ(NotYoursAlone(f), "");
  chmod(f.c_str(), 0664);
  EXPECT_EQ(NotYoursAlone(f), "may be written by group or others");
  chmod(f.c_str(), 0606);
  EXPECT_EQ(NotYoursAlone(f), "may be written by group or others");
  // Through a link, the file it leads to counts.
  ASSERT_EQ(symlink(f.c_str(), (dir / "link").c_str()), 0);
  EXPECT_EQ(NotYoursAlone(dir / "link"), "may be written by group or others");
  chmod(f.c_str(), 0600);
  EXPECT_EQ(NotYoursAlone(dir / "link"), "");
  chmod(dir.path.c_str(), 0777);
  EXPECT_EQ(NotYoursAlone(dir.path), "may be written by group or others");
  chmod(dir.path.c_str(), 0755);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
    EXPECT_EQ(NotYoursAlone(f), "belongs to another user (uid 65534)");
  }
}

}  // namespace
}  // namespace btbinkd
