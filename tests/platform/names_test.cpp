/*
 * Exercises the delete, move and copy calls on real files, checking both the returned error code
 * and what is on disk afterwards. Each test builds its files in a TempDir of its own, so the tests
 * share no state. Calls that might hang, or that need a lowered file-size limit, run in a child
 * process, and the parent then inspects the directories. The tests that cross file systems ask
 * OtherFileSystem for a second one; without it the move test is skipped and the copy tests cover
 * one file system only.
 */
#include "platform/names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace {

using testing_support::Exists;
using testing_support::InChild;
using testing_support::LimitFileSize;
using testing_support::ListDir;
using testing_support::MakeDir;
using testing_support::OtherFileSystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(DosDeleteTest, Cases) {
  TempDir t;
  WriteFile(t / "F", "x");
  MakeDir(t / "D");
  EXPECT_EQ(DosDelete(Str(t / "F")), 0u);
  EXPECT_FALSE(Exists(t / "F"));
  // The directory is there and only the name is missing, hence FILE_NOT_FOUND; in the next call
  // the directory itself is missing, which gives PATH_NOT_FOUND.
  EXPECT_EQ(DosDelete(Str(t / "F")), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosDelete(Str(t / "nodir/F")), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosDelete(Str(t / "D")), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(Exists(t / "D"));
}

TEST(DosMoveTest, RenamesButNeverReplaces) {
  TempDir t;
  WriteFile(t / "A", "a");
  WriteFile(t / "B", "b");
  EXPECT_EQ(DosMove(Str(t / "A"), Str(t / "B")), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFile(t / "A"), "a");
  EXPECT_EQ(ReadFile(t / "B"), "b");
  // A taken name in another letter case is taken too.
  EXPECT_EQ(DosMove(Str(t / "A"), Str(t / "b")), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFile(t / "B"), "b");

  EXPECT_EQ(DosMove(Str(t / "A"), Str(t / "C")), 0u);
  EXPECT_FALSE(Exists(t / "A"));
  EXPECT_EQ(ReadFile(t / "C"), "a");

  EXPECT_EQ(DosMove(Str(t / "A"), Str(t / "D")), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosMove(Str(t / "C"), Str(t / "nodir/C")), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ReadFile(t / "C"), "a");
}

TEST(DosMoveTest, AcrossFileSystemsIs17) {
  TempDir t;
  // An empty result means there is no second file system to test with.
  std::string other = OtherFileSystem(t.path);
  if (other.empty()) GTEST_SKIP() << "no second file system";
  std::string target = other + "/ruvane-move-" + std::to_string(getpid());
  WriteFile(t / "A", "a");
  // The move is refused and not turned into a copy and a delete, so the source must still be there
  // and the target must not.
  EXPECT_EQ(DosMove(Str(t / "A"), Str(target)), ERROR_NOT_SAME_DEVICE);
  EXPECT_EQ(ReadFile(t / "A"), "a");
  EXPECT_FALSE(Exists(target));
}

TEST(DosCopyTest, CopiesBytesTimeAndPermissions) {
  TempDir t;
  std::string data(300000, '\0');
  // The period 251 is no divisor of a power of two, so a block copied to the wrong place or twice
  // shows up: 4096 bytes further on the pattern has shifted by 80.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  WriteFile(t / "SRC", data, 0640);
  // The first entry is the access time, the second the modification time; they differ, so a copy
  // that took the wrong one fails below.
  timespec times[2] = {{1000000000, 0}, {1234567890, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (t / "SRC").c_str(), times, 0), 0);

  ASSERT_EQ(DosCopy(Str(t / "SRC"), Str(t / "DST"), 0), 0u);
  EXPECT_EQ(ReadFile(t / "DST"), data);
  EXPECT_EQ(ReadFile(t / "SRC"), data);
  struct stat st;
  ASSERT_EQ(stat((t / "DST").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(DosCopyTest, NeverReplacesAndRefusesNonFiles) {
  TempDir t;
  WriteFile(t / "SRC", "source");
  WriteFile(t / "DST", "target");
  EXPECT_EQ(DosCopy(Str(t / "SRC"), Str(t / "DST"), 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFile(t / "DST"), "target");
  EXPECT_EQ(DosCopy(Str(t / "NONE"), Str(t / "X"), 0), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosCopy(Str(t / "SRC"), Str(t / "nodir/X"), 0), ERROR_PATH_NOT_FOUND);
  MakeDir(t / "DIR");
  EXPECT_EQ(DosCopy(Str(t / "DIR"), Str(t / "X"), 0), ERROR_ACCESS_DENIED);
  ASSERT_EQ(mkfifo((t / "FIFO").c_str(), 0644), 0);
  // Opening a FIFO for reading can wait for a writer that never comes, so the call runs in a child
  // and not in the test itself.
  int rc = InChild([&] { return static_cast<int>(DosCopy(Str(t / "FIFO"), Str(t / "Y"), 0)); });
  EXPECT_EQ(rc, static_cast<int>(ERROR_ACCESS_DENIED));
  // Neither X nor Y is listed: a refused copy leaves no empty target behind.
  EXPECT_EQ(ListDir(t.path), (std::vector<std::string>{"DIR", "DST", "FIFO", "SRC"}));
}

// A copy that runs out of room half-way leaves no target and the source whole,
// within one file system and across two.
TEST(DosCopyTest, FailureHalfWayLeavesNoTarget) {
  TempDir t;
  std::string data(100000, 'd');
  WriteFile(t / "SRC", data);
  std::vector<std::string> targets = {t / "DST"};
  std::string other = OtherFileSystem(t.path);
  if (!other.empty()) targets.push_back(other + "/ruvane-copy-" + std::to_string(getpid()));
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    int rc = InChild([&] {
      // The limit stays with the process that sets it, so it is set in the child. 4096 of the
      // 100000 bytes fit, and the write after them fails.
      LimitFileSize(4096);
      return static_cast<int>(DosCopy(Str(t / "SRC"), Str(target), 0));
    });
    EXPECT_EQ(rc, static_cast<int>(ERROR_DISK_FULL));
    EXPECT_FALSE(Exists(target));
    EXPECT_EQ(ReadFile(t / "SRC"), data);
  }
}

// A copy whose program is killed half-way (here by SIGXFSZ at the file-size
// limit, which no cleanup survives) leaves nothing in the target directory: the
// copy gets its name only when it is complete.
TEST(DosCopyTest, KilledHalfWayLeavesNothing) {
  TempDir t;
  std::string data(300000, 'k');
  WriteFile(t / "SRC", data);
  MakeDir(t / "OUT");
  std::vector<std::string> dirs = {t / "OUT"};
  std::string other = OtherFileSystem(t.path);
  std::string otherDir;
  if (!other.empty()) {
    otherDir = other + "/ruvane-killed-" + std::to_string(getpid());
    MakeDir(otherDir);
    dirs.push_back(otherDir);
  }
  for (const std::string& dir : dirs) {
    SCOPED_TRACE(dir);
    int rc = InChild([&] {
      // The default action ends the process; an ignored signal would be inherited across fork, and
      // the write would merely fail with EFBIG.
      signal(SIGXFSZ, SIG_DFL);
      // Soft and hard limit are both 65536 bytes, well short of the 300000 to copy, so the signal
      // comes in the middle of the data.
      rlimit rl{65536, 65536};
      setrlimit(RLIMIT_FSIZE, &rl);
      return static_cast<int>(DosCopy(Str(t / "SRC"), Str(dir + "/DST"), 0));
    });
    // InChild gives a death by signal as 1000 plus the signal's number, which keeps it apart from
    // the error codes a finished copy returns.
    EXPECT_EQ(rc, 1000 + SIGXFSZ);
    EXPECT_TRUE(ListDir(dir).empty());
    EXPECT_EQ(ReadFile(t / "SRC"), data);
  }
  // rmdir takes only an empty directory, which is what the loop has just checked for.
  if (!otherDir.empty()) rmdir(otherDir.c_str());
}

}  // namespace
