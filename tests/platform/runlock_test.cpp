// The lock that allows one run at a time: held until the process ends, refused
// to every other process meanwhile, never handed to a started program.

#include "platform/runlock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/testsupport.h"

namespace {

using testing_support::Exists;
using testing_support::InChild;
using testing_support::MakeDir;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// A lock on the whole file through a fresh open: 0, or the errno of the refusal.
int TryLockFresh(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) return errno;
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  int r = fcntl(fd, F_OFD_SETLK, &lk) == 0 ? 0 : errno;
  close(fd);
  return r;
}

TEST(RunLock, HeldUntilTheProcessEndsAndRefusedToOthers) {
  TempDir t;
  const std::string lock = t / "RUVANE.LCK";
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    close(release[1]);
    alarm(30);
    char c = HoldRunLock(Str(lock)) == 0 && HoldRunLock(Str(lock)) == 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(release[0], &c, 1) < 0) _exit(3);  // until the test lets go
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  struct stat st;
  ASSERT_EQ(stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Another process is refused, however it tries.
  EXPECT_EQ(InChild([&] { return static_cast<int>(HoldRunLock(Str(lock))); }),
            static_cast<int>(ERROR_SHARING_VIOLATION));
  EXPECT_NE(TryLockFresh(lock), 0);

  // The holder ends without tidying up: the lock goes with it.
  close(release[1]);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  close(ready[0]);
  EXPECT_EQ(InChild([&] { return static_cast<int>(HoldRunLock(Str(lock))); }), 0);
  EXPECT_EQ(TryLockFresh(lock), 0);
}

TEST(RunLock, AStartedProgramDoesNotInheritIt) {
  TempDir t;
  const std::string lock = t / "RUVANE.LCK";
  const std::string fds = t / "fds";
  EXPECT_EQ(InChild([&] {
              if (HoldRunLock(Str(lock)) != 0) return 1;
              std::string cmd = "ls -l /proc/$$/fd/ > '" + fds + "'";
              return std::system(cmd.c_str()) == 0 ? 0 : 2;
            }),
            0);
  EXPECT_NE(ReadFile(fds), "");
  EXPECT_EQ(ReadFile(fds).find("RUVANE.LCK"), std::string::npos) << ReadFile(fds);
}

TEST(RunLock, NoLinkOrDirectoryAtItsName) {
  TempDir t;
  const std::string target = t / "elsewhere";
  ASSERT_EQ(symlink(target.c_str(), (t / "LINK.LCK").c_str()), 0);
  MakeDir(t / "DIR.LCK");
  EXPECT_NE(InChild([&] { return static_cast<int>(HoldRunLock(Str(t / "LINK.LCK"))); }), 0);
  EXPECT_FALSE(Exists(target));
  EXPECT_NE(InChild([&] { return static_cast<int>(HoldRunLock(Str(t / "DIR.LCK"))); }), 0);
  EXPECT_EQ(InChild([&] { return static_cast<int>(HoldRunLock(Str(t / "gone/RUVANE.LCK"))); }),
            static_cast<int>(ERROR_PATH_NOT_FOUND));
}

}  // namespace
