// The checks that ask the host: the drive hint, and binkd's own reading of a
// configuration.

#include "hostcheck.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/platformsupport.h"
#include "support/testsupport.h"

namespace btbinkd {
namespace {

using testing_support::TempDir;

// The drive mapping comes from the process environment, so the test first clears every drive
// variable and maps only E:. The reload must follow those changes, or the hints would still answer
// for the earlier mapping.
TEST(UnmappedDriveHint, OnlyForAnOs2PathOnADriveWithoutItsVariable) {
  TempDir dir;
  testing_support::SavedEnv saved(testing_support::DriveVariables());
  for (const std::string& v : testing_support::DriveVariables()) unsetenv(v.c_str());
  setenv("RUVANE_DRIVE_E", dir.path.c_str(), 1);
  testing_support::ReloadDrives();
  struct Case {
    const char* path;
    const char* hint;
  } cases[] = {
      {"D:\\XP\\TEMP", "drive D: is not mapped to a directory; set RUVANE_DRIVE_D=<directory>"},
      {"d:/xp", "drive D: is not mapped to a directory; set RUVANE_DRIVE_D=<directory>"},
      {"E:\\XP", ""},   // mapped
      {"C:\\XP", ""},   // the host root unless mapped otherwise
      {"/home/p/xp", ""},
      {"XP\\TEMP", ""},
      {"1:\\x", ""},
      {"\x84:\\x", ""},
      {"", ""},
  };
  // The drive letter is shown in upper case however it was written: "d:/xp" gives the same hint as
  // "D:\XP\TEMP". A digit or a CP850 letter before the colon is no drive and gets no hint.
  for (const Case& c : cases) EXPECT_EQ(UnmappedDriveHint(c.path), c.hint) << c.path;
  // Restored before the reload, so that later tests in this process see the original mapping and
  // not this test's E:.
  saved.Restore();
  testing_support::ReloadDrives();
}

// Tries fixed places only, without searching PATH; an empty result means none of them is
// executable here, and the caller skips its test.
std::string Binkd() {
  for (const char* p : {"/usr/sbin/binkd", "/usr/bin/binkd", "/usr/local/sbin/binkd"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

TEST(BinkdRefuses, SaysWhyAndNeverThePassword) {
  const std::string binkd = Binkd();
  if (binkd.empty()) GTEST_SKIP() << "binkd is not installed";
  TempDir dir;
  testing_support::MakeDir(dir / "out");
  const std::string good = "sysname s\nsysop p\nlocation l\nnodeinfo 115200,TCP,BINKP\ndomain fidonet " + dir.path +
                           "/out 2\naddress 2:240/5.1@fidonet\ninbound " + dir.path + "/out\nlog " + dir.path +
                           "/binkd.log\nnode 2:240/5@fidonet -md 127.0.0.1 geheim\n";
  testing_support::WriteFile(dir / "good.cfg", good, 0600);
  EXPECT_EQ(BinkdRefuses(binkd, dir / "good.cfg", "geheim"), "");
  testing_support::WriteFile(dir / "bad.cfg", good + "geheim-word x\n", 0600);
  const std::string said = BinkdRefuses(binkd, dir / "bad.cfg", "geheim");
  EXPECT_NE(said, "");
  // The message speaks of bt-binkd.cfg although the file read was bad.cfg, and the temporary path
  // must not appear.
  EXPECT_NE(said.find("bt-binkd.cfg: line 10"), std::string::npos) << said;
  EXPECT_NE(said.find("********-word: unknown keyword"), std::string::npos) << said;
  EXPECT_EQ(said.find("geheim"), std::string::npos) << said;
  EXPECT_EQ(said.find(dir.path + "/bad.cfg"), std::string::npos) << said;
  // A binkd that cannot be started must give a reason too, since an empty answer means the
  // configuration was accepted.
  EXPECT_NE(BinkdRefuses(dir / "no-binkd", dir / "good.cfg", ""), "");
}

TEST(HostResolves, LoopbackAndAnInvalidName) {
  std::string why;
  EXPECT_TRUE(HostResolves("127.0.0.1", 24554, why));
  EXPECT_TRUE(HostResolves("::1", 24554, why));
  // The top-level name "invalid" is reserved and never resolves, so the failure does not depend on
  // the network.
  EXPECT_FALSE(HostResolves("no-such-host.invalid", 24554, why));
  EXPECT_NE(why, "");
}

}  // namespace
}  // namespace btbinkd
