// The checks that ask the host: the drive hint, binkd's own reading of a
// configuration, and the busy flags in the outbound.

#include "hostcheck.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "mailerconfig.h"
#include "support/platformsupport.h"
#include "support/testsupport.h"

namespace btbinkd {
namespace {

using testing_support::TempDir;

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
  for (const Case& c : cases) EXPECT_EQ(UnmappedDriveHint(c.path), c.hint) << c.path;
  saved.Restore();
  testing_support::ReloadDrives();
}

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
  EXPECT_NE(said.find("bt-binkd.cfg: line 10"), std::string::npos) << said;
  EXPECT_NE(said.find("********-word: unknown keyword"), std::string::npos) << said;
  EXPECT_EQ(said.find("geheim"), std::string::npos) << said;
  EXPECT_EQ(said.find(dir.path + "/bad.cfg"), std::string::npos) << said;
  EXPECT_NE(BinkdRefuses(dir / "no-binkd", dir / "good.cfg", ""), "");
}

TEST(HostResolves, LoopbackAndAnInvalidName) {
  std::string why;
  EXPECT_TRUE(HostResolves("127.0.0.1", 24554, why));
  EXPECT_TRUE(HostResolves("::1", 24554, why));
  EXPECT_FALSE(HostResolves("no-such-host.invalid", 24554, why));
  EXPECT_NE(why, "");
}

// A process the test starts and ends; Started waits until it runs as `comm`.
struct Child {
  pid_t pid = -1;
  explicit Child(const std::vector<std::string>& args) {
    pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 1);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  bool Started(const std::string& comm) const {
    for (int i = 0; i < 500; ++i) {
      if (testing_support::ReadFile("/proc/" + std::to_string(pid) + "/comm") == comm + "\n" &&
          access(("/proc/" + std::to_string(pid) + "/fd/3").c_str(), F_OK) == 0)
        return true;
      usleep(10000);
    }
    return false;
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// An empty busy flag is what a binkd ended between making it and writing its
// number leaves (it does both in one instant). It goes once it is two seconds
// old and still empty, when no process of this user has it open; else binkd's
// own age rule decides. A flag with the number of a process that is gone goes
// too, one of a running binkd makes the boss busy.
TEST(ClearStaleBusyFlags, AnEmptyFlagGoesOnlyWhenNoBinkdCanHoldIt) {
  TempDir dir;
  const std::string out = dir / "out", flag = out + "/00f00005.bsy";
  testing_support::MakeDir(out);
  testing_support::MakeDir(dir / "bin");
  FtnAddress boss;
  ASSERT_TRUE(ParseFtnAddress("2:240/5", boss));
  // A shell named binkd, so that the flag it writes its number into is one of
  // a running binkd.
  const std::string binkd = dir / "bin/binkd";
  ASSERT_EQ(std::system(("cp /bin/sh " + binkd).c_str()), 0);
  struct Case {
    const char* what;
    long long age;                 // seconds since the flag was made
    std::vector<std::string> run;  // a process beside the flag, as `comm`
    const char* comm;
    bool goes;
  } cases[] = {
      {"an old empty flag", 3600, {}, "", true},
      {"an empty flag of this second, still empty later", 0, {}, "", true},
      {"an empty flag that its binkd writes its number into",
       0,
       {binkd, "-c", "exec 3</dev/null; sleep 0.5; echo $$ > \"$0\"; while :; do sleep 1; done", flag},
       "binkd",
       false},
      {"an empty flag that a process has open",
       3600,
       {"/bin/sh", "-c", "exec 3<\"$0\"; exec sleep 30", flag},
       "sleep",
       false},
  };
  for (const Case& c : cases) {
    testing_support::WriteFile(flag, "");
    if (c.age > 0) {
      const struct timeval was[2] = {{time(nullptr) - c.age, 0}, {time(nullptr) - c.age, 0}};
      ASSERT_EQ(utimes(flag.c_str(), was), 0);
    }
    const Child child(c.run.empty() ? std::vector<std::string>{"/bin/sh", "-c", "exec 3</dev/null; exec sleep 30"}
                                    : c.run);
    ASSERT_TRUE(child.Started(c.run.empty() ? "sleep" : c.comm)) << c.what;
    std::string busy;
    EXPECT_EQ(ClearStaleBusyFlags(out, boss, true, busy), c.goes || c.run.empty() || c.comm != std::string("binkd"))
        << c.what << ": " << busy;
    EXPECT_EQ(!testing_support::Exists(flag), c.goes) << c.what;
    unlink(flag.c_str());
  }
  // Only looked at (--check): the empty flag stays.
  testing_support::WriteFile(flag, "");
  std::string busy;
  EXPECT_TRUE(ClearStaleBusyFlags(out, boss, false, busy));
  EXPECT_TRUE(testing_support::Exists(flag));
  // The number of a process that is gone.
  Child gone({"/bin/true"});
  waitpid(gone.pid, nullptr, 0);
  testing_support::WriteFile(flag, std::to_string(gone.pid) + "\n");
  gone.pid = -1;
  EXPECT_TRUE(ClearStaleBusyFlags(out, boss, true, busy)) << busy;
  EXPECT_FALSE(testing_support::Exists(flag));
  // The number of a binkd that was killed and not yet reaped: a zombie holds
  // no flag. (A session process of binkd's that its manager's end left to an
  // init that reaps late stays one for a while.)
  Child zombie({binkd, "-c", "exec 3</dev/null; exit 0"});
  for (int i = 0; i < 500; ++i) {
    const std::string stat = testing_support::ReadFile("/proc/" + std::to_string(zombie.pid) + "/stat");
    if (stat.find(") Z ") != std::string::npos) break;
    usleep(10000);
  }
  ASSERT_NE(testing_support::ReadFile("/proc/" + std::to_string(zombie.pid) + "/stat").find(") Z "),
            std::string::npos);
  testing_support::WriteFile(flag, std::to_string(zombie.pid) + "\n");
  EXPECT_TRUE(ClearStaleBusyFlags(out, boss, true, busy)) << busy;
  EXPECT_FALSE(testing_support::Exists(flag));
}

// A flag of another user's is that user's binkd's to judge.
TEST(ClearStaleBusyFlags, AnEmptyFlagOfAnotherUserStays) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  TempDir dir;
  const std::string out = dir / "out", flag = out + "/00f00005.csy";
  testing_support::MakeDir(out);
  testing_support::WriteFile(flag, "");
  ASSERT_EQ(chown(flag.c_str(), 65534, 65534), 0);
  FtnAddress boss;
  ASSERT_TRUE(ParseFtnAddress("2:240/5", boss));
  std::string busy;
  EXPECT_TRUE(ClearStaleBusyFlags(out, boss, true, busy));
  EXPECT_TRUE(testing_support::Exists(flag));
}

}  // namespace
}  // namespace btbinkd
